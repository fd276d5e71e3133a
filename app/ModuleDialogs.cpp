/*
 * Runs two modal dialogs on copies of global settings. Each runner hands the stored values to its
 * dialog, waits in exec and writes them back only when the operator accepted, so Cancel needs no
 * undo. The module dialog changes its two members on each click. The statistic dialog keeps two
 * copies instead: Exchange moves numbers between the fields and shown_, and accept copies shown_
 * to values_ once the fields have passed.
 */
#include "app/ModuleDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/PropertySheet.h"
#include "foundation/SystemSettings.h"
#include "foundation/ui/FieldExchange.h"
#include "foundation/ui/HelpWindow.h"

namespace {

// The slots are virtual, so OK in CSConfig reaches its own accept, which can refuse to close.
QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->setCenterButtons(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// The id of module i's master radio.
int MasterRadioId(int module) {
    // Modules 1 to 7 get 1025 to 1031. Module 0 stands apart because 1024 + 0 is already the id of
    // module 7's check box, 1017 + 7.
    return module == 0 ? 1032 : 1024 + module;
}

}  // namespace

// --- module options -----------------------------------------------------------------------------

CModuleDlg::CModuleDlg(std::uint16_t master, std::uint16_t activeMask, QWidget* parent)
    : QDialog(parent), master_(master), mask_(activeMask) {
    setWindowTitle(QStringLiteral("Module Options"));
    SetHelpSection(this, "options");
    QFont font(QStringLiteral("Verdana"), 10);
    setFont(font);
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    auto* masterBox = new QGroupBox(QStringLiteral("Master"), this);
    auto* activeBox = new QGroupBox(QStringLiteral("Active"), this);
    auto* masterColumn = new QVBoxLayout(masterBox);
    auto* activeColumn = new QVBoxLayout(activeBox);
    auto* masters = new QButtonGroup(this);
    // A master outside the eight modules shows as module 0, and module 0 is
    // what OK keeps: the dialog stores what the operator saw.
    const int shownMaster = master_ >= 1 && master_ <= 7 ? master_ : 0;
    master_ = static_cast<std::uint16_t>(shownMaster);
    for (int module = 0; module < 8; ++module) {
        const QString name = QStringLiteral("Module %1").arg(module);
        auto* radio = new QRadioButton(name, masterBox);
        radio->setObjectName(QString::number(MasterRadioId(module)));
        radio->setChecked(module == shownMaster);
        masters->addButton(radio, module);
        masterColumn->addWidget(radio);
        auto* check = new QCheckBox(name, activeBox);
        check->setObjectName(QString::number(1017 + module));
        // Bit n of the mask stands for module n: 0x05 checks modules 0 and 2.
        check->setChecked(((mask_ >> module) & 1u) != 0);
        activeColumn->addWidget(check);
        // A click flips just its own bit, which matches the box only because both start equal:
        // 0x05 becomes 0x07 on a click at module 1 and 0x05 again on the next. Bits 8 to 15 pass
        // through untouched.
        connect(check, &QCheckBox::clicked, this,
                [this, module] { mask_ ^= static_cast<std::uint16_t>(1u << module); });
    }
    connect(masters, &QButtonGroup::idClicked, this,
            [this](int module) { master_ = static_cast<std::uint16_t>(module); });
    columns->addWidget(masterBox);
    columns->addWidget(activeBox);
    layout->addLayout(columns);
    layout->addWidget(OkCancel(this));
}

bool RunModuleDialog() {
    TModuleSelection& selection = SystemSettings.ModuleSelection;
    CModuleDlg dialog(selection.MasterModule, selection.ActiveMask, MainWindowForDialogs());
    if (dialog.exec() != QDialog::Accepted) return false;
    selection.MasterModule = dialog.Master();
    selection.ActiveMask = dialog.ActiveMask();
    return true;
}

// --- statistic configuration ----------------------------------------------------------------------

CCountField::CCountField(int fieldId, int upDownId, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QString::number(fieldId));
    // Lets eventFilter see the keys of the line edit before the edit handles them.
    edit_->installEventFilter(this);
    row->addWidget(edit_);
    auto* arrows = new QWidget(this);
    arrows->setObjectName(QString::number(upDownId));
    auto* column = new QVBoxLayout(arrows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const std::pair<Qt::ArrowType, int> steps[] = {{Qt::UpArrow, 1}, {Qt::DownArrow, -1}};
    for (const auto& [arrow, delta] : steps) {
        auto* button = new QToolButton(arrows);
        button->setArrowType(arrow);
        button->setObjectName(delta > 0 ? QStringLiteral("up") : QStringLiteral("down"));
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, [this, delta = delta] { Step(delta); });
        column->addWidget(button);
    }
    row->addWidget(arrows);
}

// Text that is not a number counts as 0, so Up on an empty field gives 1 and Down gives 0. The
// clamp also pulls a typed value back into range: Down on 600000 gives 500000, not 599999.
void CCountField::Step(int delta) {
    bool ok = false;
    const qlonglong value = edit_->text().trimmed().toLongLong(&ok);
    const qlonglong stepped = std::clamp<qlonglong>((ok ? value : 0) + delta, 0, MaxStatisticCount);
    edit_->setText(QString::number(stepped));
}

bool CCountField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            // The key ends here; true keeps the line edit from handling it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

CSConfig::CSConfig(const Values& values, QWidget* parent) : QDialog(parent), values_(values), shown_(values) {
    setWindowTitle(QStringLiteral("Statistic Configuration"));
    SetHelpSection(this, "options");
    setFont(QFont(QStringLiteral("Verdana"), 10));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const struct {
        int field;
        int upDown;
        const char* label;
    } rows[] = {{1033, 1051, "Current Count "},
                {1035, 1052, "Target Count "},
                {1037, 1053, "Current Failure "},
                {1038, 1054, "Max. Failure "}};
    // Row i is also the index into fields_: Exchange pairs it with the counts by position and
    // Reset uses 0 and 2, so a new order of rows has to be made in all three places.
    for (int i = 0; i < 4; ++i) {
        fields_[i] = new CCountField(rows[i].field, rows[i].upDown, this);
        auto* label = new QLabel(QString::fromLatin1(rows[i].label), this);
        label->setBuddy(fields_[i]->Edit());
        grid->addWidget(label, i, 0);
        grid->addWidget(fields_[i], i, 1);
    }
    layout->addLayout(grid);
    auto* reset = new QPushButton(QStringLiteral("Reset"), this);
    reset->setObjectName(QStringLiteral("1034"));
    // Keeps Reset from becoming the default button, which Enter in a field would press.
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, &CSConfig::Reset);
    layout->addWidget(reset);
    auto* alarmBox = new QGroupBox(QStringLiteral("Statistic Alarm"), this);
    auto* alarmRow = new QHBoxLayout(alarmBox);
    disable_ = new QRadioButton(QStringLiteral("Disable"), alarmBox);
    disable_->setObjectName(QStringLiteral("1048"));
    enable_ = new QRadioButton(QStringLiteral("Enable"), alarmBox);
    enable_->setObjectName(QStringLiteral("1025"));
    alarmRow->addWidget(disable_);
    alarmRow->addWidget(enable_);
    (values_.alarm == 1 ? enable_ : disable_)->setChecked(true);
    layout->addWidget(alarmBox);
    layout->addWidget(OkCancel(this));
    // Fills the fields from shown_, so it has to follow the loop that creates them.
    Exchange(false);
}

// Goes both ways: false writes shown_ to the fields, true reads the fields into shown_. A field
// that Dec refuses skips its range check, but the loop still visits the rest.
bool CSConfig::Exchange(bool save) {
    DialogFieldExchange dx(this, save);
    std::uint32_t* values[] = {&shown_.currentCount, &shown_.targetCount, &shown_.currentFailures,
                               &shown_.maximumFailures};
    for (int i = 0; i < 4; ++i)
        dx.Dec(fields_[i]->Edit(), *values[i]) && dx.DecRange(*values[i], static_cast<std::int32_t>(MaxStatisticCount));
    return dx.Finish();
}

// Target and maximum stay: fields showing 120, 500, 3 and 10 read 0, 500, 0 and 10 afterwards.
void CSConfig::Reset() {
    // Only the fields change; Cancel still leaves the counts as they were.
    shown_.currentCount = 0;
    shown_.currentFailures = 0;
    fields_[0]->Edit()->setText(QStringLiteral("0"));
    fields_[2]->Edit()->setText(QStringLiteral("0"));
}

// A failed exchange returns before anything reaches values_, and the dialog stays open.
void CSConfig::accept() {
    if (!Exchange(true)) return;
    // The radios are not part of Exchange, so the alarm is read here. A stored alarm other than 0
    // or 1 shows as Disable and becomes 0 on OK.
    shown_.alarm = enable_->isChecked() ? 1 : 0;
    values_ = shown_;
    QDialog::accept();
}

bool RunStatisticDialog() {
    TProductionStatistics& statistics = SystemSettings.ProductionStatistics;
    // Matched to the members of Values by position; the first four share one type, so the compiler
    // would not notice two of them swapped.
    CSConfig dialog({statistics.CurrentCount, statistics.TargetCount, statistics.CurrentFailures,
                     statistics.MaximumFailures, statistics.AlarmEnable},
                    MainWindowForDialogs());
    if (dialog.exec() != QDialog::Accepted) return false;
    const CSConfig::Values& values = dialog.Result();
    statistics.CurrentCount = values.currentCount;
    statistics.TargetCount = values.targetCount;
    statistics.CurrentFailures = values.currentFailures;
    statistics.MaximumFailures = values.maximumFailures;
    statistics.AlarmEnable = values.alarm;
    return true;
}
