/*
 * Plays the operator and the windows for the core. Once installed, the shell is handed the core's
 * calls, notes them in its public records and answers from flags, queues and callbacks that a test
 * sets. Dialogs it creates go to the core but hold only a reference to the shell and an index into
 * its records, so what they noted stays readable after they are destroyed. A scripted Esc travels
 * in two steps: a dispatch delivers it to one gate, then a look at that same gate takes it.
 */
#include "tests/support/FakeShell.h"

#include <utility>

#include "platform/Clock.h"

namespace testsupport {
namespace {

class FakeProgressDialog final : public shell::ProgressDialog {
public:
    FakeProgressDialog(FakeShell& shell, std::size_t index) : shell_(shell), index_(index) {}
    ~FakeProgressDialog() override { Record().destroyed = true; }

    bool CreateDialogWindow(bool gangForm) override {
        Record().gangForm = gangForm;
        Record().windowCreated = !shell_.failWindows;
        return Record().windowCreated;
    }
    void SetTitle(const char* title) override { Record().titles.emplace_back(title); }
    void SetWorkProgress(int percent) override { Record().percents.push_back(percent); }
    // A held key answers first, so a scripted press waiting at this gate is not used up while
    // escapeDown is set.
    bool EscapeKeyDown() override { return shell_.escapeDown || shell_.TakeEscape(index_); }
    void SetBreak() override { Record().breakFlag = true; }
    // Record() is not const, so this const query indexes the shell's list itself.
    bool BreakRequested() const override { return shell_.progress[index_].breakFlag; }
    void DispatchOneMessage() override {
        ++Record().pumps;
        // Delivery comes before the cancel test, so a press due now is already waiting when the
        // core next asks this dialog for Esc.
        shell_.DeliverEscape(index_);
        // The count runs over all dialogs: with breakOnPump 3 and two pumps spent in a first
        // dialog, the first pump of the second one breaks. It is raised before the comparison, so
        // 0 matches no pump.
        if (++shell_.totalPumps == shell_.breakOnPump || (shell_.breakWhen && shell_.breakWhen())) {
            // The operator pressed Cancel.
            Record().breakFlag = true;
        }
    }

private:
    ProgressRecord& Record() { return shell_.progress[index_]; }
    FakeShell& shell_;
    std::size_t index_;
};

class FakeMonitorDialog final : public shell::MonitorDialog {
public:
    FakeMonitorDialog(FakeShell& shell, std::size_t index) : shell_(shell), index_(index) {}
    ~FakeMonitorDialog() override { Record().destroyed = true; }

    bool CreateDialogWindow() override { return !shell_.failWindows; }
    void UpdateModuleStates() override { ++Record().refreshes; }
    void PollKeys() override {
        // The count belongs to this dialog and starts at 1. The callback runs inside the poll, so
        // request flags it sets are seen by the queries that follow.
        const int poll = ++Record().polls;
        if (shell_.onMonitorPoll) {
            shell_.onMonitorPoll(poll);
        }
    }
    bool AbortRequested() const override { return shell_.monitorAbort; }
    bool ContinueRequested() const override { return shell_.monitorContinue; }
    bool IgnoreRequested() const override { return shell_.monitorIgnore; }
    void ClearRequests() override {
        ++Record().clears;
        // The flags live in the shell, not in the dialog's record, so clearing them here clears
        // them for whichever monitor asks next.
        shell_.monitorAbort = shell_.monitorContinue = shell_.monitorIgnore = false;
    }
    void SetCountdownText(const char* text) override { Record().countdowns.emplace_back(text); }

private:
    MonitorRecord& Record() { return shell_.monitors[index_]; }
    FakeShell& shell_;
    std::size_t index_;
};

class FakeSelfTestDialog final : public shell::SelfTestDialog {
public:
    FakeSelfTestDialog(FakeShell& shell, std::size_t index) : shell_(shell), index_(index) {}
    ~FakeSelfTestDialog() override { Record().destroyed = true; }

    bool CreateDialogWindow() override { return !shell_.failWindows; }
    void ShowResults() override { ++Record().refreshes; }
    void DispatchOneMessage() override { ++Record().pumps; }
    void WaitForRequest() override {
        ++Record().waits;
        ++shell_.selfTestWaits;
        if (shell_.onSelfTestWait) {
            shell_.onSelfTestWait(shell_.selfTestWaits);
        }
        // Tested after the callback, so answers it queues count as scripted. With both queues
        // empty an exit is queued, which lets a loop that waits for a request end. A queued false
        // also counts as scripted.
        if (shell_.exitRequests.empty() && shell_.repeatRequests.empty()) {
            shell_.exitRequests.push_back(true);
        }
    }
    void HideNextButton() override { Record().nextHidden = true; }
    void EnableRepeat(bool enable) override { Record().repeatEnabled.push_back(enable); }
    bool TakeExitRequest() override { return Take(shell_.exitRequests); }
    bool TakeRepeatRequest() override { return Take(shell_.repeatRequests); }

private:
    // Each call uses up one answer: a queue of false, true yields false, then true, then false
    // from there on.
    static bool Take(std::deque<bool>& queue) {
        if (queue.empty()) {
            return false;
        }
        const bool value = queue.front();
        queue.pop_front();
        return value;
    }
    SelfTestRecord& Record() { return shell_.selfTests[index_]; }
    FakeShell& shell_;
    std::size_t index_;
};

}  // namespace

void ClearShellInterfaces() {
    shell::SetMessageSink(nullptr);
    shell::SetBoxPresenter(nullptr);
    shell::SetDialogFactory(nullptr);
    shell::SetDeviceView(nullptr);
    shell::SetBufferEditorRunner(nullptr);
}

void FakeShell::Install() {
    shell::SetMessageSink(this);
    shell::SetBoxPresenter(this);
    shell::SetDialogFactory(this);
    shell::SetDeviceView(this);
    shell::SetBufferEditorRunner(this);
    installed_ = true;
}

// A shell that is not installed leaves the interfaces alone, so a second call, such as the
// destructor's after an explicit one, cannot unregister what another shell has put there since.
void FakeShell::Uninstall() {
    if (!installed_) {
        return;
    }
    // The core owns the dialogs the fake made; they point back here.
    CloseProgressDialog();
    CloseMonitorDialog();
    CloseSelfTestDialog();
    ClearShellInterfaces();
    installed_ = false;
}

// Members are still alive while this body runs, so closing dialogs can still mark their records
// destroyed.
FakeShell::~FakeShell() {
    Uninstall();
}

std::vector<std::string> FakeShell::LinesAt(MessageLevel level) const {
    std::vector<std::string> texts;
    for (const LogLine& line : lines) {
        if (line.level == level) {
            texts.push_back(line.text);
        }
    }
    return texts;
}

bool FakeShell::HasLine(MessageLevel level, const std::string& text) const {
    for (const LogLine& line : lines) {
        if (line.level == level && line.text == text) {
            return true;
        }
    }
    return false;
}

// Arms a new press and forgets the previous one, even if that had reached a gate and was not yet
// taken.
void FakeShell::PressEscapeWhen(std::function<bool()> when) {
    escapeWhen_ = std::move(when);
    escapeAt_ = NoGate;
    escapeReachedUs_.reset();
    escapeTaken_ = false;
}

// The stored time doubles as a latch: once it is set the condition is not asked again, so one
// arming delivers at most one press. The empty-function test matters because calling an empty
// std::function throws.
void FakeShell::DeliverEscape(std::size_t gate) {
    if (escapeReachedUs_ || !escapeWhen_ || !escapeWhen_()) return;
    escapeReachedUs_ = platform::CurrentClock().Microseconds();
    escapeAt_ = gate;
}

// A press waiting at gate 0 is left there by a look from gate 1; the first look from gate 0 takes
// it and the next finds nothing. New dialogs get new indexes, so a press left at a closed dialog's
// gate is not passed on to a later one.
bool FakeShell::TakeEscape(std::size_t gate) {
    if (escapeAt_ != gate) return false;
    escapeAt_ = NoGate;
    escapeTaken_ = true;
    return true;
}

bool FakeShell::TakeOperationEscape() {
    // The wait's gate takes the input that waits, then looks at the keys;
    // a press that reached a dialog's gate is not its.
    DeliverEscape(WaitGate);
    return TakeEscape(WaitGate);
}

int FakeShell::AddLine(MessageLevel level, const char* text) {
    lines.push_back({level, text});
    return 1;
}

void FakeShell::OpenLogFile(const char* name) {
    logFiles.emplace_back(name);
}
void FakeShell::AddStatistics() {
    ++statisticsAdded;
}
void FakeShell::FlushToFile() {
    ++flushes;
}

// The box is recorded whether or not an answer is scripted. With one queued answer, the first box
// gets it and later boxes get defaultAnswer.
int FakeShell::ShowBox(const char* caption, const char* text, MessageBoxStyle style) {
    boxes.push_back({caption, text, style});
    if (boxAnswers.empty()) {
        return defaultAnswer;
    }
    const int answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
}

// The record is appended before the dialog is made, so its index is the last one. An index stays
// valid when the vector grows and moves its elements, where a pointer or reference to the record
// would not.
std::unique_ptr<shell::ProgressDialog> FakeShell::CreateProgressDialog(const char* title, int pinCount) {
    ProgressRecord record;
    record.title = title;
    record.pinCount = pinCount;
    progress.push_back(std::move(record));
    return std::make_unique<FakeProgressDialog>(*this, progress.size() - 1);
}

std::unique_ptr<shell::MonitorDialog> FakeShell::CreateMonitorDialog(bool testDevice, const char* title,
                                                                     bool insertionTimer, int insertionSeconds,
                                                                     int pinCount) {
    MonitorRecord record;
    record.testDevice = testDevice;
    record.title = title;
    record.insertionTimer = insertionTimer;
    record.insertionSeconds = insertionSeconds;
    record.pinCount = pinCount;
    monitors.push_back(std::move(record));
    return std::make_unique<FakeMonitorDialog>(*this, monitors.size() - 1);
}

// Only the pointer to the results is kept, so a test may read through it only while the caller's
// array lives.
std::unique_ptr<shell::SelfTestDialog> FakeShell::CreateSelfTestDialog(const std::uint8_t* results,
                                                                       const char* reportName) {
    SelfTestRecord record;
    record.results = results;
    record.reportName = reportName;
    selfTests.push_back(std::move(record));
    return std::make_unique<FakeSelfTestDialog>(*this, selfTests.size() - 1);
}

void FakeShell::SetChecksum(std::uint32_t sum, const char* text) {
    checksum = sum;
    checksumText = text;
}

void FakeShell::SetFileName(const char* name) {
    fileName = name;
}
void FakeShell::SetVectorCount(long count) {
    vectorCount = count;
}

// The edited flag is worked out only here and on saving; SetChecksum leaves it as it was. Contents
// that differ but give the saved checksum count as unedited.
bool FakeShell::UpdateEditedFlag() {
    edited = checksum != savedChecksum;
    return edited;
}

void FakeShell::MarkChecksumSaved() {
    savedChecksum = checksum;
    edited = false;
}

void FakeShell::Repaint() {
    ++repaints;
}

// The scripted action gets the buffer by reference and changes it in place; the page start and
// checksum range are left untouched.
void FakeShell::RunEditor(std::int32_t*, TBuffer& buffer, std::uint8_t, BufferSelection*) {
    ++editorRuns;
    if (editorAction) {
        editorAction(buffer);
    }
}

// Failed attempts are counted too.
bool FakeSpeaker::Open() {
    ++opens;
    return present;
}

// The start time is read before the sleep, and sleeping on the installed clock makes the tone take
// its full length: a 100 ms tone puts the next start at least 100000 microseconds later on a
// virtual clock.
void FakeSpeaker::Tone(std::uint32_t hz, std::uint32_t ms) {
    platform::Clock& clock = platform::CurrentClock();
    tones.push_back({hz, ms, clock.Microseconds()});
    clock.SleepMs(ms);
}

}  // namespace testsupport
