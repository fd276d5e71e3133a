/*
 * Paints the state of the selected device, its file, the production counts and the module cells as
 * a list of small rectangles called pieces. Setters and the Show methods store texts and values;
 * UpdateShownState turns these and SystemSettings into what is on show; Pieces lays that out;
 * paintEvent draws it and records in painted_ what reached the screen. Repaint compares a fresh
 * list with painted_ while CDisplayPace is active, so that just the differences are drawn, and
 * otherwise paints the whole view at once. The comparison goes by index, so Pieces must yield its
 * pieces in the same order each time.
 */
#include "app/DeviceView.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QToolTip>
#include <algorithm>
#include <cstdio>

// Red sits in the lowest byte, the reverse of the usual RRGGBB order: 0xFF0000 is blue here, and
// 0x6E5A5A gives red 0x5A, green 0x5A and blue 0x6E.
QColor ColorFromRef(std::uint32_t colorRef) {
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

#include "app/DisplayPace.h"
#include "link/ModuleState.h"
#include "tables/DeviceTextTable.h"

namespace {

// Indexed by the record's Type; ShowDevice checks the range 0 to 3 first and shows "None" for
// other values, so a name added here needs that check widened too.
constexpr const char* TypeNames[] = {"Generic", "EPROM", "Flash", "MCU"};

// The narrowest of the two columns of fields; the view is never narrower
// than both with their margins, so no value is cut off at its edge.
constexpr int MinColumnWidth = 300;
// Eight pixels on the left and eight on the right, matching the 8 in the positions that Pieces
// computes.
constexpr int SideMargins = 16;

// The length is passed along because a string_view need not end in a null character.
QString TableText(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The mask keeps the low 16 bits, so the text has four digits and the suffix: 0x1F gives "001Fh"
// and 0x12345 gives "2345h".
QString Hex4(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04Xh", value & 0xFFFFu);
    return QString::fromLatin1(text);
}

}  // namespace

// The font has to be set before the minimum height is worked out, since LineHeight measures the
// widget's current font. The cells get real colours here because some looks leave a cell's text
// colour as it was, and an unset QColor is invalid.
CDevView::CDevView(QWidget* parent) : QWidget(parent) {
    QFont font(QStringLiteral("System"));
    font.setPointSize(10);
    setFont(font);
    // Nine rows: eight of fields and the module cells.
    setMinimumHeight(std::max(170, 4 + 9 * LineHeight() + 8));
    setMinimumWidth(SideMargins + 2 * MinColumnWidth);
    for (ModuleCell& cell : cells_) {
        cell.text = ColorFromRef(CellTextColour);
        cell.background = FaceColour();
    }
    // The view registers under two interfaces: one receives checksum, file and repaint calls, the
    // other the device to show.
    shell::SetDeviceView(this);
    shell::SetDeviceDisplay(this);
}

// Both registrations must go before the object does, or the shell would keep pointers to a
// destroyed view. The display is cleared only while it is still this view, so another display
// registered in the meantime stays.
CDevView::~CDevView() {
    shell::SetDeviceView(nullptr);
    if (shell::CurrentDeviceDisplay() == this) shell::SetDeviceDisplay(nullptr);
}

QColor CDevView::FaceColour() const {
    return palette().color(QPalette::Button);
}

// Stores without painting; the new sum comes into sight at the next Repaint or paint event. The
// edited flag does not follow by itself either, but waits for UpdateEditedFlag. A null text shows
// as empty.
void CDevView::SetChecksum(std::uint32_t sum, const char* text) {
    checksum_ = sum;
    checksumText_ = QString::fromLatin1(text != nullptr ? text : "");
}

// A file name is decoded in the system's local encoding, unlike the table texts, which are
// Latin-1.
void CDevView::SetFileName(const char* name) {
    fileText_ = QString::fromLocal8Bit(name != nullptr ? name : "");
}

void CDevView::SetVectorCount(long count) {
    vectorCount_ = count;
}

// Edited means that the sum differs from the one last saved, so a change that is undone and brings
// the old sum back reads as not edited again.
bool CDevView::UpdateEditedFlag() {
    edited_ = checksum_ != savedChecksum_;
    return edited_;
}

void CDevView::MarkChecksumSaved() {
    savedChecksum_ = checksum_;
    edited_ = false;
}

// The shown texts must be refreshed first, because Pieces reads them and the comparison would
// otherwise work on old values.
void CDevView::Repaint() {
    UpdateShownState();
    if (CDisplayPace::Active()) {
        // An operation changes a count or a module cell at a time: only the
        // pieces that changed are painted, not the whole view.
        const std::vector<Piece> pieces = Pieces(nullptr);
        QRegion changed;
        // Before the first paint painted_ is empty, so there is nothing to compare with and the
        // whole view is due.
        if (pieces.size() != painted_.size()) {
            changed = rect();
        } else {
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                // The old box joins the new one so that a piece that moved is also erased where it
                // stood.
                if (pieces[i] != painted_[i]) changed += pieces[i].box | painted_[i].box;
            }
        }
        if (!changed.isEmpty()) CDisplayPace::UpdateAtTick(this, changed);
        return;
    }
    update();
    // repaint draws before it returns, so the new state is visible even if the caller does not get
    // back to the event loop soon.
    repaint();
}

// The Show methods for a new device call this before ShowDevice, which ends in a repaint and would
// otherwise show the previous file name. Taking the current sum as the saved one is what makes the
// buffer count as unedited.
void CDevView::StartNewDevice() {
    // A new device starts with an empty buffer: no file of the previous
    // device, and nothing edited yet.
    fileText_ = QStringLiteral("No File");
    savedChecksum_ = checksum_;
    edited_ = false;
}

// Takes back what KeptFileState returned. The edited flag is restored as it was, not worked out
// again, and nothing is painted here.
void CDevView::RestoreFileState(const FileState& state) {
    fileText_ = state.file;
    savedChecksum_ = state.savedChecksum;
    edited_ = state.edited;
}

// Fills the texts shared by the device kinds and repaints at the end, so callers set the kind,
// size and supplies beforehand.
void CDevView::ShowDevice(const DeviceSelectionRecord& record, int pinCount) {
    deviceText_ = QString::fromLatin1(SelectionVendorName(record).c_str()) + QLatin1Char(' ') +
                  QString::fromLatin1(SelectionDeviceName(record).c_str());
    adapterText_ = TableText(AdapterNameText(record.AdapterIndex));
    typeText_ =
        record.Type >= 0 && record.Type < 4 ? QString::fromLatin1(TypeNames[record.Type]) : QStringLiteral("None");
    noteText_ = TableText(DeviceNoteText(record.NoteIndex));
    pinText_ = QString::number(pinCount);
    // A table entry brings its own captions along with its two codes; without one, the codes come
    // from the record under the standard captions.
    if (const DeviceIdEntry* ids = DeviceIdEntryAt(record.IdNameIndex)) {
        manufacturerCode_ = Hex4(ids->Code(0));
        deviceCode_ = Hex4(ids->Code(1));
        manufacturerCaption_ = QString::fromLatin1(ids->Caption(0)) + QStringLiteral(" : ");
        deviceCaption_ = QString::fromLatin1(ids->Caption(1)) + QStringLiteral(" : ");
    } else {
        manufacturerCode_ = Hex4(record.ManufacturerCode);
        deviceCode_ = Hex4(record.DeviceIdCode);
        manufacturerCaption_ = QStringLiteral("Manufacture Code : ");
        deviceCaption_ = QStringLiteral("Device Code : ");
    }
    char text[16];
    // Rebuilds the text from the stored sum as eight hex digits, replacing any text given to
    // SetChecksum: 0x1A2B becomes "00001A2Bh".
    std::snprintf(text, sizeof text, "%08Xh", static_cast<unsigned>(checksum_));
    checksumText_ = QString::fromLatin1(text);
    Repaint();
}

void CDevView::ShowMemoryDevice(const DeviceSelectionRecord& record, int pinCount, std::uint32_t size, int widthBits,
                                const std::int32_t* vcc, const std::int32_t* vpp) {
    StartNewDevice();
    kind_ = 0;
    deviceSize_ = size;
    char text[32];
    // The size is in hex and the width in decimal: 0x80000 addresses of 8 bits read "80000hX8".
    std::snprintf(text, sizeof text, "%XhX%d", static_cast<unsigned>(size), widthBits);
    sizeText_ = QString::fromLatin1(text);
    // The view keeps the pointers and reads the cells at each update, so a changed supply value
    // shows at the next repaint. The cells must therefore outlive their use here, until
    // ReleaseSupplies or another call replaces them. A null pointer becomes &NoSupply, so later
    // reads need no null check.
    vcc_ = vcc != nullptr ? vcc : &NoSupply;
    vpp_ = vpp != nullptr ? vpp : &NoSupply;
    ShowDevice(record, pinCount);
}

// Shares kind 0 with memory devices, but gives the size in decimal without a width and has no VPP.
void CDevView::ShowLogicDevice(const DeviceSelectionRecord& record, int pinCount, std::uint32_t dataSize,
                               const std::int32_t* vcc) {
    StartNewDevice();
    kind_ = 0;
    deviceSize_ = dataSize;
    sizeText_ = QString::number(dataSize);
    vcc_ = vcc != nullptr ? vcc : &NoSupply;
    vpp_ = &NoSupply;
    ShowDevice(record, pinCount);
}

// Exchanges the supply cells of the device on show without touching its file state, then repaints.
void CDevView::ShowSupplies(const std::int32_t* vcc, const std::int32_t* vpp) {
    vcc_ = vcc != nullptr ? vcc : &NoSupply;
    vpp_ = vpp != nullptr ? vpp : &NoSupply;
    Repaint();
}

// To be called before the supply cells are destroyed. It does not paint; the next update reads
// zero, which shows VCC as "None" and leaves VPP out.
void CDevView::ReleaseSupplies() {
    vcc_ = &NoSupply;
    vpp_ = &NoSupply;
}

// Kind 2 makes UpdateShownState put the vector count in place of the identification codes and skip
// the supplies. The count is reset before ShowDevice, because that call paints.
void CDevView::ShowTestDevice(const DeviceSelectionRecord& record, int pinCount, std::uint32_t testDataSize) {
    StartNewDevice();
    kind_ = 2;
    testDataSize_ = testDataSize;
    sizeText_ = QString::number(testDataSize);
    vectorCount_ = 0;
    ShowDevice(record, pinCount);
}

std::uint8_t CDevView::CellCodeForSocketState(std::uint8_t state) {
    return ViewCodeForSocketState(state);
}

// Master sockets get face-coloured text on a coloured background, the others coloured text on the
// face without a border. Idle is blue, passed green, failed red and skipped grey. A master going
// idle keeps the border it had, so one that has just passed stays framed. Any other code gives a
// disabled cell.
CDevView::CellLook CDevView::LookForCode(std::uint8_t code) {
    switch (code) {
        case ViewCodeForSocketState(SocketMasterIdle):
            return {false, true, 0, false, 0xFF0000, CellBorder::Unchanged, true};
        case ViewCodeForSocketState(SocketMasterPassed):
            return {false, true, 0, false, 0x00FF00, CellBorder::Added, true};
        case ViewCodeForSocketState(SocketMasterFailed):
            return {false, true, 0, false, 0x0000FF, CellBorder::Added, true};
        case ViewCodeForSocketState(SocketMasterSkipped):
            return {false, true, 0, false, 0x6E5A5A, CellBorder::Added, true};
        case ViewCodeForSocketState(SocketOtherIdle):
            return {false, false, 0xFF0000, true, 0, CellBorder::Removed, true};
        case ViewCodeForSocketState(SocketOtherPassed):
            return {false, false, 0x00FF00, true, 0, CellBorder::Removed, true};
        case ViewCodeForSocketState(SocketOtherFailed):
            return {false, false, 0x0000FF, true, 0, CellBorder::Removed, true};
        case ViewCodeForSocketState(SocketOtherSkipped):
            return {false, false, 0x6E5A5A, true, 0, CellBorder::Removed, true};
        default:
            return {true, false, 0, true, 0, CellBorder::Removed, false};
    }
}

// Also publishes each cell code in SystemSettings.ViewModuleCodes. A cell carries its text colour
// and border from one update to the next, which is what the "unchanged" looks rely on, so the
// cells must not be reset here.
void CDevView::UpdateCells() {
    const QColor face = FaceColour();
    for (int i = 0; i < ModuleCount; ++i) {
        SystemSettings.ViewModuleCodes[i] = CellCodeForSocketState(SystemSettings.SocketState[i]);
        ModuleCell& cell = cells_[static_cast<std::size_t>(i)];
        cell.code = SystemSettings.ViewModuleCodes[i];
        const CellLook look = LookForCode(cell.code);
        if (!look.keepTextColour) cell.text = look.textIsFace ? face : ColorFromRef(look.textColour);
        cell.background = look.backgroundIsFace ? face : ColorFromRef(look.background);
        if (look.border == CellBorder::Added) cell.border = true;
        if (look.border == CellBorder::Removed) cell.border = false;
        cell.enabled = look.enabled;
    }
}

QColor CDevView::FileColour() const {
    return ColorFromRef(edited_ ? EditedFileColour : ValueColour);
}

void CDevView::UpdateShownState() {
    // This replaces the stored name itself, so "User Input" stays after the buffer is marked
    // saved, until another name, a new device or a restored state overwrites it.
    if (edited_ && fileText_ == QLatin1String("No File")) fileText_ = QStringLiteral("User Input");

    // Each kind fills a different set of fields; without clearing, a test device would still show
    // the supplies of the memory device before it.
    shownVccCaption_.clear();
    shownVccValue_.clear();
    shownVppCaption_.clear();
    shownVppValue_.clear();
    shownManufacturerCaption_.clear();
    shownManufacturerValue_.clear();
    shownDeviceCaption_.clear();
    shownDeviceValue_.clear();

    if (kind_ == 0) {
        sizeCaption_ = QStringLiteral("Size : ");
        shownManufacturerCaption_ = manufacturerCaption_;
        shownManufacturerValue_ = manufacturerCode_;
        shownDeviceCaption_ = deviceCaption_;
        shownDeviceValue_ = deviceCode_;
        char text[32];
        if (*vcc_ > 0) {
            // Supplies are in hundredths of a volt: 330 reads "3.30V" and 1250 reads "12.50V".
            std::snprintf(text, sizeof text, "%2.2fV", *vcc_ / 100.0);
            vccText_ = QString::fromLatin1(text);
        } else {
            // A device without a supply value shows none, not the previous device's.
            vccText_ = QStringLiteral("None");
        }
        shownVccCaption_ = QStringLiteral("VCC : ");
        shownVccValue_ = vccText_;
        // Unlike VCC, a missing VPP leaves both caption and value blank.
        if (*vpp_ > 0) {
            std::snprintf(text, sizeof text, "%2.2fV", *vpp_ / 100.0);
            vppText_ = QString::fromLatin1(text);
            shownVppCaption_ = QStringLiteral("VPP : ");
            shownVppValue_ = vppText_;
        }
    } else if (kind_ == 2) {
        sizeCaption_ = QStringLiteral("DataSize : ");
        // The vector count borrows the manufacturer field, while the device code field beside it
        // stays blank.
        shownManufacturerCaption_ = QStringLiteral("Vector : ");
        shownManufacturerValue_ = QString::number(vectorCount_);
    }

    countText_ = QStringLiteral(": %1").arg(SystemSettings.ProductionStatistics.CurrentCount);
    failureText_ = QStringLiteral(": %1").arg(SystemSettings.ProductionStatistics.CurrentFailures);
    UpdateCells();
}

int CDevView::LineHeight() const {
    return fontMetrics().height() + 4;
}

// Yields a caption and a value piece per field, even when their texts are empty, then one piece
// per module. The constant number and order let Repaint and paintEvent match pieces by index.
std::vector<CDevView::Piece> CDevView::Pieces(std::vector<ShownField>* fields) const {
    std::vector<Piece> pieces;
    const QFontMetrics metrics = fontMetrics();
    const int line = LineHeight();
    const QColor captionColour = palette().color(QPalette::WindowText);
    // Two columns share the width; the file and the note take a whole row,
    // since a path or a note is longer than any other value. A text that
    // does not fit loses its middle, never its end, and shows whole as the
    // field's tool tip.
    const int columnWidth = std::max(MinColumnWidth, (width() - SideMargins) / 2);
    std::size_t fieldIndex = 0;
    auto field = [&](int column, int row, const QString& caption, const QString& value, const QColor& colour,
                     bool wholeRow = false) {
        const int x = 8 + column * columnWidth;
        const int y = 4 + row * line;
        pieces.push_back(
            {QRect(x, y, 150, line), caption, captionColour, {}, false, Qt::AlignRight | Qt::AlignVCenter});
        // With columns of 400, the left caption starts at 8 and its value at 160; the value ends
        // at 404, which leaves it 244 pixels. A whole-row value runs on to the right margin
        // instead.
        const int right = wholeRow ? width() - 8 : x + columnWidth - 4;
        const QRect box(x + 152, y, std::max(0, right - (x + 152)), line);
        // The running index picks the field's slot in the eliding cache, so the field calls below
        // must keep their order and none may be made conditional.
        const QString shown = Elided(fieldIndex++, metrics, value, box.width());
        pieces.push_back({box, shown, colour, {}, false, Qt::AlignLeft | Qt::AlignVCenter});
        if (fields != nullptr) fields->push_back({caption, value, shown, box});
    };
    const QColor value = ColorFromRef(ValueColour);
    field(0, 0, QStringLiteral("Device : "), deviceText_, ColorFromRef(DeviceColour));
    field(1, 0, QStringLiteral("Adapter : "), adapterText_, value);
    field(0, 1, QStringLiteral("Type : "), typeText_, value);
    field(1, 1, QStringLiteral("Pin : "), pinText_, value);
    field(0, 2, sizeCaption_, sizeText_, value);
    field(1, 2, QStringLiteral("Check Sum : "), checksumText_, value);
    field(0, 3, shownVccCaption_, shownVccValue_, value);
    field(1, 3, shownVppCaption_, shownVppValue_, value);
    field(0, 4, shownManufacturerCaption_, shownManufacturerValue_, value);
    field(1, 4, shownDeviceCaption_, shownDeviceValue_, value);
    field(0, 5, QStringLiteral("File : "), fileText_, FileColour(), true);
    field(0, 6, QStringLiteral("Note : "), noteText_, ColorFromRef(EditedFileColour), true);
    field(0, 7, QStringLiteral(" Current Count"), countText_, value);
    field(1, 7, QStringLiteral("Current Failure"), failureText_, value);

    // The cells stand below the eight field rows with 4 pixels of extra space. They are 34 wide
    // and 40 apart, so cell 3 starts at 128.
    const int cellY = 4 + 8 * line + 4;
    for (int i = 0; i < ModuleCount; ++i) {
        const ModuleCell& cell = cells_[static_cast<std::size_t>(i)];
        // A disabled cell takes the palette's disabled colour, so the text colour it still holds
        // is not seen.
        const QColor pen = cell.enabled ? cell.text : palette().color(QPalette::Disabled, QPalette::WindowText);
        pieces.push_back({QRect(8 + i * 40, cellY, 34, line), QString::number(i), pen, cell.background, cell.border,
                          Qt::AlignCenter});
    }
    return pieces;
}

// The cache is mutable because Pieces is const. A new slot has width -1, which no box has, so its
// first request is always worked out.
QString CDevView::Elided(std::size_t field, const QFontMetrics& metrics, const QString& value, int width) const {
    if (field >= elided_.size()) elided_.resize(field + 1);
    ElidedField& kept = elided_[field];
    if (kept.width != width || kept.value != value || kept.font != font()) {
        kept.value = value;
        kept.width = width;
        kept.font = font();
        // A text that fits even in the font's widest glyphs needs no shaping:
        // the counts, which change at every command, are such texts. Only
        // plain ASCII is taken so: another character may come from a
        // fallback font whose glyphs are wider than this font's widest.
        const bool plain = std::all_of(value.begin(), value.end(),
                                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
        // Eight characters in a font whose widest glyph is 20 pixels need at most 160, so they
        // pass in a box of 244 without being measured.
        const bool fits = plain && value.size() * static_cast<qsizetype>(metrics.maxWidth()) <= width;
        kept.shown = fits ? value : metrics.elidedText(value, Qt::ElideMiddle, width);
    }
    return kept.shown;
}

// Refreshes the state itself, because Qt also calls it without Repaint, for example when the
// window is uncovered.
void CDevView::paintEvent(QPaintEvent* event) {
    ++paintCount_;
    UpdateShownState();

    QPainter painter(this);
    painter.fillRect(event->rect(), FaceColour());
    const QColor captionColour = palette().color(QPalette::WindowText);
    shownFields_.clear();
    const std::vector<Piece> pieces = Pieces(&shownFields_);
    // The region can be several separate rectangles; the event's bounding rectangle would count
    // pieces between them as painted.
    const QRegion area = event->region();
    // Blank entries differ from the real pieces, so nothing counts as drawn until it has been.
    if (painted_.size() != pieces.size()) painted_.assign(pieces.size(), Piece{});
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (area.intersects(piece.box)) {
            if (piece.fill.isValid()) painter.fillRect(piece.box, piece.fill);
            if (piece.border) {
                painter.setPen(captionColour);
                // One pixel less each way, since drawRect puts its right and bottom lines just
                // outside the given size, where a later paint of this piece would not erase them.
                painter.drawRect(piece.box.adjusted(0, 0, -1, -1));
            }
            painter.setPen(piece.pen);
            painter.drawText(piece.box, piece.align, piece.text);
        }
        // A piece the painting covered only in part stays to be painted.
        if ((QRegion(piece.box) - area).isEmpty()) {
            // Recorded only when the whole box lay inside the painted area, so painted_ matches
            // the screen.
            painted_[i] = piece;
        } else if (piece != painted_[i]) {
            // The blank entry makes the next comparison in Repaint find this piece again. An
            // unchanged piece that was partly covered needs nothing, as the rest of it on screen
            // is still right.
            painted_[i] = Piece{};
            if (CDisplayPace::Active()) CDisplayPace::UpdateAtTick(this, piece.box);
        }
    }
}

// The caption must match exactly, with its spaces and colon. The pointer holds until the next
// paint, which rebuilds the list.
const CDevView::ShownField* CDevView::FieldShown(const QString& caption) const {
    for (const ShownField& shown : shownFields_)
        if (shown.caption == caption) return &shown;
    return nullptr;
}

// Works on the fields of the last paint, so the tip belongs to what is in sight. A tip appears
// only where the text was shortened.
bool CDevView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        for (const ShownField& shown : shownFields_) {
            if (!shown.box.contains(help->pos())) continue;
            if (shown.shown != shown.text) {
                QToolTip::showText(help->globalPos(), shown.text, this, shown.box);
                return true;
            }
            break;
        }
        QToolTip::hideText();
        // An ignored tool tip event lets Qt offer it to the parent widget, even though this method
        // reports it as handled.
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

// The parent, when given, owns the view and deletes it; the caller must not.
CDevView* CreateDeviceView(QWidget* parent) {
    return new CDevView(parent);
}
