#pragma once
// The module options ("Module Options": the master module and the modules
// that take part) and the statistic configuration ("Statistic
// Configuration": production counts, limits and the alarm). Each runner copies
// the global values into its dialog and back on OK.
//
// Control names carry the control ids: master radios 1032 (module 0) and 1025
// to 1031 (modules 1 to 7), active check boxes 1017 to 1024; count fields 1033,
// 1035, 1037, 1038 with their up-down buttons 1051 to 1054, "Reset" 1034, alarm
// radios 1048 "Disable" and 1025 "Enable".

#include <QDialog>
#include <QWidget>
#include <cstdint>

class QAbstractButton;
class QLineEdit;
class QToolButton;

class CModuleDlg : public QDialog {
    Q_OBJECT
public:
    CModuleDlg(std::uint16_t master, std::uint16_t activeMask, QWidget* parent);

    std::uint16_t Master() const { return master_; }
    std::uint16_t ActiveMask() const { return mask_; }

private:
    std::uint16_t master_;
    std::uint16_t mask_;
};

// The highest count the statistic fields and their up-down buttons take.
inline constexpr std::uint32_t MaxStatisticCount = 500000;

// A decimal field with its up-down buttons: the arrows (and the Up and Down
// keys) step the value by one within 0 to MaxStatisticCount.
class CCountField : public QWidget {
    Q_OBJECT
public:
    CCountField(int fieldId, int upDownId, QWidget* parent);
    QLineEdit* Edit() const { return edit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Step(int delta);
    QLineEdit* edit_;
};

class CSConfig : public QDialog {
    Q_OBJECT
public:
    struct Values {
        std::uint32_t currentCount;
        std::uint32_t targetCount;
        std::uint32_t currentFailures;
        std::uint32_t maximumFailures;
        std::uint16_t alarm;
    };
    CSConfig(const Values& values, QWidget* parent);

    const Values& Result() const { return values_; }
    void accept() override;

private:
    bool Exchange(bool save);
    void Reset();

    Values values_;
    Values shown_;  // what the fields hold until OK takes them
    CCountField* fields_[4];
    QAbstractButton* disable_;
    QAbstractButton* enable_;
};

// True when the operator pressed OK; the global values are updated then.
bool RunModuleDialog();
bool RunStatisticDialog();
