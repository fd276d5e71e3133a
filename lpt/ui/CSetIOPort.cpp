/*
 * Builds the port dialog in code and turns the operator's pick into port settings. The runner
 * copies the caller's settings into the dialog, has OnInitDialog fill the controls and then runs
 * it modally. OK goes through accept, which reads the controls back with DoDataExchange and closes
 * the dialog only when that passes. values_ holds the settings throughout, while radioIndex_
 * carries the button choice between the exchange and the lpt helpers that translate it.
 */
#include "lpt/ui/CSetIOPort.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/ui/FieldExchange.h"

CSetIOPort::CSetIOPort(const lpt::PortDialogValues& values, QWidget* parent) : QDialog(parent), values_(values) {
    setWindowTitle(QStringLiteral("Set Parallel Port"));
    setFont(QFont(QStringLiteral("Verdana"), 10));
    auto* selection = new QGroupBox(QStringLiteral("Selection"), this);
    auto* column = new QVBoxLayout(selection);
    group_ = new QButtonGroup(this);
    const char* texts[] = {"Auto Search", "LPT1", "LPT2", "LPT3", ""};
    for (int i = 0; i < 5; ++i) {
        radios_[i] = new QRadioButton(QString::fromLatin1(texts[i]), selection);
        // The button id equals its index in radios_, so checkedId later gives the radio index that
        // ApplyRadioChoice expects.
        group_->addButton(radios_[i], i);
    }
    for (int i = 0; i < RadioCustom; ++i) column->addWidget(radios_[i]);
    auto* customRow = new QHBoxLayout;
    address_ = new QLineEdit(selection);
    address_->setMaxLength(32);
    radios_[RadioCustom]->setAccessibleName(QStringLiteral("I/O Port"));
    customRow->addWidget(radios_[RadioCustom]);
    customRow->addWidget(address_);
    column->addLayout(customRow);

    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    ok_ = buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(QDialogButtonBox::Cancel);
    static_cast<QPushButton*>(ok_)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSetIOPort::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSetIOPort::reject);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(selection);
    layout->addWidget(buttons);

    // The address is typed in upper case. Typing in the field or clicking
    // into it chooses the custom address; moving the focus through it on the
    // way to OK does not.
    connect(address_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int cursor = address_->cursorPosition();
            // setText does not emit textEdited, so this handler is not entered again, but it moves
            // the cursor to the end, hence the saved position.
            address_->setText(upper);
            address_->setCursorPosition(cursor);
        }
        ChooseCustom();
    });
    address_->installEventFilter(this);
}

CSetIOPort::~CSetIOPort() = default;

bool CSetIOPort::eventFilter(QObject* watched, QEvent* event) {
    if (watched == address_ && event->type() == QEvent::MouseButtonPress) ChooseCustom();
    return QDialog::eventFilter(watched, event);
}

void CSetIOPort::ChooseCustom() {
    radios_[RadioCustom]->setChecked(true);
}

void CSetIOPort::OnInitDialog() {
    // Port choice 1 with the fixed flag set gives index 2, LPT2; with the flag at 0 it gives 0,
    // Auto Search.
    radioIndex_ = lpt::InitialRadioIndex(values_.PortChoice, values_.FixedPort);
    DoDataExchange(false);
}

bool CSetIOPort::DoDataExchange(bool save) {
    DialogFieldExchange dx(this, save);
    if (!save) {
        if (radioIndex_ >= RadioAuto && radioIndex_ <= RadioCustom) radios_[radioIndex_]->setChecked(true);
    } else {
        radioIndex_ = group_->checkedId();
    }
    // The address only matters, and is only checked, when it is the choice.
    std::uint32_t address = static_cast<std::uint32_t>(values_.CustomAddress);
    if (!save || radioIndex_ == RadioCustom) {
        dx.Radix(address_, address, 16) &&
            dx.HexRange(address, 0, static_cast<std::int32_t>(lpt::MaxCustomPortAddress));
    }
    if (!dx.Finish()) return false;
    // With another button chosen, address still holds what values_ had, so an edit left in the
    // field is dropped unchecked.
    if (save) values_.CustomAddress = address;
    return true;
}

void CSetIOPort::accept() {
    if (!DoDataExchange(true)) return;
    // checkedId is -1 when no button is checked, which counts as the automatic search here. Index
    // 4 becomes port choice 3 with the fixed flag set.
    lpt::ApplyRadioChoice(radioIndex_ < 0 ? RadioAuto : radioIndex_, values_);
    QDialog::accept();
}

bool CSetIOPortDialogRunner::Run(lpt::PortDialogValues& values) {
    CSetIOPort dialog(values, owner_);
    dialog.OnInitDialog();
    if (dialog.exec() != QDialog::Accepted) return false;
    // Written only after OK, so a cancelled dialog leaves the caller's settings alone.
    values = dialog.Values();
    return true;
}
