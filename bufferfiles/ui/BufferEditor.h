#pragma once
// The buffer editor: the operator views and changes a TBuffer one page of 256
// bytes at a time, as addresses, hexadecimal bytes and text. The editor works
// on a cached copy of the page and writes it back when it leaves the page, so
// leaving the dialog in any way keeps the edits.
//
// CMemEditData holds everything the editor does to the buffer and to its
// cursor; the dialog and its panes only translate keys and clicks into it and
// draw it, so the editing rules run without any window.

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "foundation/FieldExchange.h"
#include "foundation/ShellInterfaces.h"
#include "foundation/TBuffer.h"

class QLabel;
class QLineEdit;
class QCheckBox;
class QGroupBox;
class QScrollBar;
class QPushButton;

// Movement keys of the editing panes.
enum class EditKey { Left, Right, Up, Down, Home, End, PageUp, PageDown, Backspace };

class CMemEditData {
public:
    static constexpr int PageSize = 256;
    static constexpr int LineBytes = 16;
    static constexpr int AddressDigits = 9;

    // pageStart: the caller's variable, kept between runs (own one when null).
    CMemEditData(std::int32_t* pageStart, TBuffer& buffer, std::uint8_t blank);
    ~CMemEditData();
    CMemEditData(const CMemEditData&) = delete;
    CMemEditData& operator=(const CMemEditData&) = delete;

    // --- the page cache ---
    // Below 0 loads 0; at or beyond the size nothing happens.
    void LoadPage(BufferAddress address);
    void Flush();
    void Undo();
    void ToggleRadix() { radix_ = radix_ == 16 ? 10 : 16; }

    TBuffer& Buffer() const { return *buffer_; }
    std::int32_t Size() const { return size_; }
    std::int32_t PageStart() const { return *pageStart_; }
    int ValidCount() const { return valid_; }
    bool Dirty() const { return dirty_; }
    int Radix() const { return radix_; }
    std::int32_t LastPageStart() const;
    int Cursor() const { return cursor_; }
    void SetCursor(int cursor);
    std::uint8_t PageByte(int offset) const { return page_[static_cast<std::size_t>(offset)]; }
    bool ByteChanged(int offset) const;

    // --- the panes ---
    // Address pane: caret column 0 to 8 on the cursor's line.
    int AddressColumn() const { return addressColumn_; }
    void AddressKey(EditKey key, int repeat, bool ctrl);
    void AddressClick(int column, int row);
    // Returns false for a character the pane does not take.
    bool AddressChar(char character);

    bool HighNibble() const { return highNibble_; }
    void HexKey(EditKey key, bool ctrl);
    void HexClick(int column, int row);
    bool HexChar(char character);

    void TextKey(EditKey key, bool ctrl);
    void TextClick(int column, int row);
    bool TextChar(std::uint32_t character);

    // Texts the panes show.
    std::string AddressText(int row) const;  // 9 blanks at and beyond the size
    std::string CurrentAddressText() const;
    std::string HexLineText(int row) const;
    std::string TextLineText(int row) const;

    // --- the operations ---
    BufferFill fillRecord;
    BufferRange copyRecord;
    BufferRange swapRecord;
    BufferSearch searchRecord;

    void ApplyFill();
    void ApplyCopy();
    void ApplySwap();
    // Search again from the cursor with the search record; false when the
    // pattern was not found (page and cursor stay).
    bool SearchNext();
    // The match of the last search, page offsets [start, end); shown once.
    int MatchStart() const { return matchStart_; }
    int MatchEnd() const { return matchEnd_; }
    bool TakeShowMatch();
    bool ShowMatchPending() const { return showMatch_; }

private:
    void MoveLines(int lines);

    std::int32_t ownPageStart_ = 0;
    std::int32_t* pageStart_;
    TBuffer* buffer_;
    std::int32_t size_;
    std::array<std::uint8_t, PageSize> page_{};
    std::array<std::uint8_t, PageSize> undo_{};
    int valid_ = 0;
    bool dirty_ = false;
    int radix_ = 16;
    int cursor_ = 0;
    int addressColumn_ = 0;
    bool highNibble_ = true;
    int matchStart_ = 0;
    int matchEnd_ = 0;
    bool showMatch_ = false;
};

// "ChkSum-H (...)" or "ChkSum-D (...)".
std::string ChecksumCaption(std::uint32_t checksum, int radix);
// An address in the radix, upper case, zero-padded to 9 digits.
std::string AddressDigitsText(std::int64_t address, int radix);

// The checksum range edits From and To in the editor's radix; each must lie in
// 0 to size - 1. Writes the range on success.
struct ChecksumRangeFields {
    std::string from;
    std::string to;
};
bool ExchangeChecksumRange(DataExchange& dx, ChecksumRangeFields& fields, BufferSelection& range, std::int32_t size,
                           int radix);

class CMemEditPane;

class CMemEditDialog : public QDialog {
    Q_OBJECT
public:
    CMemEditDialog(std::int32_t* pageStart, TBuffer& buffer, std::uint8_t blank, BufferSelection* checksumRange,
                   QWidget* parent = nullptr);
    ~CMemEditDialog() override;

    CMemEditData& Data() { return data_; }
    QString ChecksumText() const;
    QString AddressLabel() const;

    // The buttons' work; public so the shell's tests can press them.
    void OnRadix();
    void OnFill();
    void OnCopy();
    void OnSwap();
    void OnSearch();
    void OnNext();
    void OnUndo();
    void OnChecksum();
    void accept() override;
    void Redraw();

    QScrollBar* ScrollBar() const { return scrollBar_; }

private:
    bool Exchange(bool save);
    void ScrollTo(int action);

    CMemEditData data_;
    BufferSelection ownRange_{};
    BufferSelection* range_;
    std::uint32_t checksum_ = 0;
    CMemEditPane* addressPane_;
    CMemEditPane* hexPane_;
    CMemEditPane* textPane_;
    CMemEditPane* currentPane_;
    QScrollBar* scrollBar_;
    QLineEdit* fromEdit_;
    QLineEdit* toEdit_;
    QGroupBox* checksumBox_;
    QCheckBox* syncBox_;
    QLabel* addressLabel_;
    QLabel* currentLabel_;
};

// Runs the editor modally over the main window.
class QtBufferEditorRunner : public shell::BufferEditorRunner {
public:
    void RunEditor(std::int32_t* pageStart, TBuffer& buffer, std::uint8_t blank,
                   BufferSelection* checksumRange) override;
    void SetParent(QWidget* parent) { parent_ = parent; }

protected:
    // Shows the dialog and waits for it to close.
    virtual void Exec(CMemEditDialog& dialog);

private:
    QWidget* parent_ = nullptr;
};

// Registers one runner for the core services (parented to mainWindow).
void InstallBufferEditorRunner(QWidget* mainWindow);
