#pragma once
// "Set Parallel Port": the operator picks the automatic search, one of the
// three printer ports, or a custom I/O base address typed in hexadecimal.

#include <QDialog>
#include <cstdint>
#include <memory>

#include "lpt/PortSearch.h"

class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QRadioButton;

class CSetIOPort : public QDialog {
    Q_OBJECT
public:
    // Radio indexes, in the order of the buttons.
    enum : int { RadioAuto = 0, RadioLpt1 = 1, RadioLpt2 = 2, RadioLpt3 = 3, RadioCustom = 4 };

    // On entry the values as the port settings hold them; after OK the new
    // settings in the same terms.
    explicit CSetIOPort(const lpt::PortDialogValues& values, QWidget* parent = nullptr);
    ~CSetIOPort() override;

    // Chooses the button the settings call for and fills the controls.
    void OnInitDialog();
    // Moves the radio choice and the address between the controls and the
    // members; when saving, a refused address shows its box and fails.
    bool DoDataExchange(bool save);
    // OK: the exchange, and when it passes the new settings and the end.
    void accept() override;

    const lpt::PortDialogValues& Values() const { return values_; }
    QRadioButton* Radio(int index) const { return radios_[index]; }
    QLineEdit* AddressEdit() const { return address_; }
    QAbstractButton* OkButton() const { return ok_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ChooseCustom();

    QRadioButton* radios_[5] = {};
    QButtonGroup* group_ = nullptr;
    QLineEdit* address_ = nullptr;
    QAbstractButton* ok_ = nullptr;
    int radioIndex_ = RadioAuto;
    lpt::PortDialogValues values_;
};

// The port search's dialog, shown over the main window.
class CSetIOPortDialogRunner final : public lpt::PortDialog {
public:
    explicit CSetIOPortDialogRunner(QWidget* owner) : owner_(owner) {}
    bool Run(lpt::PortDialogValues& values) override;

private:
    QWidget* owner_;
};
