/*
 * Provides the small dialogs around the buffer editor: fill, copy and word swap, the search
 * pattern, and the choice between two buffers. The operation dialogs move numbers between their
 * records and three text fields through the Exchange functions, which change a record only when
 * all three fields pass. The search dialog shows one SearchPatternEdit in a text pane and a
 * hexadecimal pane; both edit the same bytes, cursor and scroll position, and a change in either
 * repaints both. The buffer choice dialog keeps a number in step with its radio buttons and turns
 * it into a result when it closes.
 */
#include "bufferfiles/ui/EditorDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "foundation/ui/FieldExchange.h"
#include "foundation/ui/HelpWindow.h"

namespace {

// One field in the radix, required to lie in 0 to maximum when saving.
bool ExchangeField(DataExchange& dx, std::string& text, std::int32_t& value, std::int32_t maximum, int radix) {
    std::uint32_t raw = static_cast<std::uint32_t>(value);
    if (!DDX_RadixValue(dx, text, raw, radix)) {
        return false;
    }
    // The check sees the value as signed, so a raw FFFFFFFF becomes -1 and falls below the lower
    // bound of 0. The caller's value is assigned only after both steps succeed.
    if (!DDV_HexRange(dx, static_cast<std::int32_t>(raw), 0, maximum)) {
        return false;
    }
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool ExchangeThree(DataExchange& dx, OperationFields& fields, std::array<std::int32_t, 3>& values,
                   const std::array<std::int32_t, 3>& maxima, int radix) {
    // Works on a copy, so a bad third field does not leave the first two already changed.
    std::array<std::int32_t, 3> work = values;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!ExchangeField(dx, fields.text[i], work[i], maxima[i], radix)) {
            return false;
        }
    }
    values = work;
    return true;
}

}  // namespace

bool ExchangeFill(DataExchange& dx, OperationFields& fields, BufferFill& record, std::int32_t size, int radix) {
    std::array<std::int32_t, 3> values{record.from, record.to, record.value};
    // Addresses are zero-based: a buffer of 256 bytes takes 0 to 255, shown as FF in hexadecimal.
    // The limit of 0xFF on the third field lets the value fit the one-byte cast below.
    if (!ExchangeThree(dx, fields, values, {size - 1, size - 1, 0xFF}, radix)) {
        return false;
    }
    record.from = values[0];
    record.to = values[1];
    record.value = static_cast<std::uint8_t>(values[2]);
    return true;
}

bool ExchangeCopy(DataExchange& dx, OperationFields& fields, BufferRange& record, std::int32_t size, int radix) {
    std::array<std::int32_t, 3> values{record.from, record.to, record.third};
    // The third field is an address too and has the same limit as From and To.
    if (!ExchangeThree(dx, fields, values, {size - 1, size - 1, size - 1}, radix)) {
        return false;
    }
    record = {values[0], values[1], values[2]};
    return true;
}

bool ExchangeSwap(DataExchange& dx, OperationFields& fields, BufferRange& record, std::int32_t size, int radix) {
    std::array<std::int32_t, 3> values{record.from, record.to, record.third};
    // The third field is a word width, limited by MaxWordWidth and not by the buffer size.
    if (!ExchangeThree(dx, fields, values, {size - 1, size - 1, MaxWordWidth}, radix)) {
        return false;
    }
    record = {values[0], values[1], values[2]};
    return true;
}

// --- the search pattern ----------------------------------------------------------------------

void SearchPatternEdit::Home() {
    SetCursor(0);
    SetFirst(0);
}

// Puts the cursor after the last byte, where typing appends, and scrolls just enough to keep that
// position visible. If VisibleBytes were 16, a length of 20 would give a first byte of 5 and put
// the caret in the last slot, 20 - 5 = 15.
void SearchPatternEdit::End() {
    SetCursor(Length());
    if (Cursor() - First() > VisibleBytes - 1) {
        SetFirst(Length() - (VisibleBytes - 1));
    }
}

void SearchPatternEdit::Left() {
    if (Cursor() >= 1) {
        SetCursor(Cursor() - 1);
        if (Cursor() < First()) {
            SetFirst(Cursor());
        }
    }
}

void SearchPatternEdit::Right() {
    // The cursor may equal the length, the append position, but not pass it. Scrolling goes one
    // byte at a time because the cursor does too.
    if (Cursor() < Length()) {
        SetCursor(Cursor() + 1);
        if (Cursor() - First() > VisibleBytes - 1) {
            SetFirst(First() + 1);
        }
    }
}

void SearchPatternEdit::Backspace() {
    if (Cursor() >= 1) {
        // Left also scrolls when needed; Delete then removes the byte the cursor has just moved
        // onto.
        Left();
        Delete();
    }
}

void SearchPatternEdit::Delete() {
    const int cursor = Cursor();
    const int length = Length();
    if (cursor < length) {
        std::uint8_t* pattern = record_->pattern;
        // Copying forwards suits this overlap because the target lies before the source. With 41
        // 42 43 and the cursor at 1, the pattern becomes 41 43, its length 2, and the vacated
        // third byte 0.
        std::copy(pattern + cursor + 1, pattern + length, pattern + cursor);
        pattern[length - 1] = 0;
        record_->length = length - 1;
    }
}

// Overwrites the byte at the cursor; only at the append position, and below MaxLength, does the
// pattern grow by one.
void SearchPatternEdit::Store(std::uint8_t value) {
    const int cursor = Cursor();
    record_->pattern[cursor] = value;
    if (cursor < MaxLength && cursor == Length()) {
        record_->length = Length() + 1;
    }
}

void SearchPatternEdit::TypeCharacter(std::uint8_t character) {
    // Storing comes first: at the end of the pattern it raises the length, without which Right
    // would refuse to move past the new byte.
    Store(character);
    Right();
}

void SearchPatternEdit::HexLeft() {
    if (!highNibble_) {
        highNibble_ = true;
    } else if (Cursor() >= 1) {
        // From a high digit to the low digit of the previous byte; at the
        // first byte there is nowhere to go.
        highNibble_ = false;
        Left();
    }
}

void SearchPatternEdit::HexRight() {
    if (highNibble_) {
        highNibble_ = false;
    } else if (Cursor() < Length()) {
        // From a low digit to the high digit of the next byte; after the last
        // byte the caret stays.
        highNibble_ = true;
        Right();
    }
}

// Removes the whole previous byte, not one digit, and leaves the caret on the same digit half.
void SearchPatternEdit::HexBackspace() {
    Backspace();
}

void SearchPatternEdit::HexDelete() {
    // Deleting the only byte empties the pattern, so the caret returns to the high digit, where
    // the next byte starts.
    if (Length() == 1) {
        highNibble_ = true;
    }
    Delete();
}

// Replaces one half of the byte and keeps the other. Over a zero byte at the append position,
// typing 4 stores 40 and moves to the low digit; typing 1 then makes 41 and moves to the high
// digit of the next byte.
void SearchPatternEdit::TypeHexDigit(int digit) {
    const std::uint8_t old = record_->pattern[Cursor()];
    const auto value = static_cast<std::uint8_t>(digit & 0x0F);
    Store(highNibble_ ? static_cast<std::uint8_t>((value << 4) | (old & 0x0F))
                      : static_cast<std::uint8_t>((old & 0xF0) | value));
    HexRight();
}

void SearchPatternEdit::Click(int column, bool hexPane) {
    column = std::max(0, column);
    // Two columns make one byte. With the first visible byte at 3, column 5 selects byte 5/2 + 3 =
    // 5, and being odd, its low digit in the hexadecimal pane. A click past the pattern goes to
    // the append position.
    SetCursor(std::min(column / 2 + First(), Length()));
    if (hexPane) {
        highNibble_ = column % 2 == 0;
    }
}

// The reverse of Click: cursor 5 with first byte 3 on the low digit gives column 2 * 2 + 1 = 5.
// The text pane stays on even columns.
int SearchPatternEdit::CaretColumn(bool hexPane) const {
    return 2 * (Cursor() - First()) + (hexPane && !highNibble_ ? 1 : 0);
}

// --- the pattern panes -------------------------------------------------------------------------

class CMemEditSrhPane : public CEditRect {
public:
    // Both panes use two cells per byte, so a character stands directly above its two hexadecimal
    // digits.
    CMemEditSrhPane(SearchPatternEdit& pattern, bool hex, QWidget* parent)
        : CEditRect(2 * SearchPatternEdit::VisibleBytes, 1, parent), pattern_(&pattern), hex_(hex) {}

protected:
    // Returning true makes PressKey emit CellsChanged, so no branch emits it here.
    bool OnCellKeyDown(int key, int, Qt::KeyboardModifiers) override {
        SearchPatternEdit& p = *pattern_;
        switch (key) {
            case Qt::Key_Home:
                p.Home();
                return true;
            case Qt::Key_End:
                p.End();
                return true;
            case Qt::Key_Left:
                hex_ ? p.HexLeft() : p.Left();
                return true;
            case Qt::Key_Right:
                hex_ ? p.HexRight() : p.Right();
                return true;
            case Qt::Key_Backspace:
                hex_ ? p.HexBackspace() : p.Backspace();
                return true;
            case Qt::Key_Delete:
                hex_ ? p.HexDelete() : p.Delete();
                return true;
            default:
                break;
        }
        // Digits are taken as key codes, which makes upper and lower case letters equal. In the
        // text pane they fall through, and their characters arrive in OnCellChar.
        if (hex_) {
            if (key >= Qt::Key_0 && key <= Qt::Key_9) {
                p.TypeHexDigit(key - Qt::Key_0);
                return true;
            }
            if (key >= Qt::Key_A && key <= Qt::Key_F) {
                p.TypeHexDigit(key - Qt::Key_A + 10);
                return true;
            }
        }
        return false;
    }

    bool OnCellChar(char32_t character, int) override {
        // The text pane takes codes 32 to 255, which fit one pattern byte.
        if (hex_ || character < 32 || character > 0xFF) {
            return false;
        }
        pattern_->TypeCharacter(static_cast<std::uint8_t>(character));
        // PressKey announces only handled keys, so a typed character must be announced here.
        emit CellsChanged();
        return true;
    }

    void OnCellClick(Qt::KeyboardModifiers, QPoint point) override {
        pattern_->Click((point.x() - HorizontalMargin()) / CellWidth(), hex_);
        emit CellsChanged();
    }

    void OnCellPaint(QPainter& painter) override {
        const BufferSearch& record = pattern_->Record();
        const QColor grey(192, 192, 192);
        for (int i = 0; i < SearchPatternEdit::VisibleBytes; ++i) {
            const int at = pattern_->First() + i;
            QString text = QStringLiteral("  ");
            if (at < pattern_->Length()) {
                const std::uint8_t byte = record.pattern[at];
                if (hex_) {
                    char digits[3];
                    std::snprintf(digits, sizeof digits, "%02X", byte);
                    text = QString::fromLatin1(digits);
                } else {
                    text = QString(QChar(static_cast<char16_t>(byte)));
                }
            }
            // The colour alternates by slot, black and yellow, to separate neighbouring bytes that
            // have no gap between them. Slots past the end are drawn as two blanks.
            DrawCells(painter, 2 * i, 0, text, i % 2 == 0 ? QColor(Qt::black) : QColor(255, 255, 0), grey, true);
        }
        // The caret is placed during painting, after which CEditRect draws it, so it follows
        // changes made through the other pane as well.
        SetCaretCell(pattern_->CaretColumn(hex_), 0);
    }

private:
    SearchPatternEdit* pattern_;
    bool hex_;
};

// --- the dialogs ---------------------------------------------------------------------------------

CMemEditOperationDialog::CMemEditOperationDialog(Kind kind, std::int32_t size, int radix, QWidget* parent)
    : QDialog(parent), kind_(kind), size_(size), radix_(radix) {
    static constexpr const char* captions[3][3] = {
        {"&From Adderss", "&To Address", "&Code"},
        {"&From Address", "&To Address", "&Destination Address"},
        {"&From Address", "&To Address", "Word &Width"},
    };
    static constexpr const char* titles[3] = {"Buffer Fill", "Buffer Copy", "Word Swap"};
    // The kind indexes both tables, so the enumerator values must follow the row order fill, copy,
    // swap.
    const auto k = static_cast<std::size_t>(kind);
    setWindowTitle(QString::fromLatin1(titles[k]));
    auto* form = new QFormLayout;
    for (std::size_t i = 0; i < 3; ++i) {
        edits_[i] = new QLineEdit(this);
        auto* label = new QLabel(QString::fromLatin1(captions[k][i]), this);
        // The buddy link makes the letter after the ampersand in the caption move the focus to
        // this field.
        label->setBuddy(edits_[i]);
        form->addRow(label, edits_[i]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { ShowHelp(this, QStringLiteral("editor")); });
    // accept is virtual, so OK reaches the override below and its field check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void CMemEditOperationDialog::SetFill(const BufferFill& record) {
    fill_ = record;
    LoadFields();
}

void CMemEditOperationDialog::SetRange(const BufferRange& record) {
    range_ = record;
    LoadFields();
}

// Formats the record chosen by kind_, not by which setter ran: SetFill on a copy dialog would
// still show range_.
void CMemEditOperationDialog::LoadFields() {
    DataExchange dx(false);
    OperationFields fields;
    if (kind_ == Kind::Fill) {
        ExchangeFill(dx, fields, fill_, size_, radix_);
    } else if (kind_ == Kind::Copy) {
        ExchangeCopy(dx, fields, range_, size_, radix_);
    } else {
        ExchangeSwap(dx, fields, range_, size_, radix_);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        edits_[i]->setText(QString::fromStdString(fields.text[i]));
    }
}

// Parses the fields into the record of this kind. On failure the record keeps its old values and
// the message left in the exchange is shown.
bool CMemEditOperationDialog::SaveFields() {
    DataExchange dx(true);
    OperationFields fields;
    for (std::size_t i = 0; i < 3; ++i) {
        fields.text[i] = edits_[i]->text().toStdString();
    }
    bool good = false;
    if (kind_ == Kind::Fill) {
        good = ExchangeFill(dx, fields, fill_, size_, radix_);
    } else if (kind_ == Kind::Copy) {
        good = ExchangeCopy(dx, fields, range_, size_, radix_);
    } else {
        good = ExchangeSwap(dx, fields, range_, size_, radix_);
    }
    if (!good) {
        ShowExchangeBox(this, dx.box, QString::fromStdString(dx.message));
    }
    return good;
}

void CMemEditOperationDialog::accept() {
    // Rejected input keeps the dialog open with the typed text, so it can be corrected.
    if (SaveFields()) {
        QDialog::accept();
    }
}

CMemEditSrh::CMemEditSrh(BufferSearch& record, QWidget* parent) : QDialog(parent), pattern_(record) {
    setWindowTitle(QStringLiteral("Buffer Search"));
    textPane_ = new CMemEditSrhPane(pattern_, false, this);
    hexPane_ = new CMemEditSrhPane(pattern_, true, this);
    backward_ = new QRadioButton(QStringLiteral("Backward"), this);
    forward_ = new QRadioButton(QStringLiteral("Forward"), this);
    // Each pane's change repaints both, which keeps them in step.
    for (CMemEditSrhPane* pane : {textPane_, hexPane_}) {
        connect(pane, &CEditRect::CellsChanged, this, [this] {
            textPane_->update();
            hexPane_->update();
        });
    }
    auto* directions = new QHBoxLayout;
    directions->addWidget(backward_);
    directions->addWidget(forward_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textPane_);
    layout->addWidget(hexPane_);
    layout->addLayout(directions);
    layout->addWidget(buttons);
    // Any nonzero direction means forward. The choice then lives in the radio buttons, and
    // Direction reads it back as 0 or 1.
    SetDirection(record.direction != 0 ? 1 : 0);
}

int CMemEditSrh::Direction() const {
    return forward_->isChecked() ? 1 : 0;
}

void CMemEditSrh::SetDirection(int direction) {
    (direction != 0 ? forward_ : backward_)->setChecked(true);
}

// Any choice other than 1 selects the edit buffer, and a null caption leaves the second button
// without text. Checking a button by program does not emit clicked, so choice_ keeps the number
// passed in until a button is clicked.
CSelBuffer::CSelBuffer(const char* caption, std::int16_t choice, QWidget* parent) : QDialog(parent), choice_(choice) {
    setWindowTitle(QStringLiteral("Select Active Buffer"));
    editBuffer_ = new QRadioButton(QStringLiteral("Edit Buffer"), this);
    secondBuffer_ = new QRadioButton(QString::fromUtf8(caption != nullptr ? caption : ""), this);
    (choice_ == 1 ? secondBuffer_ : editBuffer_)->setChecked(true);
    connect(editBuffer_, &QRadioButton::clicked, this, [this] { choice_ = 0; });
    connect(secondBuffer_, &QRadioButton::clicked, this, [this] { choice_ = 1; });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(editBuffer_);
    layout->addWidget(secondBuffer_);
    layout->addWidget(buttons);
}

// Uses click rather than setChecked because only clicked updates choice_.
void CSelBuffer::SetChoice(std::int16_t choice) {
    (choice == 1 ? secondBuffer_ : editBuffer_)->click();
}

int QtBufferChoiceDialog::ChooseBuffer(const char* caption) {
    CSelBuffer dialog(caption, 0, parent_);
    // Cancelling wins over whatever button was selected; the choice counts only after OK.
    if (!Exec(dialog)) {
        return Cancelled;
    }
    return dialog.Choice() == 1 ? SecondBuffer : MainBuffer;
}

bool QtBufferChoiceDialog::Exec(CSelBuffer& dialog) {
    return dialog.exec() == QDialog::Accepted;
}
