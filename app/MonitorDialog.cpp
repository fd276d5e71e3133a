/*
 * Shows the state of each module in a modeless window that its caller drives by polling.
 * CreateDialogWindow has to come first, since it creates the labels and the key gate that the
 * other methods work on. After that UpdateModuleStates repaints the modules whose code changed,
 * and PollKeys turns held keys into requests. Buttons, keys and the close box only set the abort,
 * ignore and continue flags; these stay set until ClearRequests, and acting on them is left to the
 * caller.
 */
#include "app/MonitorDialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "foundation/SystemSettings.h"
#include "link/ModuleState.h"

namespace {

// The last place of the window, shared by all monitor dialogs of one program run. It starts empty,
// so the first dialog is centred.
QRect rememberedMonitorRect;

// An invalid background changes the text colour alone. A valid one also needs the auto fill,
// because a label does not paint its own background otherwise.
void SetColours(QLabel* label, QColor text, QColor background) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, text);
    if (background.isValid()) {
        palette.setColor(QPalette::Window, background);
        label->setAutoFillBackground(true);
    }
    label->setPalette(palette);
}

const QColor grey = ColourFromBgr(0x7F7F7F);
const QColor white(255, 255, 255);

}  // namespace

CPoorDlg::CPoorDlg(bool testDevice, const char* title, bool insertionTimer, int countdownStart, int pinCount,
                   QWidget* owner)
    : QDialog(owner),
      title_(QString::fromLocal8Bit(title != nullptr ? title : "")),
      counts_(SystemSettings.ProductionStatistics),
      owner_(owner),
      testDevice_(testDevice),
      insertionTimer_(insertionTimer),
      countdownStart_(countdownStart),
      pinCount_(pinCount) {
    // These codes were not painted yet; refreshAll_ starts true so that the first update paints a
    // disabled module too.
    shownCodes_.fill(MonitorDisabled);
    setModal(false);
}

CPoorDlg::~CPoorDlg() {
    // A dialog that is not on screen leaves the remembered place alone.
    if (isVisible()) {
        rememberedMonitorRect = geometry();
    }
}

bool CPoorDlg::CreateDialogWindow() {
    Build();
    // The polled keys act through PollKeys only, not also as the dialog's
    // own default-button and focus keys.
    gate_ = new COperationInputGate(this, {Qt::Key_Escape, Qt::Key_A, Qt::Key_C, Qt::Key_I, Qt::Key_Return,
                                           Qt::Key_Enter, Qt::Key_Tab, Qt::Key_Backtab});
    // The gate gets the label pointers themselves, so Build must have run. In the test-device form
    // the socket entries are null.
    gate_->PaceDisplay({countdown_});
    for (int m = 0; m < ModuleCount; ++m) {
        gate_->PaceDisplay({states_[static_cast<std::size_t>(m)], sockets_[static_cast<std::size_t>(m)]});
    }
    adjustSize();
    // The remembered place is used only if this dialog has the same size: after one of 600 by 400,
    // a dialog laid out to 900 by 300 is centred again on its owner, or on the primary screen
    // without one. adjustSize comes first so that the sizes compared are the laid-out ones.
    if (rememberedMonitorRect.size() == geometry().size()) {
        setGeometry(rememberedMonitorRect);
    } else {
        QRect frame = frameGeometry();
        if (owner_ != nullptr) {
            frame.moveCenter(owner_->window()->frameGeometry().center());
        } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
            frame.moveCenter(screen->availableGeometry().center());
        }
        // move places the outer frame, while setGeometry above takes the area inside it; hence
        // geometry, not frame, is remembered.
        move(frame.topLeft());
        rememberedMonitorRect = geometry();
    }
    gate_->ShowDialog();
    setWindowTitle(title_);
    // Return acts on the focused button, so it means Continue until Tab moves the focus.
    continueButton_->setFocus();
    return true;
}

void CPoorDlg::Build() {
    auto* layout = new QVBoxLayout(this);
    auto* modules = new QGridLayout;
    for (int m = 0; m < ModuleCount; ++m) {
        const auto i = static_cast<std::size_t>(m);
        auto* state = new QLabel(this);
        state->setAlignment(Qt::AlignCenter);
        states_[i] = state;
        if (!testDevice_) {
            auto* box = new QGroupBox(QStringLiteral("Module %1").arg(m), this);
            auto* boxLayout = new QVBoxLayout(box);
            state->setParent(box);
            boxLayout->addWidget(state);
            sockets_[i] = new CSocketPicture(pinCount_, box);
            boxLayout->addWidget(sockets_[i]);
            // Four modules to a row: module 5 lands in row 1, column 1.
            modules->addWidget(box, m / 4, m % 4);
        } else {
            // Columns of a matrix row: 0 state, 1 result, 2 module number, 3 to 18 the cells, 19
            // and 20 the texts. The headings below rely on these numbers.
            MatrixRow& row = rows_[i];
            int column = 0;
            modules->addWidget(state, m, column++);
            row.result = new QLabel(this);
            modules->addWidget(row.result, m, column++);
            row.module = new QLabel(QString::number(m, 16), this);
            SetColours(row.module, QColor(0, 0, 0), ColourFromBgr(0x00FFFF));
            modules->addWidget(row.module, m, column++);
            for (auto& cell : row.cells) {
                cell = new QLabel(this);
                modules->addWidget(cell, m, column++);
            }
            row.first = new QLabel(this);
            row.second = new QLabel(this);
            modules->addWidget(row.first, m, column++);
            modules->addWidget(row.second, m, column++);
        }
    }
    if (testDevice_) {
        // Row ModuleCount follows the last module's row, so the headings stand underneath the
        // matrix.
        modules->addWidget(new QLabel(QStringLiteral("RS"), this), ModuleCount, 1);
        modules->addWidget(new QLabel(QStringLiteral("M"), this), ModuleCount, 2);
        for (int c = 0; c < MatrixCells; ++c) {
            modules->addWidget(new QLabel(QString::number(c + 1), this), ModuleCount, 3 + c);
        }
    }
    layout->addLayout(modules);

    auto* counters = new QHBoxLayout;
    AddCounterFields(counters, counts_, this);
    counters->addWidget(new QLabel(QStringLiteral("Ins. Timer"), this));
    countdown_ = new QLabel(insertionTimer_ ? QString::number(countdownStart_) : QString(), this);
    counters->addWidget(countdown_);
    layout->addLayout(counters);

    auto* buttons = new QHBoxLayout;
    abortButton_ = new QPushButton(testDevice_ ? QStringLiteral("Abort") : QStringLiteral("&Abort"), this);
    ignoreButton_ = new QPushButton(testDevice_ ? QStringLiteral("Ignore") : QStringLiteral("&Ignore"), this);
    continueButton_ = new QPushButton(testDevice_ ? QStringLiteral("Continue") : QStringLiteral("&Continue"), this);
    for (QPushButton* button : {abortButton_, ignoreButton_, continueButton_}) {
        // No button may take Return as the dialog's default; PollKeys handles that key by focus.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    connect(abortButton_, &QPushButton::clicked, this, [this] { abort_ = true; });
    connect(ignoreButton_, &QPushButton::clicked, this, [this] { ignore_ = true; });
    connect(continueButton_, &QPushButton::clicked, this, [this] { continue_ = true; });
    layout->addLayout(buttons);
}

void CPoorDlg::PaintModule(int module, std::uint8_t code) {
    const auto i = static_cast<std::size_t>(module);
    QLabel* state = states_[i];
    CSocketPicture* socket = sockets_[i];
    QColor colour;
    bool enabled = true;
    bool bodyToo = false;
    switch (code) {
        case MonitorDisabled:
            state->setText(QStringLiteral("Disabled"));
            enabled = false;
            break;
        case MonitorReady:
            state->setText(QStringLiteral("Ready"));
            colour = ColourFromBgr(0x00FF00);
            break;
        case MonitorPoorPin:
            state->setText(QStringLiteral("Poor Pin"));
            colour = ColourFromBgr(0x8080FF);
            bodyToo = true;
            break;
        case MonitorInsert:
            state->setText(QStringLiteral("Insert Pls"));
            colour = ColourFromBgr(0x80FFFF);
            break;
        case MonitorStandby:
            state->setText(QStringLiteral("Standby"));
            enabled = false;
            break;
        case MonitorPickUp: {
            state->setText(QStringLiteral("PickUp Pls"));
            // The colour is chosen at the moment of painting, so the view code has to be set
            // before the monitor code turns to MonitorPickUp. Neither passed nor failed gives
            // white.
            const std::uint8_t view = SystemSettings.ViewModuleCodes[module];
            const bool passed =
                view == ViewCodeForSocketState(SocketMasterPassed) || view == ViewCodeForSocketState(SocketOtherPassed);
            const bool failed =
                view == ViewCodeForSocketState(SocketMasterFailed) || view == ViewCodeForSocketState(SocketOtherFailed);
            colour = passed ? ColourFromBgr(0x008000) : failed ? ColourFromBgr(0x0000FF) : white;
            break;
        }
        default:
            // An unknown code leaves the old picture, though UpdateModuleStates still records it
            // as shown.
            return;
    }
    state->setEnabled(enabled);
    if (enabled) {
        SetColours(state, colour, QColor());
    }
    // The test-device form has no socket pictures.
    if (socket != nullptr) {
        if (enabled) {
            socket->SetColours(colour, bodyToo ? colour : white, true);
        } else {
            socket->SetColours(grey, grey, false);
        }
        socket->update();
    }
}

void CPoorDlg::UpdateModuleStates() {
    for (int m = 0; m < ModuleCount; ++m) {
        const auto i = static_cast<std::size_t>(m);
        const std::uint8_t code = SystemSettings.MonitorModuleCodes[m];
        if (code != shownCodes_[i] || refreshAll_) {
            PaintModule(m, code);
            shownCodes_[i] = code;
        }
    }
    refreshAll_ = false;
}

void CPoorDlg::ShowMatrixRow(int module, unsigned resultCode, const char* cells, const char* first,
                             const char* second) {
    // The row labels exist only in the test-device form.
    if (!testDevice_ || module < 0 || module >= ModuleCount) {
        return;
    }
    MatrixRow& row = rows_[static_cast<std::size_t>(module)];
    char text[16];
    std::snprintf(text, sizeof text, "%02u", resultCode);
    row.result->setText(QString::fromLatin1(text));
    SetColours(row.result, QColor(0, 0, 0), resultCode == 32 ? grey : white);
    // Stops at the end of a short string: with "IOX" only the first three cells change and the
    // other thirteen keep what they showed.
    for (int c = 0; c < MatrixCells && cells != nullptr && cells[c] != '\0'; ++c) {
        QColor background;
        switch (cells[c]) {
            case 'I':
                background = grey;
                break;
            case 'O':
                background = ColourFromBgr(0x00FF00);
                break;
            case 'X':
                background = ColourFromBgr(0x0000FF);
                break;
            default:
                // Goes on with the next cell; this one keeps its earlier text and colour.
                continue;
        }
        QLabel* cell = row.cells[static_cast<std::size_t>(c)];
        cell->setText(QString(QLatin1Char(cells[c])));
        SetColours(cell, QColor(0, 0, 0), background);
    }
    const std::string firstText = first != nullptr ? first : "";
    // The fourth character of the first text colours both texts: "abcO" gives the colour of an 'O'
    // cell. The length check covers shorter texts, which get the default colour.
    const char mark = firstText.size() > 3 ? firstText[3] : '\0';
    const QColor background = mark == 'I' ? grey : mark == 'O' ? ColourFromBgr(0x00FF00) : ColourFromBgr(0x00FFFF);
    row.first->setText(QString::fromLocal8Bit(firstText.c_str()));
    row.second->setText(QString::fromLocal8Bit(second != nullptr ? second : ""));
    SetColours(row.first, QColor(0, 0, 0), background);
    SetColours(row.second, QColor(0, 0, 0), background);
}

void CPoorDlg::PollKeys() {
    if (gate_ == nullptr) {
        return;
    }
    if (gate_->KeyDown(Qt::Key_Escape) || gate_->KeyDown(Qt::Key_A)) {
        abort_ = true;
    }
    if (gate_->KeyDown(Qt::Key_C)) {
        continue_ = true;
    }
    if (gate_->KeyDown(Qt::Key_I)) {
        ignore_ = true;
    }
    // Return and Enter stand for the focused button; with the focus elsewhere they request
    // nothing.
    if (gate_->KeyDown(Qt::Key_Return) || gate_->KeyDown(Qt::Key_Enter)) {
        QWidget* focused = focusWidget();
        if (focused == continueButton_) {
            continue_ = true;
        } else if (focused == ignoreButton_) {
            ignore_ = true;
        } else if (focused == abortButton_) {
            abort_ = true;
        }
    }
    // A held Tab is seen on every poll: the focus moves on every second one.
    // A new press always moves it, so quick separate presses are not lost.
    if (gate_->PressedSincePoll(Qt::Key_Tab)) {
        tabRepeat_ = true;
        MoveFocusOn();
    } else if (gate_->KeyDown(Qt::Key_Tab)) {
        tabRepeat_ = !tabRepeat_;
        if (tabRepeat_) {
            MoveFocusOn();
        }
    } else {
        tabRepeat_ = false;
    }
    // The presses just handled are dropped before Pump, so that one arriving during Pump still
    // counts at the next poll.
    gate_->ForgetPresses();
    gate_->Pump();
}

// Goes round from Continue to Ignore to Abort and back; from anywhere else it starts at Continue.
void CPoorDlg::MoveFocusOn() {
    QWidget* focused = focusWidget();
    QPushButton* next = focused == continueButton_ ? ignoreButton_
                        : focused == ignoreButton_ ? abortButton_
                                                   : continueButton_;
    next->setFocus();
}

void CPoorDlg::SetCountdownText(const char* text) {
    // The label does not exist before CreateDialogWindow. A null text empties it.
    if (countdown_ != nullptr) {
        countdown_->setText(QString::fromLocal8Bit(text != nullptr ? text : ""));
    }
}

void CPoorDlg::reject() {
    // Esc is polled; the close box asks for the abort like the Abort button.
    abort_ = true;
}

void CPoorDlg::closeEvent(QCloseEvent* event) {
    abort_ = true;
    // Ignoring the event keeps the window open, so the caller can still read the abort and end the
    // operation itself.
    event->ignore();
}
