/*
 * Shows the self-test's results in a modeless window and turns the operator's button presses into
 * flags that the running test collects. CreateDialogWindow must come first: it builds the controls
 * and the input gate, and until then the pumping and waiting calls do nothing. The test then
 * writes its codes into the shared result array, calls ShowResults to repaint them, and pumps
 * input between steps. Buttons, Esc and the close box never close the window themselves; its owner
 * destroys it.
 */
#include "app/SelfTestDialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/WorkDialog.h"
#include "app/core/SelfTest.h"

namespace {

// Where the dialog stood when it was last destroyed; empty until it was first placed.
QRect rememberedRect;

}  // namespace

// Colours are 0x00BBGGRR, so 0x0000FF is red and 0x00FFFF is yellow. Zero and unknown codes give
// an empty word on white.
SelfTestLook SelfTestLookOf(std::uint8_t code) {
    switch (code) {
        case SelfTestRunning:
            return {"Test", 0x00FFFF};
        case SelfTestPass:
            return {"Pass", 0x008000};
        case SelfTestFail:
            return {"Fail", 0x0000FF};
        case SelfTestAbort:
            return {"Abort", 0x80FFFF};
        default:
            return {"", 0xFFFFFF};
    }
}

// The report name is copied, but only the pointer to the results is kept, so that array must
// outlive the dialog.
CSTestDlg::CSTestDlg(const std::uint8_t* results, const char* reportName, QWidget* owner)
    : QDialog(owner), results_(results), reportName_(QString::fromLocal8Bit(reportName)), owner_(owner) {
    setModal(false);
    setWindowTitle(QStringLiteral("Self Test"));
}

// The widget is still whole in this body, so its geometry can be read. A hidden dialog leaves the
// earlier place remembered.
CSTestDlg::~CSTestDlg() {
    if (isVisible()) rememberedRect = geometry();
}

// An empty rectangle makes the next CreateDialogWindow centre the dialog over its owner again.
void CSTestDlg::ForgetPlacement() {
    rememberedRect = QRect();
}

bool CSTestDlg::CreateDialogWindow() {
    Build();
    gate_ = new COperationInputGate(this);
    // Needs the layout from Build; the centring below then works with the final size.
    adjustSize();
    if (rememberedRect.isEmpty()) {
        CentreOver(this, owner_);
        rememberedRect = geometry();
    } else {
        setGeometry(rememberedRect);
    }
    show();
    ShowResults();
    return true;
}

void CSTestDlg::Build() {
    auto* layout = new QVBoxLayout(this);
    auto makeField = [](QWidget* parent) {
        auto* field = new QLabel(parent);
        field->setAlignment(Qt::AlignCenter);
        field->setFrameShape(QFrame::Panel);
        field->setFrameShadow(QFrame::Sunken);
        field->setMinimumWidth(48);
        field->setAutoFillBackground(true);
        return field;
    };

    auto* ram = new QGroupBox(QStringLiteral("RAM"), this);
    auto* ramLayout = new QHBoxLayout(ram);
    fields_[0] = makeField(ram);
    ramLayout->addWidget(fields_[0]);
    layout->addWidget(ram);

    auto* modules = new QGroupBox(QStringLiteral("Module"), this);
    auto* grid = new QGridLayout(modules);
    for (int m = 0; m < ModuleCount; ++m) {
        auto* box = new QGroupBox(QString::number(m), modules);
        auto* boxLayout = new QHBoxLayout(box);
        QLabel* field = makeField(box);
        field->setObjectName(QStringLiteral("Module%1").arg(m));
        boxLayout->addWidget(field);
        // Item 0 is the RAM, so module 3 lands in item 4, the same index its code has in the
        // results.
        fields_[static_cast<std::size_t>(1 + m)] = field;
        grid->addWidget(box, 0, m);
    }
    layout->addWidget(modules);

    auto* reportRow = new QHBoxLayout;
    reportRow->addWidget(new QLabel(QStringLiteral("Report file :"), this));
    report_ = new QLineEdit(reportName_, this);
    report_->setReadOnly(true);
    reportRow->addWidget(report_);
    layout->addLayout(reportRow);

    auto* buttons = new QHBoxLayout;
    next_ = new QPushButton(QStringLiteral("Next"), this);
    repeat_ = new QPushButton(QStringLiteral("Repeat"), this);
    exit_ = new QPushButton(QStringLiteral("Exit"), this);
    for (QPushButton* button : {next_, repeat_, exit_}) {
        // With auto-default off, Enter presses Exit even while Repeat or Next has the focus.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    exit_->setDefault(true);
    layout->addLayout(buttons);
    connect(next_, &QPushButton::clicked, this, [this] { nextRequest_ = true; });
    connect(repeat_, &QPushButton::clicked, this, [this] { repeatRequest_ = true; });
    connect(exit_, &QPushButton::clicked, this, [this] { exitRequest_ = true; });
}

void CSTestDlg::ShowResults() {
    for (std::size_t item = 0; item < fields_.size(); ++item) {
        QLabel* field = fields_[item];
        if (field == nullptr) continue;
        const SelfTestLook look = SelfTestLookOf(results_ != nullptr ? results_[item] : 0);
        field->setText(QString::fromLatin1(look.word));
        QPalette palette = field->palette();
        palette.setColor(QPalette::Window, ColourFromBgr(look.colour));
        palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
        field->setPalette(palette);
    }
    // Paints at once instead of queueing, so a result appears even while the test is not
    // processing events.
    repaint();
}

void CSTestDlg::DispatchOneMessage() {
    if (gate_ != nullptr) gate_->Pump();
}

// A request already pending ends the wait at once. The flag stays set until the matching Take call
// fetches it.
void CSTestDlg::WaitForRequest() {
    // Sleeps until input arrives; the gate keeps the rest of the shell shut.
    while (gate_ != nullptr && !exitRequest_ && !repeatRequest_) gate_->Pump(QEventLoop::WaitForMoreEvents);
}

void CSTestDlg::HideNextButton() {
    if (next_ != nullptr) next_->hide();
    repaint();
}

void CSTestDlg::EnableRepeat(bool enable) {
    if (repeat_ != nullptr) repeat_->setEnabled(enable);
    repaint();
}

// Reading clears the flag, so one press is reported once.
bool CSTestDlg::TakeExitRequest() {
    return std::exchange(exitRequest_, false);
}

bool CSTestDlg::TakeRepeatRequest() {
    return std::exchange(repeatRequest_, false);
}

void CSTestDlg::reject() {
    // Esc is Exit; the test decides when the dialog goes.
    exitRequest_ = true;
}

void CSTestDlg::closeEvent(QCloseEvent* event) {
    exitRequest_ = true;
    // An accepted close event would hide the window while the test still uses it.
    event->ignore();
}

void CSTestDlg::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (owner_ != nullptr) owner_->update();
}

// The caller owns the dialog although Qt also makes it a child of owner, so it must be destroyed
// before owner is.
std::unique_ptr<shell::SelfTestDialog> MakeSelfTestDialog(const std::uint8_t* results, const char* reportName,
                                                          QWidget* owner) {
    return std::make_unique<CSTestDlg>(results, reportName, owner);
}
