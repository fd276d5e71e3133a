#pragma once
// The windows the core services reach, as the core sees them. The Qt shell
// implements these and registers them; tests register scripted fakes. A null
// registration means the window does not exist: the core services then drop
// log lines, answer boxes with 0 and skip view updates.

#include <cstdint>
#include <memory>

#include "foundation/CoreServices.h"

class TBuffer;
struct BufferSelection;

namespace shell {

// The message log view.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Takes one finished line (no format characters are interpreted); returns 1.
    virtual int AddLine(MessageLevel level, const char* text) = 0;
    virtual void OpenLogFile(const char* name) = 0;
    virtual void AddStatistics() = 0;
    virtual void FlushToFile() = 0;
};

// Message boxes, owned by the focused window. Returns the button code
// (IDOK ... IDNO) of the button pressed.
class BoxPresenter {
public:
    virtual ~BoxPresenter() = default;
    virtual int ShowBox(const char* caption, const char* text, MessageBoxStyle style) = 0;
};

// The progress dialog of a running step.
class ProgressDialog {
public:
    virtual ~ProgressDialog() = default;
    // Creates and shows the window: the gang form with the module cells, or
    // the single bar. False when the window could not be created.
    virtual bool CreateDialogWindow(bool gangForm) = 0;
    virtual void SetTitle(const char* title) = 0;
    // Percent 0 to 100 of the bar.
    virtual void SetWorkProgress(int percent) = 0;
    virtual bool EscapeKeyDown() = 0;
    virtual void SetBreak() = 0;
    virtual bool BreakRequested() const = 0;
    // Takes at most one pending message of the dialog's own window and
    // dispatches it; never one of the main window.
    virtual void DispatchOneMessage() = 0;
    // As DispatchOneMessage, from a wait on the programmer: the wait leaves
    // time to take the window system's input every time.
    virtual void DispatchWhileWaiting() { DispatchOneMessage(); }
};

// The mass-production monitor.
class MonitorDialog {
public:
    virtual ~MonitorDialog() = default;
    virtual bool CreateDialogWindow() = 0;
    virtual void UpdateModuleStates() = 0;
    // Keyboard requests, then one message of the monitor's window.
    virtual void PollKeys() = 0;
    virtual bool AbortRequested() const = 0;
    virtual bool ContinueRequested() const = 0;
    virtual bool IgnoreRequested() const = 0;
    virtual void ClearRequests() = 0;
    virtual void SetCountdownText(const char* text) = 0;
};

inline constexpr int SelfTestResultCount = 11;  // RAM, then modules 0 to 7, and two spare

// The self-test dialog.
class SelfTestDialog {
public:
    virtual ~SelfTestDialog() = default;
    virtual bool CreateDialogWindow() = 0;
    virtual void ShowResults() = 0;
    virtual void DispatchOneMessage() = 0;
    // Waits, with the rest of the shell blocked, until the operator asks for
    // Exit or Repeat (or closes the dialog, which counts as Exit); no busy loop.
    virtual void WaitForRequest() = 0;
    // The button changes redraw the dialog at once.
    virtual void HideNextButton() = 0;
    virtual void EnableRepeat(bool enable) = 0;
    // Return the request flag and clear it.
    virtual bool TakeExitRequest() = 0;
    virtual bool TakeRepeatRequest() = 0;
};

// Makes the three modeless dialogs, parented to the main window.
class DialogFactory {
public:
    virtual ~DialogFactory() = default;
    virtual std::unique_ptr<ProgressDialog> CreateProgressDialog(const char* title, int pinCount) = 0;
    virtual std::unique_ptr<MonitorDialog> CreateMonitorDialog(bool testDevice, const char* title, bool insertionTimer,
                                                               int insertionSeconds, int pinCount) = 0;
    // results: SelfTestResultCount codes the dialog shows, owned by the caller
    // and alive while the dialog is.
    virtual std::unique_ptr<SelfTestDialog> CreateSelfTestDialog(const std::uint8_t* results,
                                                                 const char* reportName) = 0;
    // While an operation waits on the programmer and no progress dialog is
    // open: takes the pending events, so the windows stay painted, drops the
    // operator's input to every window (no second command starts), and tells
    // whether Esc was pressed during this wait.
    virtual bool TakeOperationEscape() { return false; }
};

// The device view's checksum, file and count fields.
class DeviceView {
public:
    virtual ~DeviceView() = default;
    virtual void SetChecksum(std::uint32_t sum, const char* text) = 0;
    virtual void SetFileName(const char* name) = 0;
    virtual void SetVectorCount(long count) = 0;
    // Edited flag := checksum differs from the saved checksum; returns it.
    virtual bool UpdateEditedFlag() = 0;
    // Saved checksum := checksum; edited flag cleared.
    virtual void MarkChecksumSaved() = 0;
    // Invalidates and repaints at once.
    virtual void Repaint() = 0;
};

// Runs the buffer editor modally over the main window.
class BufferEditorRunner {
public:
    virtual ~BufferEditorRunner() = default;
    virtual void RunEditor(std::int32_t* pageStart, TBuffer& buffer, std::uint8_t blank,
                           BufferSelection* checksumRange) = 0;
};

// Registration; nullptr means the window is gone. Not owned.
void SetMessageSink(MessageSink* sink);
void SetBoxPresenter(BoxPresenter* presenter);
void SetDialogFactory(DialogFactory* factory);
void SetDeviceView(DeviceView* view);
void SetBufferEditorRunner(BufferEditorRunner* runner);

}  // namespace shell
