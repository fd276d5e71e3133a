#include "foundation/CoreServices.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "foundation/ShellInterfaces.h"
#include "foundation/SystemSettings.h"
#include "foundation/TBuffer.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Sound.h"
#include "platform/Speaker.h"

namespace {

constexpr const char* BoxCaption = "Orbelin-Vantu";
constexpr std::size_t LogLineSize = 512;
constexpr std::size_t BoxTextSize = 256;

shell::MessageSink* messageSink = nullptr;
shell::BoxPresenter* boxPresenter = nullptr;
shell::DialogFactory* dialogFactory = nullptr;
shell::DeviceView* deviceView = nullptr;
shell::BufferEditorRunner* bufferEditorRunner = nullptr;

// The one progress dialog and the range its bar shows.
struct ProgressState {
    std::unique_ptr<shell::ProgressDialog> dialog;
    bool gangForm = false;
    long position = 0;
    long step = 1;
    double scale = 1.0;  // positions per percent
    bool emptyRange = false;
};
ProgressState progress;

// The operator's break during an operation: from its start to its end, a
// break one of its pumps or waits took.
struct OperationBreak {
    bool running = false;
    bool taken = false;
};
OperationBreak operationBreak;

std::unique_ptr<shell::MonitorDialog> monitorDialog;
std::unique_ptr<shell::SelfTestDialog> selfTestDialog;

std::uint32_t Now() {
    return platform::CurrentClock().TickMs();
}

void ShowProgressPosition() {
    if (!progress.dialog) {
        return;
    }
    int percent = 100;
    if (!progress.emptyRange) {
        const double p = static_cast<double>(progress.position) / progress.scale;
        percent = p <= 0 ? 0 : (p >= 100 ? 100 : static_cast<int>(p));
    }
    progress.dialog->SetWorkProgress(percent);
}

int ShowFormattedBox(MessageBoxStyle style, const char* format, va_list args) {
    char text[BoxTextSize];
    std::vsnprintf(text, sizeof text, format, args);
    return ShowMessageText(text, style);
}

}  // namespace

namespace shell {

void SetMessageSink(MessageSink* sink) {
    messageSink = sink;
}
void SetBoxPresenter(BoxPresenter* presenter) {
    boxPresenter = presenter;
}
void SetDialogFactory(DialogFactory* factory) {
    dialogFactory = factory;
}
void SetDeviceView(DeviceView* view) {
    deviceView = view;
}
void SetBufferEditorRunner(BufferEditorRunner* runner) {
    bufferEditorRunner = runner;
}

}  // namespace shell

// --- message log -------------------------------------------------------------

int PrintMessage(MessageLevel level, const char* format, ...) {
    if (messageSink == nullptr) {
        return 0;
    }
    char line[LogLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return messageSink->AddLine(level, line);
}

int LogElapsedTime() {
    return PrintMessage(MsgInfo, "%s", ElapsedTimeText());
}

int LogHexValue(const char* label, std::uint32_t value) {
    return PrintMessage(MsgInfo, "%s%lxh", label, static_cast<unsigned long>(value));
}

void OpenMessageLogFile(const char* name) {
    if (messageSink != nullptr) {
        messageSink->OpenLogFile(name);
    }
}

void LogStatistics() {
    if (messageSink != nullptr) {
        messageSink->AddStatistics();
    }
}

void FlushMessageLog() {
    if (messageSink != nullptr) {
        messageSink->FlushToFile();
    }
}

// --- message boxes -------------------------------------------------------------

int ShowMessageText(const char* text, MessageBoxStyle style) {
    if (boxPresenter == nullptr) {
        return 0;
    }
    return boxPresenter->ShowBox(BoxCaption, text, style);
}

int ShowMessageBox(MessageBoxStyle style, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int button = ShowFormattedBox(style, format, args);
    va_end(args);
    return button;
}

bool AskOkCancel(const char* text) {
    // The question may hold file names and the like: data, never a format.
    return ShowMessageBox(BoxOkCancelQuestion, "%s", text) == IDOK;
}

int ShowWarningBox(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int button = ShowFormattedBox(BoxOkWarning, format, args);
    va_end(args);
    return button;
}

int ShowInfoBox(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int button = ShowFormattedBox(BoxOkInformation, format, args);
    va_end(args);
    return button;
}

int ShowErrorBox(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int button = ShowFormattedBox(BoxOkError, format, args);
    va_end(args);
    return button;
}

// --- progress dialog -------------------------------------------------------------

bool OpenProgressDialog(const char* title, int pinCount) {
    CloseProgressDialog();
    if (dialogFactory == nullptr) {
        return false;
    }
    progress.dialog = dialogFactory->CreateProgressDialog(title, pinCount);
    if (!progress.dialog) {
        return false;
    }
    progress.gangForm = pinCount != 0;
    if (!progress.dialog->CreateDialogWindow(progress.gangForm)) {
        // Stays registered: CloseProgressDialog frees it.
        return false;
    }
    progress.dialog->SetTitle(title);
    return true;
}

void CloseProgressDialog() {
    progress = ProgressState{};
}

namespace {

// A break a look took during an operation stands for its later looks, in
// the dialogs of its later steps too, each of which starts without one.
bool KeepOperationBreak(bool broken) {
    if (broken && operationBreak.running) operationBreak.taken = true;
    return broken || operationBreak.taken;
}

// The progress dialog's break flag once the input it just dispatched was
// looked at.
bool BreakAfterDispatch() {
    // The dispatched message may have closed the dialog.
    if (!progress.dialog) return KeepOperationBreak(false);
    // Only the gang form has a Cancel button; the single bar ignores Esc.
    if (progress.gangForm && progress.dialog->EscapeKeyDown()) progress.dialog->SetBreak();
    return KeepOperationBreak(progress.dialog->BreakRequested());
}

}  // namespace

bool PumpMessages() {
    shell::ProgressDialog* dialog = progress.dialog.get();
    if (dialog == nullptr) {
        return false;
    }
    // The keys are looked at after the dispatch: an Esc that arrives with
    // the input this pump takes breaks at this pump. Looked at before, it
    // would wait for the next pump, and a step's last pump has none after it.
    dialog->DispatchOneMessage();
    return BreakAfterDispatch();
}

bool PollOperationBreak() {
    shell::ProgressDialog* dialog = progress.dialog.get();
    if (dialog == nullptr) return KeepOperationBreak(dialogFactory != nullptr && dialogFactory->TakeOperationEscape());
    // The input that arrived during the wait is taken first, so an Esc
    // pressed in it counts at this poll, not the next.
    dialog->DispatchWhileWaiting();
    return BreakAfterDispatch();
}

void MarkOperationInput(bool operationRunning) {
    operationBreak = OperationBreak{operationRunning, false};
}

void SetProgressRange(long total, long step) {
    progress.step = step;
    // Nothing to do is all done: a total of 0 or less would divide by zero.
    progress.emptyRange = total <= 0;
    progress.scale = progress.emptyRange ? 1.0 : static_cast<double>(total) / 100.0;
    progress.position = 0;
    ShowProgressPosition();
}

void StepProgress() {
    progress.position += progress.step;
    ShowProgressPosition();
}

void AdvanceProgress(long n) {
    progress.position += n;
    ShowProgressPosition();
}

void SetProgressPosition(long position) {
    progress.position = position;
    ShowProgressPosition();
}

// --- mass-production monitor -------------------------------------------------------

bool OpenMonitorDialog(bool testDevice, const char* title, bool insertionTimer, int insertionSeconds, int pinCount) {
    CloseMonitorDialog();
    if (dialogFactory == nullptr) {
        return false;
    }
    monitorDialog = dialogFactory->CreateMonitorDialog(testDevice, title, insertionTimer, insertionSeconds, pinCount);
    return monitorDialog && monitorDialog->CreateDialogWindow();
}

void CloseMonitorDialog() {
    monitorDialog.reset();
}

void RefreshMonitor() {
    if (monitorDialog) {
        monitorDialog->UpdateModuleStates();
    }
}

void PollMonitor() {
    if (monitorDialog) {
        monitorDialog->PollKeys();
    }
}

void PollMonitorAndClear() {
    PollMonitor();
    if (monitorDialog) {
        monitorDialog->ClearRequests();
    }
}

bool MonitorAbortRequested() {
    return monitorDialog && monitorDialog->AbortRequested();
}
bool MonitorContinueRequested() {
    return monitorDialog && monitorDialog->ContinueRequested();
}
bool MonitorIgnoreRequested() {
    return monitorDialog && monitorDialog->IgnoreRequested();
}

void ShowMonitorCountdown(int seconds) {
    if (monitorDialog) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", seconds);
        monitorDialog->SetCountdownText(text);
    }
}

// --- self-test dialog ---------------------------------------------------------------

bool OpenSelfTestDialog(const std::uint8_t* results, const char* reportName) {
    CloseSelfTestDialog();
    if (dialogFactory == nullptr) {
        return false;
    }
    selfTestDialog = dialogFactory->CreateSelfTestDialog(results, reportName);
    return selfTestDialog && selfTestDialog->CreateDialogWindow();
}

void CloseSelfTestDialog() {
    selfTestDialog.reset();
}

void RefreshSelfTestResults() {
    if (selfTestDialog) {
        selfTestDialog->ShowResults();
    }
}

void PumpSelfTestMessages() {
    if (selfTestDialog) {
        selfTestDialog->DispatchOneMessage();
    }
}

bool WaitSelfTestRequest() {
    if (!selfTestDialog) {
        return false;
    }
    selfTestDialog->WaitForRequest();
    return true;
}

void HideSelfTestNext() {
    if (selfTestDialog) {
        selfTestDialog->HideNextButton();
    }
}

void DisableSelfTestRepeat() {
    if (selfTestDialog) {
        selfTestDialog->EnableRepeat(false);
    }
}

void EnableSelfTestRepeat() {
    if (selfTestDialog) {
        selfTestDialog->EnableRepeat(true);
    }
}

bool TakeSelfTestExit() {
    return selfTestDialog && selfTestDialog->TakeExitRequest();
}
bool TakeSelfTestRepeat() {
    return selfTestDialog && selfTestDialog->TakeRepeatRequest();
}

// --- device view ------------------------------------------------------------------------

void RefreshDeviceView() {
    if (deviceView != nullptr) {
        deviceView->Repaint();
    }
}

std::string FormatChecksum(std::uint32_t sum) {
    char text[16];
    std::snprintf(text, sizeof text, "%08Xh", static_cast<unsigned>(sum));
    return text;
}

void ShowChecksum(std::uint32_t sum) {
    if (deviceView != nullptr) {
        deviceView->SetChecksum(sum, FormatChecksum(sum).c_str());
    }
}

void ShowFileName(const char* name) {
    if (deviceView != nullptr) {
        deviceView->SetFileName(name);
    }
}

void SetVectorCount(long count) {
    if (deviceView != nullptr) {
        deviceView->SetVectorCount(count);
    }
}

bool UpdateFileChanged() {
    return deviceView != nullptr && deviceView->UpdateEditedFlag();
}

void MarkChecksumSaved() {
    if (deviceView != nullptr) {
        deviceView->MarkChecksumSaved();
    }
}

void RunBufferEditor(std::int32_t* pageStart, TBuffer& buffer, std::uint8_t blank, bool recompute,
                     BufferSelection* checksumRange) {
    if (bufferEditorRunner != nullptr) {
        bufferEditorRunner->RunEditor(pageStart, buffer, blank, checksumRange);
        if (recompute && buffer.IsModified()) {
            ShowChecksum(buffer.UpdateChecksum());
            UpdateFileChanged();
        }
    }
    RefreshDeviceView();
}

// --- timers --------------------------------------------------------------------------------

TickTimer LinkTimeout{};
TickTimer OperationClock{};
TickTimer WaitTimer{};

bool TickTimer::IsExpired() {
    if (expired == 0 && static_cast<std::uint32_t>(Now() - start) > duration) {
        expired = 1;
    }
    return expired != 0;
}

void TickTimer::Restart() {
    start = Now();
    expired = 0;
}

void TickTimer::Delay300() {
    duration = 300;
    start = Now();
    SleepUntilPast();
}

// A wait whose only work is to let time pass sleeps instead of spinning on
// the tick count, so the core is free for everything else on the machine.
// It ends as the spin did, at the start of the first tick past the duration:
// the sleep is reckoned in microseconds to that tick's start. None of these
// waits looks at the operator's keys, so the sleep runs to its end in one go.
void TickTimer::SleepUntilPast() const {
    platform::Clock& clock = platform::CurrentClock();
    for (;;) {
        const std::uint64_t nowUs = clock.Microseconds();
        const auto elapsed = static_cast<std::uint32_t>(static_cast<std::uint32_t>(nowUs / 1000) - start);
        if (elapsed > duration) return;
        clock.SleepUs((std::uint64_t{duration - elapsed} + 1) * 1000 - nowUs % 1000);
    }
}

void SetLinkTimeout(std::int16_t seconds) {
    SetLinkTimeoutDuration(seconds);
    LinkTimeout.Restart();
}

void SetLinkTimeoutDuration(std::int16_t seconds) {
    LinkTimeout.duration = static_cast<std::uint32_t>(std::int32_t{seconds} * 1000);
}

bool LinkTimedOut() {
    return LinkTimeout.expired != 0;
}

bool CheckLinkTimeout() {
    if (LinkTimeout.expired != 0) {
        PrintMessage(MsgError, "System timer time out !");
        return false;
    }
    return true;
}

void StartOperationClock() {
    OperationClock.Restart();
}

const char* ElapsedTimeText() {
    const std::uint32_t ms = Now() - OperationClock.start;
    std::snprintf(OperationClock.text, sizeof OperationClock.text, "%02u:%02u:%02u.%02u",
                  static_cast<unsigned>(ms / 3600000u % 24u), static_cast<unsigned>(ms / 60000u % 60u),
                  static_cast<unsigned>(ms / 1000u % 60u), static_cast<unsigned>(ms / 10u % 100u));
    return OperationClock.text;
}

void StartWaitTimer(std::int16_t ms) {
    WaitTimer.duration = static_cast<std::uint32_t>(std::int32_t{ms});
    WaitTimer.Restart();
}

bool WaitTimerExpired() {
    return WaitTimer.IsExpired();
}

// --- sounds ------------------------------------------------------------------------------------

namespace {

struct Tone {
    std::uint32_t hz;
    std::uint32_t ms;
    std::uint32_t pauseAfterMs;
};

int PlaySound(const char* fileName, std::initializer_list<Tone> tones) {
    platform::Sound& sound = platform::CurrentSound();
    if (sound.OutputDeviceCount() > 0) {
        return sound.PlayWaveFile(platform::ExecutableFolder() / fileName) ? 1 : 0;
    }
    platform::Speaker& speaker = platform::CurrentSpeaker();
    if (speaker.Open()) {
        for (const Tone& tone : tones) {
            speaker.Tone(tone.hz, tone.ms);
            if (tone.pauseAfterMs != 0) {
                speaker.Pause(tone.pauseAfterMs);
            }
        }
        speaker.Close();
    }
    return 1;
}

}  // namespace

int PlayPassSound() {
    return PlaySound("Ding.wav", {{4500, 100, 0}});
}

int PlayFailSound() {
    return PlaySound("Chord.wav", {{600, 80, 60}, {600, 100, 0}});
}

// --- files ---------------------------------------------------------------------------------------

bool PathExists(const char* path) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}
