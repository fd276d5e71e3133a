/*
 * Shows a buffer one page at a time in a dialog and lets the operator edit, fill, copy, swap,
 * search and sum it. CMemEditData holds the page, the cursor and the last settings of each
 * operation; the panes turn keys, characters and clicks into calls on it and paint from it. Typed
 * bytes stay in the page until Flush writes them, which happens before another page is loaded,
 * before an operation or checksum works on the buffer, and on destruction. The dialog redraws the
 * panes and keeps the checksum range in the caller's record when one is given.
 */
#include "bufferfiles/ui/BufferEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "bufferfiles/ui/CellEditControl.h"
#include "bufferfiles/ui/EditorDialogs.h"
#include "foundation/ui/FieldExchange.h"
#include "foundation/ui/HelpWindow.h"

namespace {

constexpr int PageRows = CMemEditData::PageSize / CMemEditData::LineBytes;

// Returns -1 for anything but a hex digit. Both cases are accepted whatever radix is shown, so a
// caller working in decimal must refuse A to F itself.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Page starts and ranges are 32-bit signed values, so a larger buffer is handled only up to
// 0x7FFFFFFF bytes.
std::int32_t ClampSize(std::size_t size) {
    return static_cast<std::int32_t>(std::min<std::size_t>(size, 0x7FFFFFFF));
}

}  // namespace

// Pads to nine digits in either radix: 26 gives "000000026" or "00000001A". AddressChar replaces a
// digit by its column in this text, so the padding must stay.
std::string AddressDigitsText(std::int64_t address, int radix) {
    char text[32];
    if (radix == 10) {
        std::snprintf(text, sizeof text, "%09lld", static_cast<long long>(address));
    } else {
        std::snprintf(text, sizeof text, "%09llX", static_cast<unsigned long long>(address));
    }
    return text;
}

// The widths fit the largest 32-bit sum, 4294967295 or FFFFFFFF, so the caption keeps its length.
std::string ChecksumCaption(std::uint32_t checksum, int radix) {
    char text[40];
    if (radix == 10) {
        // A sum of more than 2^31 stays a positive number.
        std::snprintf(text, sizeof text, "ChkSum-D (%010u)", static_cast<unsigned>(checksum));
    } else {
        std::snprintf(text, sizeof text, "ChkSum-H (%08X)", static_cast<unsigned>(checksum));
    }
    return text;
}

// The checks run in field order and stop at the first refusal, whose message is left in dx for the
// caller to show. The values are worked on in locals, so range changes only when both fields have
// passed. An entry of FFFFFFFF becomes -1 in the signed check and falls below the lower limit of
// 0.
bool ExchangeChecksumRange(DataExchange& dx, ChecksumRangeFields& fields, BufferSelection& range, std::int32_t size,
                           int radix) {
    std::uint32_t from = static_cast<std::uint32_t>(range.start);
    std::uint32_t to = static_cast<std::uint32_t>(range.end);
    if (!DDX_RadixValue(dx, fields.from, from, radix) ||
        !DDV_HexRange(dx, static_cast<std::int32_t>(from), 0, size - 1) || !DDX_RadixValue(dx, fields.to, to, radix) ||
        !DDV_HexRange(dx, static_cast<std::int32_t>(to), 0, size - 1)) {
        return false;
    }
    range.start = static_cast<std::int32_t>(from);
    range.end = static_cast<std::int32_t>(to);
    return true;
}

// --- the page cache ------------------------------------------------------------------------------

CMemEditData::CMemEditData(std::int32_t* pageStart, TBuffer& buffer, std::uint8_t blank)
    : pageStart_(pageStart != nullptr ? pageStart : &ownPageStart_), buffer_(&buffer), size_(ClampSize(buffer.Size())) {
    // Fill and swap start out covering the whole buffer, with its last byte included. Any non-zero
    // blank selects 0xFF as the fill value, otherwise it is 0.
    fillRecord = {0, size_ - 1, static_cast<std::uint8_t>(blank != 0 ? 0xFF : 0)};
    copyRecord = {0, 0, 0};
    swapRecord = {0, size_ - 1, 1};
    // A start kept from an earlier run on a larger buffer opens at the top.
    std::int32_t start = *pageStart_;
    // In an empty buffer no start is valid, so it becomes 0 and the LoadPage below returns without
    // reading.
    if (start < 0 || start >= size_) {
        start = 0;
        *pageStart_ = 0;
    }
    searchRecord.direction = 1;
    searchRecord.position = start;
    LoadPage(start);
}

// Pending edits are written however the dialog was closed, so Cancel does not discard them. The
// buffer must therefore outlive this object.
CMemEditData::~CMemEditData() {
    Flush();
}

// Every page change goes through here, and callers rely on its limits: a negative address becomes
// 0, and an address at or past the end is ignored, leaving page and edits as they were. The
// address need not be a multiple of the line or page length.
void CMemEditData::LoadPage(BufferAddress address) {
    if (address < 0) {
        address = 0;
    }
    if (address >= size_) {
        return;
    }
    // Must come before the page start changes, because Flush writes the old page to the address
    // held there.
    Flush();
    *pageStart_ = static_cast<std::int32_t>(address);
    page_.fill(0);
    valid_ = static_cast<int>(buffer_->Read(page_.data(), address, PageSize));
    // This copy is what Undo restores and what ByteChanged compares with, so both reach back only
    // to the last load or flush.
    undo_ = page_;
    dirty_ = false;
}

// Only the valid_ bytes that were read are written, so the zeros that fill up a page past the end
// never get into the buffer. Renewing undo_ makes the written state the new base: nothing is
// marked as changed any more and Undo has nothing to take back.
void CMemEditData::Flush() {
    if (dirty_) {
        buffer_->Write(page_.data(), *pageStart_, static_cast<std::size_t>(valid_));
        undo_ = page_;
        dirty_ = false;
    }
}

void CMemEditData::Undo() {
    if (dirty_) {
        page_ = undo_;
        dirty_ = false;
    }
}

// Puts the line that starts at size_ & ~0xF in the last row. With 16-byte lines and a 256-byte
// page, a size of 0x1234 gives 0x1230 - 0x100 + 0x10 = 0x1140. A buffer smaller than a page can
// give a negative result, which LoadPage turns into 0.
std::int32_t CMemEditData::LastPageStart() const {
    return (size_ & ~0xF) - PageSize + LineBytes;
}

void CMemEditData::SetCursor(int cursor) {
    // The limit is the page, not valid_: the cursor may stand on a blank cell past the end, where
    // typing changes nothing.
    cursor_ = std::clamp(cursor, 0, PageSize - 1);
}

bool CMemEditData::ByteChanged(int offset) const {
    return page_[static_cast<std::size_t>(offset)] != undo_[static_cast<std::size_t>(offset)];
}

// Inside the page only the cursor moves. Beyond its first or last row the cursor stays on that
// edge row, in the same column, and the page scrolls instead: one line up from row 0 gives row -1,
// so the page start goes back by LineBytes. The sums use BufferAddress so that they do not
// overflow near the top of the 32-bit range.
void CMemEditData::MoveLines(int lines) {
    const int row = cursor_ / LineBytes + lines;
    const int column = cursor_ % LineBytes;
    if (row < 0) {
        cursor_ = column;
        LoadPage(static_cast<BufferAddress>(PageStart()) + static_cast<BufferAddress>(lines) * LineBytes);
    } else if (row >= PageRows) {
        cursor_ = (PageRows - 1) * LineBytes + column;
        LoadPage(static_cast<BufferAddress>(PageStart()) + static_cast<BufferAddress>(lines) * LineBytes);
    } else {
        cursor_ = row * LineBytes + column;
    }
}

void CMemEditData::AddressKey(EditKey key, int repeat, bool ctrl) {
    // A repeat count of 0 or less still counts as one key press.
    const int n = std::max(1, repeat);
    switch (key) {
        case EditKey::Left:
        case EditKey::Backspace:
            addressColumn_ = std::max(0, addressColumn_ - n);
            break;
        case EditKey::Home:
            addressColumn_ = 0;
            break;
        case EditKey::End:
            addressColumn_ = AddressDigits - 1;
            break;
        case EditKey::Right:
            addressColumn_ = std::min(AddressDigits - 1, addressColumn_ + n);
            break;
        case EditKey::Up:
            MoveLines(-n);
            break;
        case EditKey::Down:
            MoveLines(n);
            break;
        case EditKey::PageUp:
            // Going up too far ends at address 0, while going down past the end leaves the page
            // where it is; both follow from LoadPage. With Ctrl the repeat count has no effect.
            LoadPage(ctrl ? 0 : static_cast<BufferAddress>(PageStart()) - static_cast<BufferAddress>(n) * PageSize);
            break;
        case EditKey::PageDown:
            LoadPage(ctrl ? LastPageStart()
                          : static_cast<BufferAddress>(PageStart()) + static_cast<BufferAddress>(n) * PageSize);
            break;
    }
}

void CMemEditData::AddressClick(int column, int row) {
    addressColumn_ = std::clamp(column, 0, AddressDigits - 1);
    row = std::clamp(row, 0, PageRows - 1);
    // Adding the row difference keeps the byte column: from row 2 to row 4 the cursor moves by
    // exactly two lines.
    cursor_ += (row - cursor_ / LineBytes) * LineBytes;
}

// Overtypes one digit in the address of the cursor's row and loads the page so that the new
// address stands in that same row. With 16-byte lines, page start 0x100 and row 2, the text is
// "000000120"; a 3 typed in column 6 makes it 0x320, and taking off the row's 0x20 gives page
// start 0x300. An address past the end leaves the page alone, but the column still advances.
bool CMemEditData::AddressChar(char character) {
    const int digit = HexDigitValue(character);
    // Refuses A to F while addresses are shown in decimal.
    if (digit < 0 || digit >= radix_) {
        return false;
    }
    const int row = cursor_ / LineBytes;
    std::string text = AddressDigitsText(static_cast<BufferAddress>(PageStart()) + row * LineBytes, radix_);
    text[static_cast<std::size_t>(addressColumn_)] =
        static_cast<char>(character >= 'a' && character <= 'f' ? character - 'a' + 'A' : character);
    BufferAddress address = 0;
    for (char c : text) {
        address = address * radix_ + HexDigitValue(c);
    }
    addressColumn_ = std::min(AddressDigits - 1, addressColumn_ + 1);
    LoadPage(address - static_cast<BufferAddress>(row) * LineBytes);
    return true;
}

// Right and Left take two steps per byte, one for each nibble, and move cursor_ only when they
// leave the byte. The other keys go to TextKey, which leaves highNibble_ unchanged.
void CMemEditData::HexKey(EditKey key, bool ctrl) {
    const BufferAddress start = PageStart();
    switch (key) {
        case EditKey::Right:
            if (highNibble_) {
                highNibble_ = false;
            } else if (cursor_ < PageSize - 1) {
                highNibble_ = true;
                ++cursor_;
            } else if (start + LineBytes < size_) {
                // The bound is tested before the cursor moves, because LoadPage would silently
                // ignore a start past the end and the cursor would jump back to the start of the
                // line with nothing scrolled.
                highNibble_ = true;
                cursor_ = PageSize - LineBytes;
                LoadPage(start + LineBytes);
            }
            break;
        case EditKey::Left:
        case EditKey::Backspace:
            if (!highNibble_) {
                highNibble_ = true;
            } else if (cursor_ > 0) {
                highNibble_ = false;
                --cursor_;
            } else if (start > 0) {
                highNibble_ = false;
                cursor_ = LineBytes - 1;
                LoadPage(start - LineBytes);
            }
            break;
        default:
            TextKey(key, ctrl);
            break;
    }
}

// Each byte takes three cells: high digit, low digit and separator. Column 5 is the separator
// after byte 1 and selects its low nibble, column 6 is the high nibble of byte 2. The upper limit
// is the low digit of the last byte.
void CMemEditData::HexClick(int column, int row) {
    column = std::clamp(column, 0, 3 * LineBytes - 2);
    row = std::clamp(row, 0, PageRows - 1);
    cursor_ = column / 3 + LineBytes * row;
    highNibble_ = column % 3 == 0;
}

// Replaces one nibble and steps on, so two digits fill a byte: A and then 5 typed over 0x3C give
// 0xAC and 0xA5. Digits are taken as hex even when addresses are shown in decimal.
bool CMemEditData::HexChar(char character) {
    const int digit = HexDigitValue(character);
    if (digit < 0) {
        return false;
    }
    // Bytes beyond the end of the buffer are shown blank and take no edits.
    if (cursor_ < valid_) {
        auto& byte = page_[static_cast<std::size_t>(cursor_)];
        byte = highNibble_ ? static_cast<std::uint8_t>((digit << 4) | (byte & 0x0F))
                           : static_cast<std::uint8_t>((byte & 0xF0) | digit);
        // Must be set before the step to the right, which may load another page: LoadPage saves
        // the old one only when it is marked dirty.
        dirty_ = true;
    }
    HexKey(EditKey::Right, false);
    return true;
}

// Moves by whole bytes and also serves the hex pane for every key but Left, Right and Backspace.
// Stepping off either end of the page scrolls by one line and puts the cursor at the near end of
// the line that came into view.
void CMemEditData::TextKey(EditKey key, bool ctrl) {
    const BufferAddress start = PageStart();
    const int lineStart = cursor_ - cursor_ % LineBytes;
    switch (key) {
        case EditKey::Right:
            if (cursor_ < PageSize - 1) {
                ++cursor_;
            } else if (start + LineBytes < size_) {
                cursor_ = PageSize - LineBytes;
                LoadPage(start + LineBytes);
            }
            break;
        case EditKey::Left:
        case EditKey::Backspace:
            if (cursor_ > 0) {
                --cursor_;
            } else if (start > 0) {
                cursor_ = LineBytes - 1;
                LoadPage(start - LineBytes);
            }
            break;
        case EditKey::Up:
            MoveLines(-1);
            break;
        case EditKey::Down:
            MoveLines(1);
            break;
        case EditKey::Home:
            cursor_ = lineStart;
            break;
        case EditKey::End:
            cursor_ = lineStart + LineBytes - 1;
            break;
        case EditKey::PageUp:
            // A result below 0 is left to LoadPage, which shows the first page.
            LoadPage(ctrl ? 0 : start - PageSize);
            break;
        case EditKey::PageDown:
            LoadPage(ctrl ? LastPageStart() : start + PageSize);
            break;
    }
}

void CMemEditData::TextClick(int column, int row) {
    cursor_ = std::clamp(column, 0, LineBytes - 1) + LineBytes * std::clamp(row, 0, PageRows - 1);
}

// Stores the character code itself as the byte, so U+00E9 becomes 0xE9. Control characters and
// codes above 0xFF do not fit and are reported as not handled. As in HexChar, the cursor advances
// even where no byte can be changed.
bool CMemEditData::TextChar(std::uint32_t character) {
    if (character < 32 || character > 0xFF) {
        return false;
    }
    if (cursor_ < valid_) {
        page_[static_cast<std::size_t>(cursor_)] = static_cast<std::uint8_t>(character);
        dirty_ = true;
    }
    TextKey(EditKey::Right, false);
    return true;
}

std::string CMemEditData::AddressText(int row) const {
    const BufferAddress address = static_cast<BufferAddress>(PageStart()) + row * LineBytes;
    if (address >= size_) {
        // Blanks of full width keep rows past the end of the buffer the same length as the others.
        return std::string(AddressDigits, ' ');
    }
    return AddressDigitsText(address, radix_);
}

std::string CMemEditData::CurrentAddressText() const {
    return AddressDigitsText(static_cast<BufferAddress>(PageStart()) + cursor_, radix_);
}

// The text always has 3 * LineBytes - 1 characters, with blanks for bytes past the end, because
// OnCellPaint cuts it into pieces by position. A hyphen follows the eighth byte when that byte
// exists.
std::string CMemEditData::HexLineText(int row) const {
    std::string text;
    for (int i = 0; i < LineBytes; ++i) {
        const int offset = row * LineBytes + i;
        if (offset < valid_) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", page_[static_cast<std::size_t>(offset)]);
            text += digits;
        } else {
            text += "  ";
        }
        if (i < LineBytes - 1) {
            text += i == 7 && offset < valid_ ? '-' : ' ';
        }
    }
    return text;
}

std::string CMemEditData::TextLineText(int row) const {
    std::string text;
    for (int i = 0; i < LineBytes; ++i) {
        const int offset = row * LineBytes + i;
        // A zero byte and a byte past the end both appear as a space, so the text pane cannot tell
        // them apart.
        const std::uint8_t byte = offset < valid_ ? page_[static_cast<std::size_t>(offset)] : 0;
        text += byte == 0 ? ' ' : static_cast<char>(byte);
    }
    return text;
}

// The order matters: Flush puts typed bytes into the buffer before the operation sees it and
// clears dirty_. Otherwise the LoadPage that fetches the result would first write the old page
// over it. Since that load also renews undo_, Undo cannot take the operation back. Copy and swap
// follow the same order.
void CMemEditData::ApplyFill() {
    Flush();
    buffer_->Fill(fillRecord);
    LoadPage(PageStart());
}

void CMemEditData::ApplyCopy() {
    Flush();
    buffer_->CopyBlock(copyRecord);
    LoadPage(PageStart());
}

void CMemEditData::ApplySwap() {
    Flush();
    buffer_->ReverseGroups(swapRecord);
    LoadPage(PageStart());
}

// Searches from the cursor in the direction of the stored settings, then picks a page and cursor
// that show the whole match. It works on a copy, so a failed search leaves searchRecord, page and
// cursor unchanged. The match limits are offsets in the page, with the end not included.
bool CMemEditData::SearchNext() {
    Flush();
    BufferSearch search = searchRecord;
    search.position = PageStart() + cursor_;
    if (buffer_->Search(search) == 0 || search.position > size_) {
        return false;
    }
    searchRecord.position = search.position;
    const int length = search.length;
    const std::int32_t p = search.position;
    int cursor = 0;
    if (search.direction != 0) {
        // p is just past the match; shift the page so the whole match shows.
        cursor = p % PageSize;
        if (cursor < length) {
            // The match would begin before the page, so the cursor moves down to the next full
            // line above the match length. With a 256-byte page and 16-byte lines, p = 0x102 and
            // length 4 give cursor 2, which becomes 16: the page starts at 0xF2 and the match
            // fills offsets 12 to 15.
            cursor = length - length % LineBytes + LineBytes;
        }
        matchStart_ = cursor - length;
        matchEnd_ = cursor;
    } else if (p < 0) {
        // A match at address 0 has no byte before it: the cursor goes on it.
        cursor = 0;
        matchStart_ = 0;
        matchEnd_ = length;
    } else {
        // p is just before the match.
        cursor = p % PageSize;
        if (cursor + length + 1 > PageSize) {
            // The match would run off the page, so the cursor moves up by whole lines. With the
            // same sizes, p = 0xFE and length 4 give 4 + 254 - 4 - 16 = 238: the page starts at
            // 0x10 and the match fills offsets 239 to 242.
            cursor = length % LineBytes + cursor - length - LineBytes;
        }
        matchStart_ = cursor + 1;
        matchEnd_ = cursor + length + 1;
    }
    // Taking the cursor off p puts address p on the cursor's cell. Where the cursor was not
    // shifted, the page start is a multiple of PageSize.
    LoadPage(static_cast<BufferAddress>(std::max(p, 0)) - cursor);
    cursor_ = cursor;
    showMatch_ = true;
    return true;
}

bool CMemEditData::TakeShowMatch() {
    const bool show = showMatch_;
    showMatch_ = false;
    return show;
}

// --- the panes -----------------------------------------------------------------------------------

class CMemEditPane : public CEditRect {
public:
    // The kind decides a pane's size, which methods of CMemEditData its input goes to and what it
    // paints. The panes share one data object and keep no cursor of their own, so a move in one
    // shows in the others once they are repainted.
    enum class Kind { Address, Hex, Text, Current };

    CMemEditPane(Kind kind, CMemEditData& data, QWidget* parent)
        : CEditRect(Columns(kind), kind == Kind::Current ? 1 : PageRows, parent), kind_(kind), data_(&data) {
        if (kind == Kind::Current) {
            setFocusPolicy(Qt::NoFocus);
        }
    }

    // Good for one paint: the dialog sets it after a search hit and OnCellPaint clears it, so the
    // next repaint removes the green marking.
    bool showMatch = false;

protected:
    // Static because the constructor needs it for the base class, before kind_ is set. The hex
    // width leaves out the separator after the last byte.
    static int Columns(Kind kind) {
        switch (kind) {
            case Kind::Address:
                return CMemEditData::AddressDigits;
            case Kind::Hex:
                return 3 * CMemEditData::LineBytes - 1;
            case Kind::Text:
                return CMemEditData::LineBytes;
            case Kind::Current:
                return CMemEditData::AddressDigits;
        }
        return 1;
    }

    static bool ToEditKey(int key, EditKey& out) {
        switch (key) {
            case Qt::Key_Left:
                out = EditKey::Left;
                return true;
            case Qt::Key_Right:
                out = EditKey::Right;
                return true;
            case Qt::Key_Up:
                out = EditKey::Up;
                return true;
            case Qt::Key_Down:
                out = EditKey::Down;
                return true;
            case Qt::Key_Home:
                out = EditKey::Home;
                return true;
            case Qt::Key_End:
                out = EditKey::End;
                return true;
            case Qt::Key_PageUp:
                out = EditKey::PageUp;
                return true;
            case Qt::Key_PageDown:
                out = EditKey::PageDown;
                return true;
            case Qt::Key_Backspace:
                out = EditKey::Backspace;
                return true;
            default:
                return false;
        }
    }

    bool OnCellKeyDown(int key, int repeat, Qt::KeyboardModifiers modifiers) override {
        EditKey editKey{};
        if (kind_ == Kind::Current || !ToEditKey(key, editKey)) {
            return false;
        }
        const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
        // Only the address pane uses the repeat count; the hex and text panes take one step per
        // call.
        if (kind_ == Kind::Address) {
            data_->AddressKey(editKey, repeat, ctrl);
        } else if (kind_ == Kind::Hex) {
            data_->HexKey(editKey, ctrl);
        } else {
            data_->TextKey(editKey, ctrl);
        }
        return true;
    }

    bool OnCellChar(char32_t character, int) override {
        bool handled = false;
        // The limit comes before the narrowing to char: U+0141 would otherwise be cut to 0x41 and
        // be taken for the digit A.
        if (kind_ == Kind::Address && character < 128) {
            handled = data_->AddressChar(static_cast<char>(character));
        } else if (kind_ == Kind::Hex && character < 128) {
            handled = data_->HexChar(static_cast<char>(character));
        } else if (kind_ == Kind::Text) {
            handled = data_->TextChar(static_cast<std::uint32_t>(character));
        }
        // The dialog answers this signal with Redraw, so the other panes and the scroll bar follow
        // the edit.
        if (handled) {
            emit CellsChanged();
        }
        return handled;
    }

    void OnCellClick(Qt::KeyboardModifiers, QPoint point) override {
        const int column = ColumnAt(point);
        const int row = RowAt(point);
        if (kind_ == Kind::Address) {
            data_->AddressClick(column, row);
        } else if (kind_ == Kind::Hex) {
            data_->HexClick(column, row);
        } else if (kind_ == Kind::Text) {
            data_->TextClick(column, row);
        } else {
            return;
        }
        emit CellsChanged();
    }

    void OnCellPaint(QPainter& painter) override {
        const QColor grey(192, 192, 192);
        const QColor black(Qt::black);
        const QColor yellow(255, 255, 0);
        const QColor green(0, 255, 0);
        const int cursor = data_->Cursor();
        if (kind_ == Kind::Current) {
            DrawCells(painter, 0, 0, QString::fromStdString(data_->CurrentAddressText()), yellow, grey, true);
            return;
        }
        const bool match = showMatch;
        showMatch = false;
        for (int row = 0; row < PageRows; ++row) {
            // Only the pane with the focus marks the cursor line, and while a match is shown the
            // marking is left out so that the green cells stand out.
            const bool cursorLine = hasFocus() && row == cursor / CMemEditData::LineBytes;
            const QColor foreground = cursorLine && !match ? yellow : black;
            const QColor background = cursorLine && !match ? black : grey;
            if (kind_ == Kind::Address) {
                DrawCells(painter, 0, row, QString::fromStdString(data_->AddressText(row)), foreground, background,
                          false);
                continue;
            }
            const std::string line = kind_ == Kind::Hex ? data_->HexLineText(row) : data_->TextLineText(row);
            const int width = kind_ == Kind::Hex ? 3 : 1;
            for (int i = 0; i < CMemEditData::LineBytes; ++i) {
                const int offset = row * CMemEditData::LineBytes + i;
                const bool inMatch = match && offset >= data_->MatchStart() && offset < data_->MatchEnd();
                const bool changed = data_->ByteChanged(offset);
                // Bytes that differ from the undo copy are white, but inside a match black on
                // green takes precedence.
                const QColor fg = changed ? QColor(Qt::white) : foreground;
                const QColor bg = inMatch ? green : background;
                // The separator is painted with the byte before it; the last byte has none, so its
                // piece is two characters long.
                const int cells = kind_ == Kind::Hex && i == CMemEditData::LineBytes - 1 ? 2 : width;
                const std::string piece =
                    line.substr(static_cast<std::size_t>(i * width), static_cast<std::size_t>(cells));
                DrawCells(painter, i * width, row,
                          QString::fromLatin1(piece.data(), static_cast<qsizetype>(piece.size())), inMatch ? black : fg,
                          bg, changed);
            }
        }
        const int row = cursor / CMemEditData::LineBytes;
        const int column = cursor % CMemEditData::LineBytes;
        if (kind_ == Kind::Address) {
            SetCaretCell(data_->AddressColumn(), row);
        } else if (kind_ == Kind::Hex) {
            // The reverse of HexClick: the low nibble of byte 5 is cell 16, and 16 / 3 = 5 with
            // remainder 1 leads back to it.
            SetCaretCell(3 * column + (data_->HighNibble() ? 0 : 1), row);
        } else {
            SetCaretCell(column, row);
        }
    }

private:
    Kind kind_;
    CMemEditData* data_;
};

// --- the dialog ----------------------------------------------------------------------------------

CMemEditDialog::CMemEditDialog(std::int32_t* pageStart, TBuffer& buffer, std::uint8_t blank,
                               BufferSelection* checksumRange, QWidget* parent)
    : QDialog(parent), data_(pageStart, buffer, blank), range_(checksumRange != nullptr ? checksumRange : &ownRange_) {
    setWindowTitle(QStringLiteral("Buffer Edit"));
    SetHelpSection(this, "editor");
    addressPane_ = new CMemEditPane(CMemEditPane::Kind::Address, data_, this);
    hexPane_ = new CMemEditPane(CMemEditPane::Kind::Hex, data_, this);
    textPane_ = new CMemEditPane(CMemEditPane::Kind::Text, data_, this);
    currentPane_ = new CMemEditPane(CMemEditPane::Kind::Current, data_, this);
    // The current-address pane is left out because it takes no input and never emits the signal.
    for (CMemEditPane* pane : {addressPane_, hexPane_, textPane_}) {
        connect(pane, &CEditRect::CellsChanged, this, &CMemEditDialog::Redraw);
    }
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    // The bar counts byte addresses, so its value is the page start itself.
    scrollBar_->setRange(0, std::max(0, data_.Size() - 1));
    scrollBar_->setPageStep(CMemEditData::PageSize);
    scrollBar_->setSingleStep(CMemEditData::LineBytes);
    connect(scrollBar_, &QScrollBar::actionTriggered, this, &CMemEditDialog::ScrollTo);

    addressLabel_ = new QLabel(QStringLiteral("Address-H"), this);
    currentLabel_ = new QLabel(QStringLiteral("CurAddr-H"), this);
    fromEdit_ = new QLineEdit(this);
    toEdit_ = new QLineEdit(this);
    checksumBox_ = new QGroupBox(this);
    syncBox_ = new QCheckBox(QStringLiteral("Sync. the system panel"), this);
    // Bit 0x2 of the flags says whether the box can be used, bit 0x1 whether it is checked.
    syncBox_->setEnabled((range_->flags & 0x2) != 0);
    auto* rangeLayout = new QHBoxLayout(checksumBox_);
    rangeLayout->addWidget(new QLabel(QStringLiteral("From"), this));
    rangeLayout->addWidget(fromEdit_);
    rangeLayout->addWidget(new QLabel(QStringLiteral("To"), this));
    rangeLayout->addWidget(toEdit_);
    rangeLayout->addWidget(syncBox_);
    connect(fromEdit_, &QLineEdit::editingFinished, this, &CMemEditDialog::OnChecksum);
    connect(toEdit_, &QLineEdit::editingFinished, this, &CMemEditDialog::OnChecksum);

    auto* grid = new QGridLayout;
    grid->addWidget(addressLabel_, 0, 0);
    grid->addWidget(addressPane_, 1, 0);
    grid->addWidget(hexPane_, 1, 1);
    grid->addWidget(textPane_, 1, 2);
    grid->addWidget(scrollBar_, 1, 3);
    grid->addWidget(currentLabel_, 2, 0);
    grid->addWidget(currentPane_, 2, 1);

    auto* buttons = new QVBoxLayout;
    const std::pair<const char*, void (CMemEditDialog::*)()> commands[] = {
        {"&Radix", &CMemEditDialog::OnRadix}, {"&Fill", &CMemEditDialog::OnFill},
        {"&Copy", &CMemEditDialog::OnCopy},   {"&Search", &CMemEditDialog::OnSearch},
        {"&Next", &CMemEditDialog::OnNext},   {"S&wap", &CMemEditDialog::OnSwap},
        {"&Undo", &CMemEditDialog::OnUndo},   {"&ChkSum", &CMemEditDialog::OnChecksum},
        {"&OK", &CMemEditDialog::accept},
    };
    for (const auto& [text, slot] : commands) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        // In a dialog, an auto-default button would be pressed by Enter, also when Enter only ends
        // the input in From or To.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
    }
    buttons->addStretch();

    auto* left = new QVBoxLayout;
    left->addLayout(grid);
    left->addWidget(checksumBox_);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(buttons);

    syncBox_->setChecked((range_->flags & 0x1) != 0);
    // A range kept from a larger buffer would keep the dialog from closing.
    const std::int32_t last = std::max(0, data_.Size() - 1);
    range_->start = std::clamp(range_->start, 0, last);
    range_->end = std::clamp(range_->end, 0, last);
    // The fields must be filled first, because OnChecksum reads the range back from them.
    Exchange(false);
    OnChecksum();
    Redraw();
}

CMemEditDialog::~CMemEditDialog() = default;

QString CMemEditDialog::ChecksumText() const {
    return checksumBox_->title();
}

QString CMemEditDialog::AddressLabel() const {
    return addressLabel_->text();
}

// With save true the fields are read into range_; with save false range_ and checksum_ are shown
// in the current radix. A refused entry opens a message box and leaves range_ unchanged, so
// callers must stop on false.
bool CMemEditDialog::Exchange(bool save) {
    DataExchange dx(save);
    ChecksumRangeFields fields{fromEdit_->text().toStdString(), toEdit_->text().toStdString()};
    if (!ExchangeChecksumRange(dx, fields, *range_, data_.Size(), data_.Radix())) {
        ShowExchangeBox(this, dx.box, QString::fromStdString(dx.message));
        return false;
    }
    if (!save) {
        fromEdit_->setText(QString::fromStdString(fields.from));
        toEdit_->setText(QString::fromStdString(fields.to));
        checksumBox_->setTitle(QString::fromStdString(ChecksumCaption(checksum_, data_.Radix())));
    }
    return true;
}

// Sums the range given in the fields. Typed bytes are flushed first so that they count, which also
// ends the chance to undo them. The hex and text panes are repainted because their changed marks
// go with the flush.
void CMemEditDialog::OnChecksum() {
    data_.Flush();
    // An empty buffer has no range to check or sum.
    if (data_.Size() <= 0 || !Exchange(true)) {
        return;
    }
    const std::int32_t last = data_.Size() - 1;
    checksum_ = data_.Buffer().Checksum(std::min(range_->start, last), std::min(range_->end, last));
    Exchange(false);
    hexPane_->update();
    textPane_->update();
}

void CMemEditDialog::OnRadix() {
    // The fields are still in the old radix and must be read before it changes: "100" in hex is
    // 256 and would otherwise be read as decimal 100. A refused entry leaves the radix as it is.
    if (data_.Size() > 0 && !Exchange(true)) {
        return;
    }
    data_.ToggleRadix();
    const bool hex = data_.Radix() == 16;
    addressLabel_->setText(hex ? QStringLiteral("Address-H") : QStringLiteral("Address-D"));
    currentLabel_->setText(hex ? QStringLiteral("CurAddr-H") : QStringLiteral("CurAddr-D"));
    Exchange(false);
    OnChecksum();
    Redraw();
}

void CMemEditDialog::OnFill() {
    CMemEditOperationDialog dialog(CMemEditOperationDialog::Kind::Fill, data_.Size(), data_.Radix(), this);
    dialog.SetFill(data_.fillRecord);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The settings are kept only after OK, so the dialog next opens with the last values used and
    // Cancel changes nothing. OnChecksum follows because the fill may have changed bytes in the
    // range.
    data_.fillRecord = dialog.Fill();
    data_.ApplyFill();
    OnChecksum();
    Redraw();
}

void CMemEditDialog::OnCopy() {
    CMemEditOperationDialog dialog(CMemEditOperationDialog::Kind::Copy, data_.Size(), data_.Radix(), this);
    dialog.SetRange(data_.copyRecord);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    data_.copyRecord = dialog.Range();
    data_.ApplyCopy();
    OnChecksum();
    Redraw();
}

void CMemEditDialog::OnSwap() {
    CMemEditOperationDialog dialog(CMemEditOperationDialog::Kind::Swap, data_.Size(), data_.Radix(), this);
    dialog.SetRange(data_.swapRecord);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    data_.swapRecord = dialog.Range();
    data_.ApplySwap();
    OnChecksum();
    Redraw();
}

void CMemEditDialog::OnSearch() {
    // The dialog gets a copy, so Cancel leaves the settings that Next uses as they were. The
    // copy's position does not matter, since SearchNext starts from the cursor.
    BufferSearch record = data_.searchRecord;
    CMemEditSrh dialog(record, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    record.direction = dialog.Direction();
    data_.searchRecord = record;
    OnNext();
}

void CMemEditDialog::OnNext() {
    if (!data_.SearchNext()) {
        QMessageBox::information(this, QApplication::applicationName(), QStringLiteral("Search pattern not found !"));
        return;
    }
    // Clears the flag in the data, as the marking is handed on to the panes. Each pane has its own
    // flag because each clears it in its own paint.
    data_.TakeShowMatch();
    hexPane_->showMatch = true;
    textPane_->showMatch = true;
    Redraw();
}

void CMemEditDialog::OnUndo() {
    // Must come before OnChecksum, whose flush would write the edits and leave nothing to undo.
    data_.Undo();
    OnChecksum();
    Redraw();
}

void CMemEditDialog::accept() {
    // A refused range keeps the dialog open. An empty buffer skips the check, because no address
    // could pass it.
    if (data_.Size() > 0 && !Exchange(true)) {
        return;
    }
    // Only bit 0x1 takes the state of the box; the other flags go back to the caller unchanged.
    range_->flags = (range_->flags & ~0x1u) | (syncBox_->isChecked() ? 0x1u : 0u);
    QDialog::accept();
}

void CMemEditDialog::Redraw() {
    addressPane_->update();
    hexPane_->update();
    textPane_->update();
    currentPane_->update();
    // Moving the slider position triggers a slider action in Qt; without the blocker that would
    // lead into ScrollTo and from there back here.
    const QSignalBlocker block(scrollBar_);
    scrollBar_->setSliderPosition(data_.PageStart());
    scrollBar_->setValue(data_.PageStart());
}

// Moves the page by the action, not by the bar's value. Redraw then sets the bar to the page
// really loaded, so it returns to its place when LoadPage limited or ignored the move.
void CMemEditDialog::ScrollTo(int action) {
    const BufferAddress start = data_.PageStart();
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            data_.LoadPage(start - CMemEditData::LineBytes);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            data_.LoadPage(start + CMemEditData::LineBytes);
            break;
        case QAbstractSlider::SliderPageStepSub:
            data_.LoadPage(start - CMemEditData::PageSize);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            data_.LoadPage(start + CMemEditData::PageSize);
            break;
        case QAbstractSlider::SliderMove:
            // Keeps the page's offset within a 16-byte line while dragging: start 0x125 and slider
            // position 0x348 give 0x340 | 0x5 = 0x345.
            data_.LoadPage((scrollBar_->sliderPosition() & ~0xF) | (start & 0xF));
            break;
        default:
            return;
    }
    Redraw();
}

// --- the runner ----------------------------------------------------------------------------------

void QtBufferEditorRunner::RunEditor(std::int32_t* pageStart, TBuffer& buffer, std::uint8_t blank,
                                     BufferSelection* checksumRange) {
    // The dialog goes out of scope on return, and its data flushes then, so the caller finds all
    // edits in the buffer.
    CMemEditDialog dialog(pageStart, buffer, blank, checksumRange, parent_);
    Exec(dialog);
}

void QtBufferEditorRunner::Exec(CMemEditDialog& dialog) {
    dialog.exec();
}

void InstallBufferEditorRunner(QWidget* mainWindow) {
    // Static, so the registered pointer stays valid after this function returns; a second call
    // only changes the parent.
    static QtBufferEditorRunner runner;
    runner.SetParent(mainWindow);
    shell::SetBufferEditorRunner(&runner);
}
