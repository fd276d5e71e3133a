/*
 * Lets the operator pick a device from the catalogue and hands the choice back as a selection
 * record. SelectDevice opens the catalogue, runs the dialog over its vendors and releases
 * everything afterwards; OnInitDialog has to run between constructing the dialog and exec(). Each
 * edit of the search text or change of type goes through UpdateLists, which refills the vendor and
 * device lists and then the info texts. The search text and type filter are shared globals, set
 * before the lists are rebuilt. OnOK builds the record and saves the search history and list
 * positions in a small binary file for the next opening.
 */
#include "app/DeviceSelectDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/Application.h"
#include "app/EditionDescription.h"
#include "app/MainFrame.h"
#include "app/ProjectFile.h"
#include "foundation/Catalogue.h"
#include "foundation/CoreServices.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "foundation/ui/HelpWindow.h"
#include "link/ProgrammerDetection.h"
#include "tables/DeviceTextTable.h"

// Oldest entry first, newest at the back. OnOK appends, OnInitDialog trims from the front and
// shows the entries in reverse.
std::vector<std::string> DeviceSelectionHistory;

namespace {

// The id stands at the start of the file without a length or terminator. The reader compares
// exactly this many bytes with the whole id text, so the text must be exactly 30 characters long.
constexpr std::size_t IdTextLength = 30;
// The file is a few hundred bytes; anything far larger is not ours.
constexpr std::uintmax_t MaxHistoryFileSize = 1u << 20;

// Indexed by a device's type, 0 to 3. The radio buttons have "All" in front, so their indexes are
// one higher: type 2 is "Flash" here, but button 3.
constexpr const char* TypeNames[] = {"Generic", "EPROM", "Flash", "MCU"};
constexpr const char* NoMatchText = "No device matched !";

// Reads the history file's bytes front to back, refusing any read that would pass the end. It only
// refers to the vector, which must outlive it.
class ByteReader {
public:
    explicit ByteReader(const std::vector<char>& bytes) : bytes_(bytes) {}
    bool Take(std::size_t n, const char*& at) {
        // pos_ never passes the size, so the subtraction cannot wrap, whereas pos_ + n could with
        // a huge length from a damaged file. A refused read leaves the position alone.
        if (bytes_.size() - pos_ < n) return false;
        at = bytes_.data() + pos_;
        pos_ += n;
        return true;
    }
    // Puts a number together low byte first, whatever the machine's own byte order: the bytes 34
    // 12 give 0x1234. The value is left unchanged when too few bytes remain. The cast to unsigned
    // char matters, since a negative char would spread its sign over the higher bytes.
    template <class T>
    bool Number(T& value) {
        const char* at = nullptr;
        if (!Take(sizeof(T), at)) return false;
        value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value = static_cast<T>(value | (static_cast<T>(static_cast<unsigned char>(at[i])) << (8 * i)));
        return true;
    }
    // The length comes in the shortest of three forms: one byte; 0xFF and 16 bits; or 0xFF, 0xFFFF
    // and 32 bits. A text of 300 characters therefore starts with FF 2C 01. PutString writes the
    // same forms.
    bool String(std::string& text) {
        std::uint8_t shortLength = 0;
        if (!Number(shortLength)) return false;
        std::uint32_t length = shortLength;
        if (shortLength == 0xFF) {
            std::uint16_t mid = 0;
            if (!Number(mid)) return false;
            length = mid;
            if (mid == 0xFFFF && !Number(length)) return false;
        }
        const char* at = nullptr;
        if (!Take(length, at)) return false;
        text.assign(at, length);
        return true;
    }
    std::size_t Left() const { return bytes_.size() - pos_; }

private:
    const std::vector<char>& bytes_;
    std::size_t pos_ = 0;
};

// The counterpart of ByteReader::Number, low byte first; both must change together or existing
// files become unreadable.
template <class T>
void PutNumber(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutString(std::string& out, const std::string& text) {
    const std::size_t n = text.size();
    // 0xFF announces the longer form, so a text of 254 bytes has the one-byte length FE, while one
    // of 255 bytes needs FF FF 00.
    if (n < 0xFF) {
        PutNumber<std::uint8_t>(out, static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFE) {
        // From 0xFFFE bytes upwards the 32-bit form is used, so the 16-bit form written here ends
        // at 0xFFFD.
        PutNumber<std::uint8_t>(out, 0xFF);
        PutNumber<std::uint16_t>(out, static_cast<std::uint16_t>(n));
    } else {
        PutNumber<std::uint8_t>(out, 0xFF);
        PutNumber<std::uint16_t>(out, 0xFFFF);
        PutNumber<std::uint32_t>(out, static_cast<std::uint32_t>(n));
    }
    out += text;
}

// Turns a fixed-size field into a string. A name that fills its field has no terminator, so the
// scan also stops at the field's size.
std::string BoundedText(const char* field, std::size_t size) {
    std::size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    return std::string(field, n);
}

// Copies at most maxLength characters and keeps room for a terminator. The limits are tested
// before name[n] is read, so an unterminated source is not read beyond maxLength. The rest of the
// field is zeroed, leaving no old bytes in the record.
void CopyName(char* field, std::size_t fieldSize, const char* name, std::size_t maxLength) {
    std::size_t n = 0;
    while (n < maxLength && n + 1 < fieldSize && name[n] != '\0') {
        field[n] = name[n];
        ++n;
    }
    for (; n < fieldSize; ++n) field[n] = '\0';
}

// The search box: opening its drop-down list selects the newest entry, so
// the list opens on it and the edit field shows it.
class CSearchCombo final : public QComboBox {
public:
    using QComboBox::QComboBox;

    void showPopup() override {
        if (count() > 0) {
            // Row 0 is the newest entry because OnInitDialog adds the history in reverse. The new
            // edit text also reaches OnSearchEdited, so the device lists follow it before the
            // popup opens.
            setCurrentIndex(0);
            setEditText(itemText(0));
        }
        QComboBox::showPopup();
    }
};

// Shows the low 16 bits as four hex digits: 0x1F becomes "001Fh".
QString CodeText(unsigned code) {
    char text[16];
    std::snprintf(text, sizeof text, "%04Xh", code & 0xFFFFu);
    return QString::fromLatin1(text);
}

}  // namespace

// Drops blanks and tabs and raises the letters, so "ov 28c64" and "OV28C64" search alike. toupper
// is undefined for negative values, hence the cast to unsigned char.
std::string NormaliseSearchText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '\t') continue;
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

// With an identified programmer, and an edition that names files by serial, each unit has its own
// history: serial A123 gives A123.sdev. Otherwise the common SelDev.dat is used. The path is
// worked out anew for each read and write.
std::filesystem::path DeviceHistoryPath() {
    const std::filesystem::path folder = BoundedText(SystemSettings.DataFolder, sizeof SystemSettings.DataFolder);
    if (NoProgrammerIdentified != 0 || !CurrentEditionDescription().SerialNamedFiles) return folder / "SelDev.dat";
    const std::string serial = BoundedText(SystemSettings.ProgrammerSerial, sizeof SystemSettings.ProgrammerSerial);
    // A serial that would leave the data folder gives way to the common name.
    if (serial.empty() || serial.find('/') != std::string::npos || serial == "." || serial == "..")
        return folder / "SelDev.dat";
    return folder / (serial + ".sdev");
}

// Fills a local state and moves it out only when the whole file has been read, so on failure the
// caller's state stays as it was.
bool ReadDeviceHistory(const std::filesystem::path& path, DeviceHistoryState& state) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // The size is checked before anything is read into memory; a missing file also ends here,
    // through the error code.
    if (error || size > MaxHistoryFileSize) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ByteReader reader(bytes);
    const char* id = nullptr;
    std::uint16_t version = 0;
    if (!reader.Take(IdTextLength, id) || std::string(id, IdTextLength) != DeviceHistoryIdText) return false;
    if (!reader.Number(version) || version != DeviceHistoryVersion) return false;
    DeviceHistoryState read;
    if (!reader.Number(read.typeIndex) || !reader.Number(read.vendorRow) || !reader.Number(read.deviceRow) ||
        !reader.String(read.searchText))
        return false;
    std::uint16_t shortCount = 0;
    if (!reader.Number(shortCount)) return false;
    // The count has its own escape: 16 bits, or 0xFFFF followed by 32 bits.
    std::uint32_t count = shortCount;
    if (shortCount == 0xFFFF && !reader.Number(count)) return false;
    if (count > reader.Left()) return false;  // every entry takes a byte at least
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string entry;
        if (!reader.String(entry)) return false;
        read.history.push_back(std::move(entry));
    }
    // The type index will address the five radio buttons, so anything above 4 becomes "All". The
    // rows are not checked here, because their limits are known only once the lists are filled.
    if (read.typeIndex > 4) read.typeIndex = 0;
    state = std::move(read);
    return true;
}

// Writes the fields in the order ReadDeviceHistory takes them. The whole file is put together in
// memory first and handed over in one call.
bool WriteDeviceHistory(const std::filesystem::path& path, const DeviceHistoryState& state, FileWriteError* error) {
    std::string out(DeviceHistoryIdText, IdTextLength);
    PutNumber<std::uint16_t>(out, DeviceHistoryVersion);
    PutNumber<std::uint32_t>(out, state.typeIndex);
    PutNumber<std::uint32_t>(out, state.vendorRow);
    PutNumber<std::uint32_t>(out, state.deviceRow);
    PutString(out, state.searchText);
    const std::size_t count = state.history.size();
    // 65534 entries still fit the short form; 65535 is the escape value itself and must take the
    // long one.
    if (count < 0xFFFF) {
        PutNumber<std::uint16_t>(out, static_cast<std::uint16_t>(count));
    } else {
        PutNumber<std::uint16_t>(out, 0xFFFF);
        PutNumber<std::uint32_t>(out, static_cast<std::uint32_t>(count));
    }
    for (const std::string& entry : state.history) PutString(out, entry);

    return ReplaceFileContents(path, out.data(), out.size(), error);
}

// Only builds and connects the widgets; the lists stay empty until OnInitDialog. filtered_ starts
// as a copy of the collection and is emptied at once, to be refilled by UpdateLists with vendors
// that belong to allDevice_.
CSelDevDialog::CSelDevDialog(TVendorCollection& allDevice, QWidget* parent)
    : QDialog(parent), allDevice_(allDevice), filtered_(std::make_unique<TVendorCollection>(allDevice)) {
    filtered_->ForgetAllItems();
    setWindowTitle(QStringLiteral("Change Device"));
    SetHelpSection(this, "device");
    setFont(QFont(QStringLiteral("Verdana"), 10));

    auto* layout = new QVBoxLayout(this);
    auto* searchRow = new QHBoxLayout;
    auto* searchLabel = new QLabel(QStringLiteral("&Search"), this);
    search_ = new CSearchCombo(this);
    search_->setEditable(true);
    // Enter would otherwise add the typed text to the drop-down list; the entries are to come from
    // the history alone.
    search_->setInsertPolicy(QComboBox::NoInsert);
    // The history is offered in the drop-down list only: completing the
    // typed text from it would turn a name into a longer one the operator
    // never typed (OV28C64 into OV28C64S), and Enter would choose that.
    search_->setCompleter(nullptr);
    searchLabel->setBuddy(search_);
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(search_, 1);
    layout->addLayout(searchRow);

    auto* lists = new QGridLayout;
    auto* vendorLabel = new QLabel(QStringLiteral("&Vendor"), this);
    auto* deviceLabel = new QLabel(QStringLiteral("&Device"), this);
    vendorList_ = new QListWidget(this);
    deviceList_ = new QListWidget(this);
    vendorLabel->setBuddy(vendorList_);
    deviceLabel->setBuddy(deviceList_);
    // The devices run down a column and on into the next, two columns of
    // half the list's width side by side, and the list scrolls sideways:
    // twice the names are in sight at once.
    deviceList_->setFlow(QListView::TopToBottom);
    deviceList_->setWrapping(true);
    deviceList_->setResizeMode(QListView::Adjust);
    deviceList_->setUniformItemSizes(true);
    deviceList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column width depends on the viewport, not on the dialog, so the viewport's own resize
    // events are watched.
    deviceList_->viewport()->installEventFilter(this);
    lists->addWidget(vendorLabel, 0, 0);
    lists->addWidget(deviceLabel, 0, 1);
    lists->addWidget(vendorList_, 1, 0);
    lists->addWidget(deviceList_, 1, 1);
    layout->addLayout(lists);

    auto* types = new QGroupBox(this);
    auto* typeRow = new QHBoxLayout(types);
    const char* radioTexts[] = {"All", "Generic", "EPROM", "Flash", "MCU"};
    for (int i = 0; i < 5; ++i) {
        radios_[i] = new QRadioButton(QString::fromLatin1(radioTexts[i]), types);
        typeRow->addWidget(radios_[i]);
        // clicked comes from the operator only, not from setChecked, so OnInitDialog and
        // OnTypeChosen can check a button without starting another round. The index i is also the
        // type filter's value.
        connect(radios_[i], &QRadioButton::clicked, this, [this, i] { OnTypeChosen(i); });
    }
    radios_[0]->setChecked(true);
    layout->addWidget(types);

    auto* info = new QGridLayout;
    auto value = [this] {
        auto* label = new QLabel(this);
        label->setStyleSheet(QStringLiteral("color: #5A5A6E"));
        return label;
    };
    typeText_ = value();
    adapterText_ = value();
    manText_ = value();
    devText_ = value();
    noteText_ = value();
    manCaption_ = new QLabel(QStringLiteral("Man. Code:"), this);
    devCaption_ = new QLabel(QStringLiteral("Dev. Code :"), this);
    info->addWidget(typeText_, 0, 0);
    info->addWidget(adapterText_, 0, 1);
    info->addWidget(manCaption_, 1, 0);
    info->addWidget(manText_, 1, 1);
    info->addWidget(devCaption_, 2, 0);
    info->addWidget(devText_, 2, 1);
    info->addWidget(noteText_, 3, 0, 1, 2);
    layout->addLayout(info);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(search_, &QComboBox::editTextChanged, this, [this](const QString& text) { OnSearchEdited(text); });
    // Picking an entry equal to the text already shown causes no edit signal, so the choice has
    // its own handler.
    connect(search_, &QComboBox::activated, this, [this](int index) { OnSearchChosen(index); });
    // Clearing and filling a list moves its current row too; filling_ keeps those signals from
    // acting on half-filled lists.
    connect(vendorList_, &QListWidget::currentRowChanged, this, [this](int) {
        if (!filling_) OnVendorChanged();
    });
    connect(deviceList_, &QListWidget::currentRowChanged, this, [this](int) {
        if (!filling_) ShowDeviceInfo();
    });
    connect(deviceList_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { OnOK(); });
}

CSelDevDialog::~CSelDevDialog() = default;

// Gives each device column half the viewport: 301 pixels make columns of 150, so two fit side by
// side. The grid is set only when it differs, since setting it lays the list out again.
void CSelDevDialog::SetDeviceColumnWidth() {
    const int width = std::max(1, deviceList_->viewport()->width() / 2);
    const int height = deviceList_->fontMetrics().height() + 2;
    if (deviceList_->gridSize() != QSize(width, height)) deviceList_->setGridSize(QSize(width, height));
}

bool CSelDevDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == deviceList_->viewport() && event->type() == QEvent::Resize) SetDeviceColumnWidth();
    // The event is passed on in every case, so the list still handles its own resize.
    return QDialog::eventFilter(watched, event);
}

// Restores the state of the last choice. A readable file replaces the history in memory; if it
// cannot be read, the history of this run is kept and the other settings start from their
// defaults.
void CSelDevDialog::OnInitDialog() {
    DeviceHistoryState state;
    if (ReadDeviceHistory(DeviceHistoryPath(), state))
        DeviceSelectionHistory = state.history;
    else
        state = DeviceHistoryState{};

    // Drops the oldest entries from the front. Were the limit 3, the entries A B C D would become
    // B C D.
    if (DeviceSelectionHistory.size() > DeviceHistoryLimit)
        DeviceSelectionHistory.erase(DeviceSelectionHistory.begin(),
                                     DeviceSelectionHistory.end() - static_cast<std::ptrdiff_t>(DeviceHistoryLimit));
    // Each change of the combo's text would otherwise run UpdateLists through OnSearchEdited.
    filling_ = true;
    SetDeviceColumnWidth();
    search_->clear();
    for (auto entry = DeviceSelectionHistory.rbegin(); entry != DeviceSelectionHistory.rend(); ++entry)
        search_->addItem(QString::fromStdString(*entry));
    // This has to follow the items: the first item added to an empty combo becomes current and
    // puts its own text into the edit field.
    search_->setEditText(QString::fromStdString(state.searchText));
    filling_ = false;

    radioIndex_ = static_cast<int>(state.typeIndex);
    radios_[radioIndex_]->setChecked(true);
    // The filter must be in place before UpdateLists, which decides by it which vendors are shown.
    DeviceTypeFilter = static_cast<std::int16_t>(radioIndex_);
    UpdateLists(search_->currentText().toStdString());

    // The saved rows count only if the rebuilt lists are long enough, as the catalogue may have
    // changed; otherwise the selection made by UpdateLists stands. The vendor comes first, because
    // restoring it refills the device list and puts its row back to 0.
    if (state.vendorRow < static_cast<std::uint32_t>(vendorList_->count())) {
        filling_ = true;
        vendorList_->setCurrentRow(static_cast<int>(state.vendorRow));
        filling_ = false;
        // Called directly because the signal is held back by filling_, and would not come at all
        // if the row was already current.
        OnVendorChanged();
    }
    if (state.deviceRow < static_cast<std::uint32_t>(deviceList_->count())) {
        filling_ = true;
        deviceList_->setCurrentRow(static_cast<int>(state.deviceRow));
        filling_ = false;
    }
    search_->setFocus();
    ShowDeviceInfo();
}

// Fills the list from a copy of filtered_, so that row i is item i of shownVendors_. The copy does
// not own the vendors, which belong to allDevice_; without that, destroying it would delete them.
// Earlier copies stay in vendorCopies_ as long as the dialog. Callers set filling_ around the
// call.
void CSelDevDialog::FillVendors() {
    auto copy = std::make_unique<TVendorCollection>(*filtered_);
    copy->SetOwnsItems(false);
    shownVendors_ = copy.get();
    vendorCopies_.push_back(std::move(copy));
    vendorList_->clear();
    for (std::int32_t i = 0; i < shownVendors_->GetCount(); ++i)
        vendorList_->addItem(
            QString::fromLatin1(BoundedText(shownVendors_->At(i)->name, sizeof(TVendor::name)).c_str()));
    if (vendorList_->count() > 0) vendorList_->setCurrentRow(0);
}

// Shows the vendor's devices that pass the current filter, with row i as item i of shownDevices_.
// Without a vendor the list is left empty and shownDevices_ null, which makes ShowDeviceInfo
// report that nothing matched.
void CSelDevDialog::FillDevices(TVendor* vendor) {
    deviceList_->clear();
    shownDevices_ = nullptr;
    if (vendor == nullptr) return;
    auto copy = std::make_unique<TDeviceCollection>(RefreshDeviceList(*vendor));
    copy->SetOwnsItems(false);
    shownDevices_ = copy.get();
    deviceCopies_.push_back(std::move(copy));
    int widest = 0;
    for (std::int32_t i = 0; i < shownDevices_->GetCount(); ++i) {
        const QString name =
            QString::fromLatin1(BoundedText(shownDevices_->At(i)->name, sizeof(TDevice::name)).c_str());
        deviceList_->addItem(name);
        widest = std::max(widest, deviceList_->fontMetrics().horizontalAdvance(name));
    }
    // A name cut short in its column could be taken for another device: the
    // list widens (never narrows) until each column holds the longest name.
    const int frame = deviceList_->width() - deviceList_->viewport()->width();
    // Both columns must hold the longest name plus spacing and a margin of 8. With a widest name
    // of 100 pixels, no spacing and a frame of 4, this is 2 * 108 + 4 = 220.
    const int needed = 2 * (widest + 2 * deviceList_->spacing() + 8) + frame;
    if (needed > deviceList_->minimumWidth()) deviceList_->setMinimumWidth(needed);
    if (deviceList_->count() > 0) deviceList_->setCurrentRow(0);
}

// Rebuilds both lists for a search text. It lowers filling_ at its end, so it must not be called
// from inside another fill, whose protection would end too early.
void CSelDevDialog::UpdateLists(const std::string& text) {
    DeviceSearchText = NormaliseSearchText(text);
    filtered_->ForgetAllItems();
    bool first = true;
    for (std::int32_t i = 0; i < allDevice_.GetCount(); ++i) {
        TVendor* vendor = allDevice_.At(i);
        if (vendor == nullptr) continue;
        // Until a vendor matches, its device list is built and counted; after the first match
        // VendorHasMatch alone decides.
        const bool match = first ? RefreshDeviceList(*vendor).GetCount() > 0 : VendorHasMatch(*vendor);
        if (match) {
            filtered_->Append(vendor);
            first = false;
        }
    }
    filling_ = true;
    FillVendors();
    if (shownVendors_->GetCount() == 0) {
        FillDevices(nullptr);
    } else {
        // Returns the first shown vendor for which the look-up in the given mode succeeds, or -1.
        // Only the hit counts here; the device index it yields is not used.
        auto findRow = [this](int mode) {
            for (std::int32_t i = 0; i < shownVendors_->GetCount(); ++i) {
                std::int32_t index = 0;
                if (FindTypeAheadIndex(*shownVendors_->At(i), mode, index)) return i;
            }
            return -1;
        };
        std::int32_t row = -1;
        // A text starting with a digit, such as "28C64", is looked up in mode 1 only; any other,
        // such as "OV28C64", in mode 0 and then in mode 2. With no hit the first vendor is
        // selected.
        if (!DeviceSearchText.empty() && std::isdigit(static_cast<unsigned char>(DeviceSearchText[0]))) {
            row = findRow(1);
        } else {
            row = findRow(0);
            if (row < 0) row = findRow(2);
        }
        if (row < 0) row = 0;
        vendorList_->setCurrentRow(row);
        // filling_ is still set, so selecting the vendor did not fill its devices; this does.
        FillDevices(shownVendors_->At(row));
    }
    filling_ = false;
    ShowDeviceInfo();
}

TVendor* CSelDevDialog::SelectedVendor() const {
    if (shownVendors_ == nullptr) return nullptr;
    return shownVendors_->At(vendorList_->currentRow());
}

TDevice* CSelDevDialog::SelectedDevice() const {
    if (shownDevices_ == nullptr) return nullptr;
    return shownDevices_->At(deviceList_->currentRow());
}

// Like UpdateLists it ends by lowering filling_, so it is called only when no fill is under way.
void CSelDevDialog::OnVendorChanged() {
    filling_ = true;
    FillDevices(SelectedVendor());
    filling_ = false;
    ShowDeviceInfo();
}

void CSelDevDialog::OnSearchEdited(const QString& text) {
    if (!filling_) UpdateLists(text.toStdString());
}

void CSelDevDialog::OnSearchChosen(int index) {
    if (index >= 0 && index < search_->count()) UpdateLists(search_->itemText(index).toStdString());
}

// Takes the button's index, 0 to 4, as the new filter and searches again with the text as it
// stands in the edit field.
void CSelDevDialog::OnTypeChosen(int radioIndex) {
    if (radioIndex < 0 || radioIndex > 4) return;
    radioIndex_ = radioIndex;
    radios_[radioIndex]->setChecked(true);
    DeviceTypeFilter = static_cast<std::int16_t>(radioIndex);
    UpdateLists(search_->currentText().toStdString());
}

void CSelDevDialog::ShowDeviceInfo() {
    const TDevice* device = SelectedDevice();
    if (device == nullptr) {
        typeText_->clear();
        adapterText_->clear();
        manText_->clear();
        devText_->clear();
        noteText_->setText(QString::fromLatin1(NoMatchText));
        return;
    }
    // The type comes from the catalogue, so it is checked before it indexes the four names; others
    // show nothing.
    typeText_->setText(device->type >= 0 && device->type < 4 ? QString::fromLatin1(TypeNames[device->type])
                                                             : QString());
    const auto text = [](std::string_view t) {
        return QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size()));
    };
    adapterText_->setText(text(AdapterNameText(device->adapterIndex)));
    // An id entry supplies its own captions along with the codes. Without one the device's own
    // codes are shown and the standard captions set again, since the device shown before may have
    // changed them.
    if (const DeviceIdEntry* ids = DeviceIdEntryAt(device->idNameIndex)) {
        manCaption_->setText(QString::fromLatin1(ids->Caption(0)) + QLatin1Char(':'));
        devCaption_->setText(QString::fromLatin1(ids->Caption(1)) + QLatin1Char(':'));
        manText_->setText(CodeText(ids->Code(0)));
        devText_->setText(CodeText(ids->Code(1)));
    } else {
        manCaption_->setText(QStringLiteral("Man. Code:"));
        devCaption_->setText(QStringLiteral("Dev. Code:"));
        manText_->setText(CodeText(device->manufacturerIdCode));
        devText_->setText(CodeText(device->deviceIdCode));
    }
    // The index is unsigned 32 bits; limiting it to 0x7FFF first keeps a large value such as
    // 0xFFFFFFFF from turning negative as an int.
    noteText_->setText(text(DeviceNoteText(static_cast<int>(std::min<std::uint32_t>(device->noteIndex, 0x7FFF)))));
}

void CSelDevDialog::OnOK() {
    const TVendor* vendor = SelectedVendor();
    const TDevice* device = SelectedDevice();
    // Without a device there is nothing to accept, so OK leaves the dialog open.
    if (vendor == nullptr || device == nullptr) return;

    record_ = DeviceSelectionRecord{};
    CopyName(record_.VendorName, sizeof record_.VendorName, vendor->name, 22);
    CopyName(record_.DeviceName, sizeof record_.DeviceName, device->name, 28);
    TakeDeviceCodes(record_, *device);

    const std::string typed = search_->currentText().toStdString();
    const std::string normalised = NormaliseSearchText(typed);
    // The typed text goes in first and the full vendor and device name after it, so the name is
    // the newest entry and heads the drop-down list. A blank search adds only the name; repeated
    // entries are not filtered out.
    if (!normalised.empty()) DeviceSelectionHistory.push_back(normalised);
    DeviceSelectionHistory.push_back(SelectionVendorName(record_) + " " + SelectionDeviceName(record_));

    DeviceHistoryState state;
    state.typeIndex = static_cast<std::uint32_t>(radioIndex_);
    state.vendorRow = static_cast<std::uint32_t>(vendorList_->currentRow());
    state.deviceRow = static_cast<std::uint32_t>(deviceList_->currentRow());
    // Saved as typed rather than normalised, so the edit field shows the operator's own text at
    // the next opening.
    state.searchText = typed;
    state.history = DeviceSelectionHistory;
    // The choice is accepted before the file is written, so a failed write is reported but does
    // not undo it.
    accept();
    FileWriteError error;
    if (!WriteDeviceHistory(DeviceHistoryPath(), state, &error)) ReportFileWriteError(error);
}

// Returns true and fills the record only when the dialog was accepted; on every other path the
// caller's record is untouched.
bool SelectDevice(QWidget* parent, DeviceSelectionRecord& record) {
    const std::filesystem::path path = MakeProgramPath(CurrentEditionDescription().CatalogueFileName);
    // Without its catalogue the command could only do nothing; the operator
    // learns which file is wanted where.
    if (!FileExists(path)) {
        PrintMessage(MsgError, "Device catalogue not found : %s !", path.string().c_str());
        ShowErrorBox("Device catalogue not found : %s !", path.string().c_str());
        return false;
    }
    bool chosen = false;
    {
        TResourceFile catalogue(std::make_unique<fpstream>(path, std::ios::in));
        // The global points at a local object, so it is set back to null before this block ends.
        CatalogueFile = &catalogue;
        std::unique_ptr<TVendorCollection> allDevice(catalogue.Get<TVendorCollection>("AllDevice"));
        if (!allDevice) {
            PrintMessage(MsgError, "Device catalogue cannot be read, damaged or not a catalogue : %s !",
                         path.string().c_str());
            ShowErrorBox("Device catalogue cannot be read, damaged or not a catalogue : %s !", path.string().c_str());
        } else {
            // The dialog's lists refer to vendors of allDevice without owning them, so it lives in
            // this inner block and is gone before the collection is released.
            CSelDevDialog dialog(*allDevice, parent);
            dialog.OnInitDialog();
            if (dialog.exec() == QDialog::Accepted) {
                record = dialog.Record();
                chosen = true;
            }
        }
        CatalogueFile = nullptr;
        allDevice.reset();
    }
    // Runs after acceptance, Cancel and an unreadable catalogue alike, once the dialog and the
    // collection are gone.
    DeleteAllVendors();
    return chosen;
}

// The chooser is shared by all application objects, so the parameter goes unused. The lambda
// captures nothing, which lets it convert to the plain function pointer that DeviceChooser is.
void InstallDeviceSelection(CWKSZ9QUApp&) {
    CWKSZ9QUApp::InstallDeviceChooser(
        [](CMainFrame* frame, DeviceSelectionRecord& record) { return SelectDevice(frame, record); });
}
