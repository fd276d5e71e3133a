#pragma once
// The field exchange of a Qt dialog: every dialog of the shell moves its edit
// fields in and out through one DialogFieldExchange, so that every failed
// check looks the same to the operator.
//
// Use, in a dialog:
//
//     bool CMyDialog::Exchange(bool save) {
//         DialogFieldExchange dx(this, save);
//         dx.Hex(startEdit_, start_) && dx.HexRange(start_, 0, size_ - 1);
//         dx.Dec(countEdit_, count_) && dx.DecRange(count_, 255);
//         dx.Check(blankBox_, blankCheck_);
//         return dx.Finish();
//     }
//     void CMyDialog::accept() { if (Exchange(true)) QDialog::accept(); }
//
// Loading (save false) writes each variable into its control. Saving reads
// each control into its variable and checks it; the first failure wins and
// every later call does nothing, as when the class library ends its exchange.
// Finish() then shows the failure's box (the kind the check asks for: the
// class library's box captioned with the application title, plain or with a
// warning icon, or the system's "Orbelin-Vantu" warning box through the core
// services) and puts the keyboard focus back on the failing field with its
// text selected, so the dialog stays open on the field to mend.
//
// A range check belongs to the field exchanged just before it. Variables are
// only changed by their own exchange; a parse error keeps what the parser read,
// as the core exchange functions do.

#include <QString>
#include <cstdint>
#include <string>

#include "foundation/FieldExchange.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QWidget;

class DialogFieldExchange {
public:
    // dialog: the window the class library's boxes belong to.
    DialogFieldExchange(QWidget* dialog, bool save);
    DialogFieldExchange(const DialogFieldExchange&) = delete;
    DialogFieldExchange& operator=(const DialogFieldExchange&) = delete;

    bool Saving() const { return dx_.saveAndValidate; }
    bool Failed() const { return dx_.failed; }
    // The core exchange context, for checks of a dialog's own.
    DataExchange& Context() { return dx_; }

    // Each returns false once the exchange has failed (now or before).
    bool Radix(QLineEdit* field, std::uint32_t& value, int radix);
    bool Hex(QLineEdit* field, std::uint32_t& value);
    bool Dec(QLineEdit* field, std::uint32_t& value);
    bool Voltage(QLineEdit* field, std::int32_t& value);         // 1/100 V
    bool Time(QLineEdit* field, std::int32_t& value, int unit);  // 0 us, 1 ms/10, 2 s/10
    // Plain text, at most maxLength bytes when saving (longer text is cut).
    bool Text(QLineEdit* field, std::string& value, std::size_t maxLength);
    bool Check(QAbstractButton* box, bool& value);
    // The index of the chosen entry of a drop list; -1 for none.
    bool Index(QComboBox* list, int& value);

    // Range checks of the field exchanged last; they run only when saving.
    bool HexRange(std::int32_t value, std::int32_t minimum, std::int32_t maximum);
    bool HexRange(std::uint32_t value, std::int32_t minimum, std::int32_t maximum) {
        return HexRange(static_cast<std::int32_t>(value), minimum, maximum);
    }
    bool DecRange(std::int32_t value, std::int32_t maximum);
    bool DecRange(std::uint32_t value, std::int32_t maximum) {
        return DecRange(static_cast<std::int32_t>(value), maximum);
    }
    bool VoltageRange(std::int32_t value, std::int32_t maximum);
    bool TimeRange(std::int32_t value, std::int32_t maximum, bool tenths);

    // A failure of the dialog's own on a field (which may be null).
    void Fail(QWidget* field, ExchangeBox box, const std::string& text);

    // Shows the failure's box and returns the focus to its field; true when
    // the exchange passed.
    bool Finish();

private:
    bool Track(QWidget* field, bool passed);

    QWidget* dialog_;
    DataExchange dx_;
    QWidget* lastField_ = nullptr;
    QWidget* failedField_ = nullptr;
};

// The box of a failed exchange, owned by owner (the class library's boxes)
// or by the focused window (the system's box). Returns when it was closed.
void ShowExchangeBox(QWidget* owner, ExchangeBox box, const QString& text);
