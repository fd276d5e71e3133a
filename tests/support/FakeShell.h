#pragma once
// Scripted stand-ins for every window the core services reach, plus fake
// sound output and speaker. They record what the core shows (log lines,
// boxes, dialog calls) and answer as the test scripts: box buttons from a
// queue, a break on the n-th pump, keys and request flags.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/CoreServices.h"
#include "foundation/ShellInterfaces.h"
#include "platform/Sound.h"
#include "platform/Speaker.h"

namespace testsupport {

struct LogLine {
    MessageLevel level;
    std::string text;
};

struct BoxRecord {
    std::string caption;
    std::string text;
    MessageBoxStyle style;
};

// One progress dialog the core created, kept after it was destroyed.
struct ProgressRecord {
    std::string title;  // as constructed
    int pinCount = 0;
    bool gangForm = false;
    bool windowCreated = false;
    std::vector<std::string> titles;  // SetTitle calls
    std::vector<int> percents;        // SetWorkProgress calls
    int pumps = 0;
    bool breakFlag = false;
    bool destroyed = false;
};

struct MonitorRecord {
    bool testDevice = false;
    std::string title;
    bool insertionTimer = false;
    int insertionSeconds = 0;
    int pinCount = 0;
    int refreshes = 0;
    int polls = 0;
    int clears = 0;
    std::vector<std::string> countdowns;
    bool destroyed = false;
};

struct SelfTestRecord {
    const std::uint8_t* results = nullptr;
    std::string reportName;
    int refreshes = 0;
    int pumps = 0;
    int waits = 0;
    bool nextHidden = false;
    std::vector<bool> repeatEnabled;  // EnableRepeat calls
    bool destroyed = false;
};

// Unregisters every window interface of the shell, whoever installed it.
void ClearShellInterfaces();

class FakeShell final : public shell::MessageSink,
                        public shell::BoxPresenter,
                        public shell::DialogFactory,
                        public shell::DeviceView,
                        public shell::BufferEditorRunner {
public:
    // Registers every interface; the destructor unregisters them.
    void Install();
    void Uninstall();
    ~FakeShell() override;

    // --- message log ---
    std::vector<LogLine> lines;
    std::vector<std::string> logFiles;
    int statisticsAdded = 0;
    int flushes = 0;
    // Texts of the lines at a level.
    std::vector<std::string> LinesAt(MessageLevel level) const;
    bool HasLine(MessageLevel level, const std::string& text) const;

    // --- boxes ---
    std::vector<BoxRecord> boxes;
    std::deque<int> boxAnswers;  // answered in order; then defaultAnswer
    int defaultAnswer = IDOK;

    // --- progress dialog ---
    std::vector<ProgressRecord> progress;  // every dialog, oldest first
    int breakOnPump = 0;                   // the n-th pump over all dialogs sets the break flag (0: never)
    bool escapeDown = false;               // state of the Esc key the core reads
    std::function<bool()> breakWhen;       // checked at each pump: once it holds, the operator presses Cancel
    bool failWindows = false;              // CreateDialogWindow fails for every dialog
    int totalPumps = 0;
    ProgressRecord& LastProgress() { return progress.back(); }

    // --- the operator's Esc ---
    // Once the condition holds the operator presses Esc, once. As a key
    // pressed at the keyboard, the press reaches the program with the input
    // that the next dispatch takes: a progress dialog's pump, or a wait's with
    // no dialog open. There it waits for that window's next look at the keys
    // (the gang form's Esc test, the wait's own look right after its
    // dispatch) and goes with the window when it closes before one.
    void PressEscapeWhen(std::function<bool()> when);
    // The press reached the program (and when, in clock microseconds) ...
    bool EscapeReached() const { return escapeReachedUs_.has_value(); }
    std::optional<std::uint64_t> EscapeReachedUs() const { return escapeReachedUs_; }
    // ... and a look took it.
    bool EscapeTaken() const { return escapeTaken_; }
    // A dispatch of the window gate: the press reaches it once it is due.
    void DeliverEscape(std::size_t gate);
    // A look at the keys of the window gate: whether the press waits there.
    bool TakeEscape(std::size_t gate);
    // The gate of the waits with no dialog open; a dialog's gate is its index.
    static constexpr std::size_t WaitGate = static_cast<std::size_t>(-1);

    // --- monitor ---
    std::vector<MonitorRecord> monitors;
    bool monitorAbort = false;  // request flags of the live monitor, set by tests or onMonitorPoll
    bool monitorContinue = false;
    bool monitorIgnore = false;
    std::function<void(int poll)> onMonitorPoll;  // runs on each PollKeys, 1-based count

    // --- self test ---
    std::vector<SelfTestRecord> selfTests;
    std::deque<bool> exitRequests;    // successive TakeExitRequest answers; then false
    std::deque<bool> repeatRequests;  // successive TakeRepeatRequest answers; then false
    // Runs on each WaitForRequest (1-based count over all dialogs), before the
    // fake answers; a wait with nothing scripted is the operator pressing Exit.
    std::function<void(int wait)> onSelfTestWait;
    int selfTestWaits = 0;

    // --- device view ---
    std::uint32_t checksum = 0;
    std::string checksumText;
    std::uint32_t savedChecksum = 0;
    bool edited = false;
    std::string fileName;
    long vectorCount = 0;
    int repaints = 0;

    // --- buffer editor ---
    int editorRuns = 0;
    std::function<void(TBuffer&)> editorAction;  // what the "operator" does in the editor

    // Interface implementations.
    int AddLine(MessageLevel level, const char* text) override;
    void OpenLogFile(const char* name) override;
    void AddStatistics() override;
    void FlushToFile() override;
    int ShowBox(const char* caption, const char* text, MessageBoxStyle style) override;
    std::unique_ptr<shell::ProgressDialog> CreateProgressDialog(const char* title, int pinCount) override;
    std::unique_ptr<shell::MonitorDialog> CreateMonitorDialog(bool testDevice, const char* title, bool insertionTimer,
                                                              int insertionSeconds, int pinCount) override;
    std::unique_ptr<shell::SelfTestDialog> CreateSelfTestDialog(const std::uint8_t* results,
                                                                const char* reportName) override;
    void SetChecksum(std::uint32_t sum, const char* text) override;
    void SetFileName(const char* name) override;
    void SetVectorCount(long count) override;
    bool UpdateEditedFlag() override;
    void MarkChecksumSaved() override;
    void Repaint() override;
    void RunEditor(std::int32_t* pageStart, TBuffer& buffer, std::uint8_t blank,
                   BufferSelection* checksumRange) override;
    bool TakeOperationEscape() override;

private:
    bool installed_ = false;
    std::function<bool()> escapeWhen_;
    static constexpr std::size_t NoGate = static_cast<std::size_t>(-2);
    std::size_t escapeAt_ = NoGate;  // the gate the press waits at
    std::optional<std::uint64_t> escapeReachedUs_;
    bool escapeTaken_ = false;
};

// Sound output that never makes noise: reports devices and records plays.
class FakeSound final : public platform::Sound {
public:
    int devices = 0;
    bool playResult = true;
    std::vector<std::filesystem::path> played;
    int OutputDeviceCount() override { return devices; }
    bool PlayWaveFile(const std::filesystem::path& file) override {
        played.push_back(file);
        return playResult;
    }
};

// Speaker that records tones; present or absent as the test says.
class FakeSpeaker final : public platform::Speaker {
public:
    struct ToneRecord {
        std::uint32_t hz;
        std::uint32_t ms;
        std::uint64_t startUs;  // clock time when the tone started
    };
    bool present = true;
    int opens = 0;
    int closes = 0;
    std::vector<ToneRecord> tones;
    bool Open() override;
    void Tone(std::uint32_t hz, std::uint32_t ms) override;
    void Close() override { ++closes; }
};

}  // namespace testsupport
