#include "app/ShellDialogs.h"

#include <QApplication>
#include <QObject>
#include <QPushButton>
#include <QWidget>

#include "app/MonitorDialog.h"
#include "app/OptionDialogs.h"
#include "app/WorkDialog.h"
#include "app/WorkDialogReuse.h"

BoxLook BoxLookForStyle(MessageBoxStyle style) {
    BoxLook look{};
    switch (style & ~BoxIconBits) {
        case BoxButtonsYesNo:
            look.buttons = QMessageBox::Yes | QMessageBox::No;
            break;
        case BoxButtonsYesNoCancel:
            look.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
        case BoxButtonsOkCancel:
            look.buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case BoxButtonsAbortRetryIgnore:
            look.buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
            break;
        default:
            look.buttons = QMessageBox::Ok;
            break;
    }
    // By icon bits: BoxIconError, BoxIconWarning, BoxIconInformation, BoxIconQuestion.
    static constexpr QMessageBox::Icon icons[] = {QMessageBox::Critical, QMessageBox::Warning, QMessageBox::Information,
                                                  QMessageBox::Question};
    look.icon = icons[style & BoxIconBits];
    return look;
}

int ButtonCode(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Abort:
            return IDABORT;
        case QMessageBox::Retry:
            return IDRETRY;
        case QMessageBox::Ignore:
            return IDIGNORE;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return 0;
    }
}

int CShellBoxPresenter::ShowBox(const char* caption, const char* text, MessageBoxStyle style) {
    const BoxLook look = BoxLookForStyle(style);
    QWidget* focus = QApplication::focusWidget();
    QMessageBox box(look.icon, QString::fromLocal8Bit(caption), QString::fromLocal8Bit(text), look.buttons,
                    focus != nullptr ? focus->window() : nullptr);
    // The text is the system's own or holds names from outside: never markup.
    box.setTextFormat(Qt::PlainText);
    const int pressed = box.exec();
    return ButtonCode(static_cast<QMessageBox::StandardButton>(pressed));
}

std::unique_ptr<shell::ProgressDialog> CShellDialogFactory::CreateProgressDialog(const char* title, int pinCount) {
    return MakeWorkDialog(title, pinCount, mainWindow_);
}

std::unique_ptr<shell::MonitorDialog> CShellDialogFactory::CreateMonitorDialog(bool testDevice, const char* title,
                                                                               bool insertionTimer,
                                                                               int insertionSeconds, int pinCount) {
    return std::make_unique<CPoorDlg>(testDevice, title, insertionTimer, insertionSeconds, pinCount, mainWindow_);
}

std::unique_ptr<shell::SelfTestDialog> CShellDialogFactory::CreateSelfTestDialog(const std::uint8_t* results,
                                                                                 const char* reportName) {
    if (!selfTestMaker_) {
        return nullptr;
    }
    return selfTestMaker_(results, reportName, mainWindow_);
}

bool CShellDialogFactory::TakeOperationEscape() {
    if (gate_ == nullptr) {
        // The gate belongs to a window that never shows, so every input
        // event the operator aims at a real window is dropped while it pumps.
        gateOwner_ = std::make_unique<QWidget>();
        gate_ = new COperationInputGate(gateOwner_.get(), {});
    }
    // Input waits in the window system's queue while the program waits on
    // the unit, so a key the operator presses during the wait arrives in one
    // of these pumps. Only those count: an Esc that closed a box before the
    // operation began is no break of it.
    gate_->ForgetKeys();
    gate_->PumpWhileWaiting();
    return gate_->KeyDown(Qt::Key_Escape);
}

CShellDialogFactory& InstallShellWindows(QWidget* mainWindow) {
    static CShellBoxPresenter presenter;
    static std::unique_ptr<CShellDialogFactory> factory;
    factory = std::make_unique<CShellDialogFactory>(mainWindow);
    shell::SetBoxPresenter(&presenter);
    shell::SetDialogFactory(factory.get());
    InstallGroupDialogs();
    if (mainWindow != nullptr) {
        // The dialogs are the main window's children: the core lets go of
        // them before Qt would delete them a second time.
        CShellDialogFactory* installed = factory.get();
        QObject::connect(mainWindow, &QObject::destroyed, [installed] {
            CloseProgressDialog();
            CloseMonitorDialog();
            CloseSelfTestDialog();
            if (factory.get() == installed) {
                shell::SetDialogFactory(nullptr);
                shell::SetBoxPresenter(nullptr);
                shell::SetGroupDialogs(nullptr);
                factory.reset();
            }
        });
    }
    return *factory;
}
