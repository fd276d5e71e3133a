#pragma once
// The service layer every subsystem calls: message log lines, message boxes,
// the modeless progress dialog with break polling, the tick timers and the
// pass/fail sounds. It owns no window: the Qt shell (or a test) registers the
// windows it reaches through the interfaces in foundation/ShellInterfaces.h.

#include <cstdint>

using MessageLevel = std::int16_t;

inline constexpr MessageLevel MsgInfo = 1;       // progress lines, elapsed times, user breaks
inline constexpr MessageLevel MsgResult = 2;     // completion and results
inline constexpr MessageLevel MsgWarning = 3;    // aborts and warnings
inline constexpr MessageLevel MsgFileRead = 4;   // data-file reading
inline constexpr MessageLevel MsgError = 5;      // errors

// Message box styles: buttons in the bits above the two low bits, icon in the two low bits.
using MessageBoxStyle = std::uint16_t;
inline constexpr MessageBoxStyle BoxOkCancelQuestion = 0x0C03;
inline constexpr MessageBoxStyle BoxOkWarning = 0x0401;
inline constexpr MessageBoxStyle BoxOkInformation = 0x0402;
inline constexpr MessageBoxStyle BoxOkError = 0x0400;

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

// --- message boxes ("Orbelin-Vantu" caption) --------------------------------
int ShowMessageText(const char* text, MessageBoxStyle style);
int ShowMessageBox(MessageBoxStyle style, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool AskOkCancel(const char* text);
int ShowWarningBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ShowInfoBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ShowErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- progress dialog -------------------------------------------------------
bool OpenProgressDialog(const char* title, int pinCount);
void CloseProgressDialog();
// Dispatches at most one message of the progress dialog; returns the break flag.
// Returns false when no progress dialog is open.
bool PumpMessages();
void SetProgressRange(long total, long step);
void StepProgress();
void AdvanceProgress(long n);
void SetProgressPosition(long position);

// --- timers ---------------------------------------------------------------
struct TickTimer {
    char text[20];
    std::int32_t expired;
    std::uint32_t start;     // tick count in ms
    std::uint32_t duration;  // ms
    bool IsExpired();        // latches once (now - start) > duration, until Restart
    void Restart();
    void Delay300();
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
int PlayPassSound();
int PlayFailSound();
