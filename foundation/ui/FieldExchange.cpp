/*
 * Moves values between a dialog's Qt controls and its variables, in the direction fixed when the
 * exchange object is built. Text fields pass as UTF-8 strings through the core exchange functions,
 * while check boxes and lists are read or set directly. The shared context holds the failure state
 * and its message, and Track adds the widget to blame. Once that state is set, later field calls
 * return before touching control or variable. Finish comes last, turning a recorded failure into a
 * box and a focus change.
 */
#include "foundation/ui/FieldExchange.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

#include "foundation/CoreServices.h"

namespace {

constexpr MessageBoxStyle SystemWarningStyle = BoxOkWarning;

// Runs one text exchange between a line edit and the core function, which
// reads and may normalise the text when saving and writes it when loading.
template <typename Exchange>
bool ExchangeText(QLineEdit* field, Exchange exchange) {
    const QString before = field->text();
    std::string text = before.toStdString();
    const bool passed = exchange(text);
    // Loading writes the value; saving may give back a normalised (upper- or
    // lower-cased) text for the control.
    const QString after = QString::fromStdString(text);
    // Setting even an identical text would drop the selection and undo history, so an unchanged
    // field is left alone. The write-back also happens when the exchange failed.
    if (after != before) field->setText(after);
    return passed;
}

}  // namespace

void ShowExchangeBox(QWidget* owner, ExchangeBox box, const QString& text) {
    if (box == ExchangeBox::None) return;
    if (box == ExchangeBox::SystemWarning) {
        // A named local keeps the converted bytes alive while the call uses the pointer.
        const QByteArray bytes = text.toLocal8Bit();
        ShowMessageText(bytes.constData(), SystemWarningStyle);
        return;
    }
    QMessageBox message(box == ExchangeBox::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                        QApplication::applicationName(), text, QMessageBox::Ok, owner);
    // Without this Qt guesses the format, and a message containing markup-like characters could be
    // rendered as rich text.
    message.setTextFormat(Qt::PlainText);
    message.exec();
}

DialogFieldExchange::DialogFieldExchange(QWidget* dialog, bool save) : dialog_(dialog), dx_(save) {}

bool DialogFieldExchange::Track(QWidget* field, bool passed) {
    lastField_ = field;
    // Only the first failing widget is kept, so the focus goes to the field the message is about.
    if (!passed && failedField_ == nullptr) failedField_ = field;
    return passed;
}

bool DialogFieldExchange::Radix(QLineEdit* field, std::uint32_t& value, int radix) {
    // Returning before Track leaves lastField_ at the field exchanged before the failure was
    // found.
    if (dx_.failed) return false;
    return Track(field,
                 ExchangeText(field, [&](std::string& text) { return DDX_RadixValue(dx_, text, value, radix); }));
}

bool DialogFieldExchange::Hex(QLineEdit* field, std::uint32_t& value) {
    return Radix(field, value, 16);
}

bool DialogFieldExchange::Dec(QLineEdit* field, std::uint32_t& value) {
    if (dx_.failed) return false;
    return Track(field, ExchangeText(field, [&](std::string& text) { return DDX_DecValue(dx_, text, value); }));
}

bool DialogFieldExchange::Voltage(QLineEdit* field, std::int32_t& value) {
    if (dx_.failed) return false;
    return Track(field, ExchangeText(field, [&](std::string& text) { return DDX_Voltage(dx_, text, value); }));
}

bool DialogFieldExchange::Time(QLineEdit* field, std::int32_t& value, int unit) {
    if (dx_.failed) return false;
    return Track(field, ExchangeText(field, [&](std::string& text) { return DDX_TimeValue(dx_, text, value, unit); }));
}

bool DialogFieldExchange::Text(QLineEdit* field, std::string& value, std::size_t maxLength) {
    if (dx_.failed) return false;
    if (Saving()) {
        std::string text = field->text().toStdString();
        // The limit counts UTF-8 bytes: with maxLength 4, "abcdef" is stored as "abcd" while the
        // control still shows all six letters.
        if (text.size() > maxLength) text.resize(maxLength);
        value = std::move(text);
    } else {
        field->setText(QString::fromStdString(value));
    }
    return Track(field, true);
}

bool DialogFieldExchange::Check(QAbstractButton* box, bool& value) {
    if (dx_.failed) return false;
    if (Saving()) {
        value = box->isChecked();
    } else {
        box->setChecked(value);
    }
    return Track(box, true);
}

bool DialogFieldExchange::Index(QComboBox* list, int& value) {
    if (dx_.failed) return false;
    if (Saving()) {
        value = list->currentIndex();
    } else {
        // An index outside the list clears the choice: with 3 entries, 3 becomes -1, and saving
        // then reads back -1.
        list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
    }
    return Track(list, true);
}

bool DialogFieldExchange::HexRange(std::int32_t value, std::int32_t minimum, std::int32_t maximum) {
    // A range check has no widget argument, so it must directly follow its field's exchange or the
    // wrong field is blamed.
    return Track(lastField_, DDV_HexRange(dx_, value, minimum, maximum));
}

bool DialogFieldExchange::DecRange(std::int32_t value, std::int32_t maximum) {
    return Track(lastField_, DDV_DecRange(dx_, value, maximum));
}

bool DialogFieldExchange::VoltageRange(std::int32_t value, std::int32_t maximum) {
    return Track(lastField_, DDV_VoltageRange(dx_, value, maximum));
}

bool DialogFieldExchange::TimeRange(std::int32_t value, std::int32_t maximum, bool tenths) {
    return Track(lastField_, DDV_TimeRange(dx_, value, maximum, tenths));
}

void DialogFieldExchange::Fail(QWidget* field, ExchangeBox box, const std::string& text) {
    // An earlier failure keeps its own message and field. With a null field, Finish shows the box
    // but moves no focus.
    if (dx_.failed) return;
    dx_.Fail(box, text);
    Track(field, false);
}

bool DialogFieldExchange::Finish() {
    if (!dx_.failed) return true;
    // The box is modal, so the focus is moved only after the operator has closed it.
    ShowExchangeBox(dialog_, dx_.box, QString::fromStdString(dx_.message));
    if (failedField_ != nullptr) {
        failedField_->window()->activateWindow();
        failedField_->setFocus(Qt::OtherFocusReason);
        // The cast gives null for check boxes and lists, which get the focus alone.
        if (auto* edit = qobject_cast<QLineEdit*>(failedField_)) edit->selectAll();
    }
    return false;
}
