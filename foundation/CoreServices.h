#pragma once
// The service layer every subsystem calls: message log lines, message boxes,
// the modeless progress dialog with break polling, the mass-production
// monitor and self-test dialogs, the device view's checksum and file texts,
// the tick timers and the pass/fail sounds. It owns no window: the Qt shell (or a test) registers the
// windows it reaches through the interfaces in foundation/ShellInterfaces.h.

#include <cstdint>
#include <string>

class TBuffer;
struct BufferSelection;

using MessageLevel = std::int16_t;

inline constexpr MessageLevel MsgInfo = 1;      // progress lines, elapsed times, user breaks
inline constexpr MessageLevel MsgResult = 2;    // completion and results
inline constexpr MessageLevel MsgWarning = 3;   // aborts and warnings
inline constexpr MessageLevel MsgFileRead = 4;  // data-file reading
inline constexpr MessageLevel MsgError = 5;     // errors

// Message box styles: buttons in the bits above the two low bits, icon in the two low bits.
using MessageBoxStyle = std::uint16_t;
inline constexpr MessageBoxStyle BoxIconBits = 0x0003;
inline constexpr MessageBoxStyle BoxIconError = 0x0000;
inline constexpr MessageBoxStyle BoxIconWarning = 0x0001;
inline constexpr MessageBoxStyle BoxIconInformation = 0x0002;
inline constexpr MessageBoxStyle BoxIconQuestion = 0x0003;
inline constexpr MessageBoxStyle BoxButtonsOk = 0x0400;
inline constexpr MessageBoxStyle BoxButtonsYesNo = 0x0300;
inline constexpr MessageBoxStyle BoxButtonsYesNoCancel = 0x0B00;
inline constexpr MessageBoxStyle BoxButtonsOkCancel = 0x0C00;
inline constexpr MessageBoxStyle BoxButtonsAbortRetryIgnore = 0x7000;
inline constexpr MessageBoxStyle BoxOkCancelQuestion = BoxButtonsOkCancel | BoxIconQuestion;
inline constexpr MessageBoxStyle BoxOkWarning = BoxButtonsOk | BoxIconWarning;
inline constexpr MessageBoxStyle BoxOkInformation = BoxButtonsOk | BoxIconInformation;
inline constexpr MessageBoxStyle BoxOkError = BoxButtonsOk | BoxIconError;

// Button codes a box returns.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// --- message log -----------------------------------------------------------
// Lines longer than 511 characters are cut. Returns 1 when the log view took
// the line, 0 while no log view exists.
int PrintMessage(MessageLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Level 1 line with ElapsedTimeText().
int LogElapsedTime();
// Level 1 "<label><value>h", the value in lower-case hexadecimal.
int LogHexValue(const char* label, std::uint32_t value);
void OpenMessageLogFile(const char* name);
void LogStatistics();
void FlushMessageLog();

// --- message boxes ("Orbelin-Vantu" caption) --------------------------------
int ShowMessageText(const char* text, MessageBoxStyle style);
int ShowMessageBox(MessageBoxStyle style, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool AskOkCancel(const char* text);
int ShowWarningBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ShowInfoBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ShowErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- progress dialog -------------------------------------------------------
// Replaces an open progress dialog. A pin count selects the gang form with the
// module cells (and its Esc break), 0 the single bar. Returns whether the
// window was created; the dialog stays registered either way until closed.
bool OpenProgressDialog(const char* title, int pinCount);
void CloseProgressDialog();
// Dispatches at most one message of the progress dialog, then looks at the
// keys (Esc in the gang form); returns the break flag. Returns false when no
// progress dialog is open.
bool PumpMessages();
// The operator's break as a wait on the programmer sees it: while the
// progress dialog is open, its break flag (Cancel, or Esc in the gang form)
// after the input that arrived during the wait was taken; else whether Esc
// was pressed in the program's windows during the wait.
bool PollOperationBreak();
// An operation begins (true) or ends (false). In between, the operator's
// break (Esc, or Cancel) that a pump or a wait took stands for every later
// pump and wait with a look at the input: the dialogs of the later steps
// report it from their first pump. Either end forgets it, so a break never
// carries into the next command.
void MarkOperationInput(bool operationRunning);
// The bar runs 0 to 100 over total positions; a total of 0 or less shows 100 %.
void SetProgressRange(long total, long step);
void StepProgress();
void AdvanceProgress(long n);
void SetProgressPosition(long position);

// Opens the progress dialog for one loop and closes it on every way out.
class ProgressDialogScope {
public:
    ProgressDialogScope(const char* title, int pinCount) : created_(OpenProgressDialog(title, pinCount)) {}
    ~ProgressDialogScope() { CloseProgressDialog(); }
    ProgressDialogScope(const ProgressDialogScope&) = delete;
    ProgressDialogScope& operator=(const ProgressDialogScope&) = delete;
    bool Created() const { return created_; }

private:
    bool created_;
};

// --- mass-production monitor ----------------------------------------------
bool OpenMonitorDialog(bool testDevice, const char* title, bool insertionTimer, int insertionSeconds, int pinCount);
void CloseMonitorDialog();
void RefreshMonitor();
void PollMonitor();
void PollMonitorAndClear();
bool MonitorAbortRequested();
bool MonitorContinueRequested();
bool MonitorIgnoreRequested();
void ShowMonitorCountdown(int seconds);

// --- self-test dialog -------------------------------------------------------
// results: the 11 result codes the dialog shows; they must outlive the dialog.
bool OpenSelfTestDialog(const std::uint8_t* results, const char* reportName);
void CloseSelfTestDialog();
void RefreshSelfTestResults();
void PumpSelfTestMessages();
// Waits for the operator's Exit or Repeat; false at once when no dialog is open.
bool WaitSelfTestRequest();
void HideSelfTestNext();
void DisableSelfTestRepeat();
void EnableSelfTestRepeat();
bool TakeSelfTestExit();
bool TakeSelfTestRepeat();

// --- device view -----------------------------------------------------------
void RefreshDeviceView();
void ShowChecksum(std::uint32_t sum);
std::string FormatChecksum(std::uint32_t sum);  // "%08Xh"
void ShowFileName(const char* name);
void SetVectorCount(long count);
bool UpdateFileChanged();
void MarkChecksumSaved();
// Runs the buffer editor on buffer; with recompute set and the buffer changed
// by the edit, the device view's checksum follows the buffer.
void RunBufferEditor(std::int32_t* pageStart, TBuffer& buffer, std::uint8_t blank, bool recompute,
                     BufferSelection* checksumRange);

// --- timers ---------------------------------------------------------------
struct TickTimer {
    char text[20];
    std::int32_t expired;
    std::uint32_t start;     // tick count in ms
    std::uint32_t duration;  // ms
    bool IsExpired();        // latches once (now - start) > duration, until Restart
    void Restart();
    void Delay300();
    // Sleeps until (now - start) > duration, as IsExpired would find it at
    // its first look after the wait; the flag itself is left as it is.
    void SleepUntilPast() const;
};

extern TickTimer LinkTimeout;
extern TickTimer OperationClock;
extern TickTimer WaitTimer;

void SetLinkTimeout(std::int16_t seconds);
void SetLinkTimeoutDuration(std::int16_t seconds);
bool LinkTimedOut();
bool CheckLinkTimeout();  // logs "System timer time out !" at level 5 when expired
void StartOperationClock();
const char* ElapsedTimeText();
void StartWaitTimer(std::int16_t ms);
bool WaitTimerExpired();

// --- sounds ---------------------------------------------------------------
// "Ding.wav" / "Chord.wav" from the program folder when a sound output exists,
// else tones on the speaker. Return 1 in the speaker case (also when no
// speaker is there), else the play result. Never fail an operation.
int PlayPassSound();
int PlayFailSound();

// --- files ----------------------------------------------------------------
// True when a file or folder of that name exists.
bool PathExists(const char* path);
