#pragma once
// The small dialogs of the buffer editor (fill, copy, word swap, search) and
// the buffer chooser of the groups that own a second buffer.
//
// The field checks and the pattern editing are plain functions and classes,
// so the dialogs' rules run without any window.

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "bufferfiles/ui/CellEditControl.h"
#include "foundation/FieldExchange.h"
#include "foundation/TBuffer.h"
#include "runtime/BufferChoiceDialog.h"

class QLineEdit;
class QRadioButton;

// The three edit fields of an operation dialog, in dialog order.
struct OperationFields {
    std::array<std::string, 3> text;
};

// Address and value fields in the editor's radix. Loading fills the texts
// from the record; saving checks each field in order (the first failure is
// the one reported) and writes the record only when all three are good.
bool ExchangeFill(DataExchange& dx, OperationFields& fields, BufferFill& record, std::int32_t size, int radix);
bool ExchangeCopy(DataExchange& dx, OperationFields& fields, BufferRange& record, std::int32_t size, int radix);
bool ExchangeSwap(DataExchange& dx, OperationFields& fields, BufferRange& record, std::int32_t size, int radix);

inline constexpr std::int32_t MaxWordWidth = 0x400;

// The search pattern as both pattern panes edit it. The edit cursor and the
// first visible byte live in the record, so they survive between searches.
class SearchPatternEdit {
public:
    static constexpr int MaxLength = 49;
    static constexpr int VisibleBytes = 28;

    explicit SearchPatternEdit(BufferSearch& record) : record_(&record) {}

    int Cursor() const { return record_->dialogWord1; }
    int First() const { return record_->dialogWord2; }
    int Length() const { return record_->length; }
    bool HighNibble() const { return highNibble_; }
    const BufferSearch& Record() const { return *record_; }

    void Home();
    void End();
    void Left();
    void Right();
    void Backspace();
    void Delete();
    void TypeCharacter(std::uint8_t character);
    void HexLeft();
    void HexRight();
    void HexBackspace();
    void HexDelete();
    // digit 0 to 15.
    void TypeHexDigit(int digit);
    void Click(int column, bool hexPane);
    // Caret column in a pane.
    int CaretColumn(bool hexPane) const;

private:
    void Store(std::uint8_t value);
    void SetCursor(int cursor) { record_->dialogWord1 = cursor; }
    void SetFirst(int first) { record_->dialogWord2 = first; }

    BufferSearch* record_;
    bool highNibble_ = true;
};

// One of the three operation dialogs: "Buffer Fill", "Buffer Copy", "Word Swap".
class CMemEditOperationDialog : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Fill, Copy, Swap };

    CMemEditOperationDialog(Kind kind, std::int32_t size, int radix, QWidget* parent = nullptr);

    // The editor fills the fields from its kept record and takes them back.
    void SetFill(const BufferFill& record);
    void SetRange(const BufferRange& record);
    const BufferFill& Fill() const { return fill_; }
    const BufferRange& Range() const { return range_; }

    QLineEdit* Field(int index) const { return edits_[static_cast<std::size_t>(index)]; }
    // Saves the fields; false (with the box shown) when one is refused.
    bool SaveFields();
    void accept() override;

private:
    void LoadFields();

    Kind kind_;
    std::int32_t size_;
    int radix_;
    BufferFill fill_{};
    BufferRange range_{};
    std::array<QLineEdit*, 3> edits_{};
};

class CMemEditSrhPane;

// "Buffer Search": the direction and the pattern in two linked panes.
class CMemEditSrh : public QDialog {
    Q_OBJECT
public:
    CMemEditSrh(BufferSearch& record, QWidget* parent = nullptr);

    // 0 backward, 1 forward.
    int Direction() const;
    void SetDirection(int direction);
    SearchPatternEdit& Pattern() { return pattern_; }

private:
    SearchPatternEdit pattern_;
    QRadioButton* backward_;
    QRadioButton* forward_;
    CMemEditSrhPane* textPane_;
    CMemEditSrhPane* hexPane_;
};

// "Select Active Buffer".
class CSelBuffer : public QDialog {
    Q_OBJECT
public:
    CSelBuffer(const char* caption, std::int16_t choice, QWidget* parent = nullptr);
    std::int16_t Choice() const { return choice_; }
    void SetChoice(std::int16_t choice);

private:
    std::int16_t choice_;
    QRadioButton* editBuffer_;
    QRadioButton* secondBuffer_;
};

// The groups' buffer chooser over CSelBuffer.
class QtBufferChoiceDialog : public shell::BufferChoiceDialog {
public:
    int ChooseBuffer(const char* caption) override;
    void SetParent(QWidget* parent) { parent_ = parent; }

protected:
    // Runs the dialog; returns true for OK.
    virtual bool Exec(CSelBuffer& dialog);

private:
    QWidget* parent_ = nullptr;
};
