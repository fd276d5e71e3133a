#pragma once
// The shell's side of the core services: message boxes and the factory of the
// three modeless operation dialogs, registered with the core in one call.

#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <memory>

#include "foundation/CoreServices.h"
#include "foundation/ShellInterfaces.h"

class COperationInputGate;

// Buttons and icon a MessageBoxStyle word selects.
struct BoxLook {
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
};
BoxLook BoxLookForStyle(MessageBoxStyle style);
// The button code (IDOK ... IDNO) the core expects for a pressed button.
int ButtonCode(QMessageBox::StandardButton button);

// Message boxes owned by the window that has the keyboard focus.
class CShellBoxPresenter final : public shell::BoxPresenter {
public:
    int ShowBox(const char* caption, const char* text, MessageBoxStyle style) override;
};

using SelfTestDialogMaker = std::function<std::unique_ptr<shell::SelfTestDialog>(
    const std::uint8_t* results, const char* reportName, QWidget* owner)>;

// Makes the progress dialog, the monitor and (through the maker the self-test
// window installs) the self-test dialog, all over the main window.
class CShellDialogFactory final : public shell::DialogFactory {
public:
    explicit CShellDialogFactory(QWidget* mainWindow) : mainWindow_(mainWindow) {}
    std::unique_ptr<shell::ProgressDialog> CreateProgressDialog(const char* title, int pinCount) override;
    std::unique_ptr<shell::MonitorDialog> CreateMonitorDialog(bool testDevice, const char* title, bool insertionTimer,
                                                              int insertionSeconds, int pinCount) override;
    std::unique_ptr<shell::SelfTestDialog> CreateSelfTestDialog(const std::uint8_t* results,
                                                                const char* reportName) override;
    void SetSelfTestDialogMaker(SelfTestDialogMaker maker) { selfTestMaker_ = std::move(maker); }
    bool TakeOperationEscape() override;

private:
    QWidget* mainWindow_;
    SelfTestDialogMaker selfTestMaker_;
    // The input gate of waits without a progress dialog, made at the first.
    std::unique_ptr<QWidget> gateOwner_;
    COperationInputGate* gate_ = nullptr;
};

// Registers the box presenter and the dialog factory for mainWindow. When the
// main window goes, the open dialogs are closed and both are unregistered.
// Returns the factory so that the self-test window can add its maker.
CShellDialogFactory& InstallShellWindows(QWidget* mainWindow);
