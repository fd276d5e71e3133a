/*
 * Calls the program's free functions for logging, boxes, dialogs, the device view, timers and
 * sounds, and checks what reaches the recording objects behind them. The fixture supplies those
 * objects as `shell`, `clock`, `sound` and `speaker`. A test first sets the answers or failures it
 * wants, then makes the calls, then reads the recorded lists and counters. The open dialog, the
 * link and wait timers and the operation clock are shared state, so the order of calls inside a
 * test matters. Time moves by advancing `clock`, which lets limits be tested to the exact
 * millisecond.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "foundation/CoreServices.h"
#include "foundation/ShellInterfaces.h"
#include "foundation/TBuffer.h"
#include "platform/Paths.h"
#include "platform/SoundPlayer.h"
#include "tests/support/AlsaFileDevice.h"
#include "tests/support/CaseNames.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/CountingClock.h"
#include "tests/support/ScratchEnvironment.h"

namespace {

using testsupport::CoreFixture;

// --- message log ---------------------------------------------------------------

using MessageLogTest = CoreFixture;

TEST_F(MessageLogTest, LinesReachTheLogViewWithTheirLevel) {
    // A return of 1 means the view took the line. The test that removes the sink gets 0 from the
    // same functions.
    EXPECT_EQ(PrintMessage(MsgResult, "%s completed !", "Program"), 1);
    EXPECT_EQ(LogHexValue("User Break Page ", 0x1A2B), 1);
    // With a read step of 0 the clock does not move when it is read, so the logged time is exactly
    // the 61500 ms added below: 1 minute, 1 second and 50 hundredths.
    clock.SetReadStepUs(0);
    StartOperationClock();
    clock.AdvanceMs(61500);
    LogElapsedTime();
    ASSERT_EQ(shell.lines.size(), 3u);
    EXPECT_EQ(shell.lines[0].level, MsgResult);
    EXPECT_EQ(shell.lines[0].text, "Program completed !");
    EXPECT_EQ(shell.lines[1].level, MsgInfo);
    EXPECT_EQ(shell.lines[1].text, "User Break Page 1a2bh");
    EXPECT_EQ(shell.lines[2].level, MsgInfo);
    EXPECT_EQ(shell.lines[2].text, "00:01:01.50");
}

// The part past the limit is dropped and not carried into a second line: 2000 characters give one
// line of 511.
TEST_F(MessageLogTest, LongLinesAreCutAt511Characters) {
    const std::string longText(2000, 'x');
    PrintMessage(MsgError, "%s", longText.c_str());
    ASSERT_EQ(shell.lines.size(), 1u);
    EXPECT_EQ(shell.lines[0].text, std::string(511, 'x'));
}

TEST_F(MessageLogTest, LogFileOperationsGoToTheView) {
    OpenMessageLogFile("KS0102030405");
    LogStatistics();
    FlushMessageLog();
    ASSERT_EQ(shell.logFiles.size(), 1u);
    EXPECT_EQ(shell.logFiles[0], "KS0102030405");
    EXPECT_EQ(shell.statisticsAdded, 1);
    EXPECT_EQ(shell.flushes, 1);
}

// What is logged before the log view exists is dropped: the view that comes
// later gets none of it, and no box shows it in its place.
TEST_F(MessageLogTest, BeforeTheViewExistsEverythingIsDroppedQuietly) {
    // Only the message sink is taken away. The rest of `shell` stays in place, so a box shown
    // instead of the lost line would still be recorded.
    shell::SetMessageSink(nullptr);
    EXPECT_EQ(PrintMessage(MsgError, "lost %d", 1), 0);
    EXPECT_EQ(LogHexValue("x", 1), 0);
    OpenMessageLogFile("name");
    LogStatistics();
    FlushMessageLog();
    EXPECT_TRUE(shell.boxes.empty());

    // The sink comes back after the losses, so a queue of old lines would show up now. The counts
    // below are 1, 0 and 1 because nothing logged, added or flushed earlier is caught up.
    shell::SetMessageSink(&shell);
    EXPECT_EQ(PrintMessage(MsgInfo, "first"), 1);
    FlushMessageLog();
    ASSERT_EQ(shell.lines.size(), 1u);
    EXPECT_EQ(shell.lines[0].text, "first");
    EXPECT_TRUE(shell.logFiles.empty());
    EXPECT_EQ(shell.statisticsAdded, 0);
    EXPECT_EQ(shell.flushes, 1);
}

// --- boxes ------------------------------------------------------------------------

struct BoxCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // A lambda without captures converts to a plain function pointer. That lets functions with
    // different formats and arguments share one table.
    int (*show)();
    MessageBoxStyle style;
    const char* text;
};

// The first three rows check that each kind of box brings its own style value. "Styled" passes a
// style in and expects it back unchanged. "ReadyText" has no arguments for its percent signs: the
// text must come out exactly as it went in, because ShowMessageText does no formatting.
const BoxCase kBoxCases[] = {
    {"Warning", [] { return ShowWarningBox("Cannot not open file : %s !", "a.hex"); }, 0x0401,
     "Cannot not open file : a.hex !"},
    {"Info", [] { return ShowInfoBox("Self test completed. Save report to file %s", "selftest.rep"); }, 0x0402,
     "Self test completed. Save report to file selftest.rep"},
    {"Error", [] { return ShowErrorBox("%d error(s)", 3); }, 0x0400, "3 error(s)"},
    {"Styled", [] { return ShowMessageBox(0x0B03, "Save %s ?", "x.prj"); }, 0x0B03, "Save x.prj ?"},
    {"ReadyText", [] { return ShowMessageText("100% done %s", 0x7001); }, 0x7001, "100% done %s"},
};

class BoxTest : public CoreFixture, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxTest, ShowsTextWithStyleAndCaptionAndReturnsTheButton) {
    // The answer is set before the call, since the box function returns only with a button.
    // IDRETRY is not 0, the value returned when there are no windows, so it must have come from
    // the box.
    shell.boxAnswers = {IDRETRY};
    EXPECT_EQ(GetParam().show(), IDRETRY);
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].caption, "Orbelin-Vantu");
    EXPECT_EQ(shell.boxes[0].style, GetParam().style);
    EXPECT_EQ(shell.boxes[0].text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BoxTest, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

using AskOkCancelTest = CoreFixture;

TEST_F(AskOkCancelTest, TextIsShownAsGivenNeverAsAFormat) {
    // Used as a format, this text would make %s and %x read arguments that do not exist and %n
    // write through one. File names can contain a percent sign, so the text has to travel as data.
    const char* text = "Overwrite C:%s\\%n%x 100% ?";
    // The answers are used up in order: the first call gets OK and gives true, the second gets
    // Cancel and gives false.
    shell.boxAnswers = {IDOK, IDCANCEL};
    EXPECT_TRUE(AskOkCancel(text));
    EXPECT_FALSE(AskOkCancel(text));
    ASSERT_EQ(shell.boxes.size(), 2u);
    EXPECT_EQ(shell.boxes[0].text, text);
    EXPECT_EQ(shell.boxes[0].style, BoxOkCancelQuestion);
}

// The limit holds on both paths, for a ready text and for one built from a format. It is shorter
// than the 511 characters of a log line.
TEST_F(AskOkCancelTest, BoxTextsLongerThan255AreCut) {
    const std::string longText(1000, 'q');
    AskOkCancel(longText.c_str());
    ShowWarningBox("%s", longText.c_str());
    ASSERT_EQ(shell.boxes.size(), 2u);
    EXPECT_EQ(shell.boxes[0].text, std::string(255, 'q'));
    EXPECT_EQ(shell.boxes[1].text, std::string(255, 'q'));
}

TEST_F(AskOkCancelTest, WithoutWindowsNothingIsConfirmed) {
    // With no shell there is nobody to ask. The answer must then be false, or a caller would go
    // ahead with an action that no one confirmed. ShowInfoBox gives 0, which is no button's
    // number.
    shell.Uninstall();
    EXPECT_FALSE(AskOkCancel("Retry ?"));
    EXPECT_EQ(ShowInfoBox("x"), 0);
}

// --- progress dialog ------------------------------------------------------------

using ProgressDialogTest = CoreFixture;

TEST_F(ProgressDialogTest, PinCountSelectsTheGangFormAndOpeningReplacesTheOldDialog) {
    // A pin count above 0 selects the gang form and 0 the single bar. There is one dialog at a
    // time, so the second opening destroys the first; its record stays at index 0 for the checks
    // below.
    EXPECT_TRUE(OpenProgressDialog("Programming", 40));
    EXPECT_TRUE(OpenProgressDialog("Verifying", 0));
    ASSERT_EQ(shell.progress.size(), 2u);
    EXPECT_TRUE(shell.progress[0].gangForm);
    EXPECT_EQ(shell.progress[0].pinCount, 40);
    EXPECT_TRUE(shell.progress[0].destroyed);
    EXPECT_EQ(shell.progress[0].titles, std::vector<std::string>{"Programming"});
    EXPECT_FALSE(shell.progress[1].gangForm);
    EXPECT_FALSE(shell.progress[1].destroyed);
    CloseProgressDialog();
    EXPECT_TRUE(shell.progress[1].destroyed);
}

TEST_F(ProgressDialogTest, WindowThatCannotBeCreatedStaysRegisteredUntilClosed) {
    // The failed opening returns false and sets no title, yet the dialog object is still
    // registered. A caller therefore has to close it after a failure as well, which is what the
    // last two lines check.
    shell.failWindows = true;
    EXPECT_FALSE(OpenProgressDialog("Reading", 8));
    ASSERT_EQ(shell.progress.size(), 1u);
    EXPECT_FALSE(shell.progress[0].destroyed);
    EXPECT_TRUE(shell.progress[0].titles.empty());
    CloseProgressDialog();
    EXPECT_TRUE(shell.progress[0].destroyed);
}

// True from PumpMessages means a break. Without a dialog there is nothing that could take one, so
// a loop that pumps simply goes on.
TEST_F(ProgressDialogTest, PumpWithoutADialogReturnsFalse) {
    EXPECT_FALSE(PumpMessages());
    shell.Uninstall();
    EXPECT_FALSE(OpenProgressDialog("Reading", 8));
    EXPECT_FALSE(PumpMessages());
}

TEST_F(ProgressDialogTest, BreakOnTheNthPumpStaysSet) {
    // The break comes on the third pump, and the fourth still reports it, so a loop that misses
    // one result learns of it at the next. The count of 4 shows that pumping continues after the
    // break.
    shell.breakOnPump = 3;
    ProgressDialogScope scope("Reading", 0);
    EXPECT_FALSE(PumpMessages());
    EXPECT_FALSE(PumpMessages());
    EXPECT_TRUE(PumpMessages());
    EXPECT_TRUE(PumpMessages());
    EXPECT_EQ(shell.LastProgress().pumps, 4);
}

TEST_F(ProgressDialogTest, EscBreaksOnlyTheGangForm) {
    // The key counts as held down for the whole test, so the two results differ only by the form
    // of the dialog. Opening "Gang" replaces "Single", and the second pump goes to the new dialog.
    shell.escapeDown = true;
    OpenProgressDialog("Single", 0);
    EXPECT_FALSE(PumpMessages());
    OpenProgressDialog("Gang", 32);
    EXPECT_TRUE(PumpMessages());
    // Each pump takes one message either way.
    EXPECT_EQ(shell.progress[0].pumps, 1);
    EXPECT_EQ(shell.progress[1].pumps, 1);
}

// The operator's Esc reaches the program with the input a pump dispatches.
// The pump that takes it reports the break, in a loop's pump and in a wait's
// poll alike: a step's last pump has no pump after it, and the next step's
// dialog would start without the press. The single bar has no break.
TEST_F(ProgressDialogTest, AnEscArrivingWithThePumpsInputBreaksAtThatPump) {
    struct Row {
        const char* name;
        int pins;
        // Points to the function under test. PumpMessages and PollOperationBreak have the same
        // signature, so one loop body covers both.
        bool (*pump)();
        bool breaks;
    };
    const Row rows[] = {
        {"gang form, loop pump", 32, &PumpMessages, true},
        {"gang form, wait poll", 32, &PollOperationBreak, true},
        {"single bar, loop pump", 0, &PumpMessages, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgressDialogScope scope("Programming", row.pins);
        // The lambda holds a reference to this local variable, so flipping it decides at which
        // pump the key arrives. The first pump runs with it false, to show that no break was
        // pending before the press.
        bool pressed = false;
        shell.PressEscapeWhen([&pressed] { return pressed; });
        EXPECT_FALSE(row.pump());
        pressed = true;
        EXPECT_EQ(row.pump(), row.breaks);
        // The key reaches the program in every row. It is taken as a break only in the gang form;
        // with the single bar it is dispatched and has no effect.
        EXPECT_TRUE(shell.EscapeReached());
        EXPECT_EQ(shell.EscapeTaken(), row.breaks);
    }
}

// During an operation the operator's break, once a look took it, stands for
// the operation's later looks: the next step's dialog and a wait with no
// dialog open. The operation's end forgets it; outside an operation each
// dialog starts without a break.
TEST_F(ProgressDialogTest, ABreakTakenDuringAnOperationStandsUntilItsEnd) {
    // Both rounds make the same calls and differ only in the operation mark. In the second round
    // the later pumps give false, which shows that the press arrives just once; a true in the
    // first round therefore comes from the remembered break.
    for (const bool operation : {true, false}) {
        SCOPED_TRACE(operation ? "during an operation" : "outside an operation");
        MarkOperationInput(operation);
        {
            // The inner block closes this dialog before the next one opens, so a break kept only
            // in the dialog would be lost here.
            ProgressDialogScope erasing("Erasing", 32);
            shell.PressEscapeWhen([] { return true; });
            EXPECT_TRUE(PumpMessages());
        }
        {
            ProgressDialogScope blankChecking("Blank Checking", 32);
            EXPECT_EQ(PumpMessages(), operation) << "the next step's dialog";
        }
        EXPECT_EQ(PollOperationBreak(), operation) << "a wait with no dialog open";
        // Ending the operation drops the remembered break. Without that, the next command would
        // stop at its first pump although nobody pressed a key.
        MarkOperationInput(false);
        ProgressDialogScope next("Programming", 32);
        EXPECT_FALSE(PumpMessages()) << "the next command";
    }
}

TEST_F(ProgressDialogTest, ScopeClosesTheDialogOnEveryWayOut) {
    {
        // The scope opens the dialog when it is built and closes it when it ends, so an early
        // return cannot leave a dialog behind. The pump after the block finds none.
        ProgressDialogScope scope("Erasing", 8);
        EXPECT_TRUE(scope.Created());
    }
    ASSERT_EQ(shell.progress.size(), 1u);
    EXPECT_TRUE(shell.progress[0].destroyed);
    EXPECT_FALSE(PumpMessages());
}

struct RangeCase {
    const char* name;
    // The position that counts as 100 percent. Zero and negative values are allowed and must not
    // lead to a division by zero.
    long total;
    // The amount one StepProgress call adds to the position; AdvanceProgress takes its own amount
    // and ignores this one.
    long step;
    void (*moves)();
    std::vector<int> percents;  // after SetProgressRange's own 0
};

// The first number in each list comes from SetProgressRange itself: 0 for a positive total, 100
// for a total of zero or less. Each later number belongs to one call in `moves`.
const RangeCase kRangeCases[] = {
    {"Steps",
     200,
     10,
     [] {
         // Three steps of 10 on a scale of 200 reach 10, 20 and 30, which is 5, 10 and 15 percent.
         StepProgress();
         StepProgress();
         StepProgress();
     },
     {0, 5, 10, 15}},
    {"SmallTotalMovesMoreThanOnePercent",
     50,
     1,
     [] {
         // AdvanceProgress adds to the position: 1 of 50 is 2 percent, then 1 + 24 = 25 of 50 is
         // 50 percent.
         AdvanceProgress(1);
         AdvanceProgress(24);
     },
     {0, 2, 50}},
    {"FractionsAreCutDown",
     300,
     1,
     [] {
         // SetProgressPosition replaces the position. 2 of 300 is 0.67 percent and shows 0; 299 of
         // 300 is 99.67 and shows 99, so the bar does not read 100 before the work is done.
         SetProgressPosition(2);
         SetProgressPosition(299);
     },
     {0, 0, 99}},
    {"NeverPast100",
     10,
     1,
     [] {
         // 11 of 10 would be 110 percent. The bar holds at 100, both here and for a far larger
         // position.
         AdvanceProgress(11);
         SetProgressPosition(1000000);
     },
     {0, 100, 100}},
    {"NeverBelow0", 100, 1, [] { SetProgressPosition(-5); }, {0, 0}},
    {"ZeroTotalShowsDone", 0, 1, [] { StepProgress(); }, {100, 100}},
    {"NegativeTotalShowsDone", -8, 1, [] { AdvanceProgress(3); }, {100, 100}},
};

class ProgressRangeTest : public CoreFixture, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ProgressRangeTest, BarShowsPositionOverScaleAsPercent) {
    const RangeCase& c = GetParam();
    ProgressDialogScope scope("Programming", 8);
    // The dialog has to be open by now, because the percentage that SetProgressRange shows is the
    // first entry of the expected list.
    SetProgressRange(c.total, c.step);
    c.moves();
    EXPECT_EQ(shell.LastProgress().percents, c.percents);
}

INSTANTIATE_TEST_SUITE_P(Ranges, ProgressRangeTest, ::testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgressDialogTest, ProgressCallsWithoutADialogAreHarmless) {
    // A total of 0 is used on purpose: the calls have to cope with a missing dialog and an empty
    // scale at once.
    SetProgressRange(0, 1);
    StepProgress();
    AdvanceProgress(5);
    SetProgressPosition(7);
    EXPECT_TRUE(shell.progress.empty());
}

// --- monitor and self-test dialogs -----------------------------------------------

using MonitorDialogTest = CoreFixture;

TEST_F(MonitorDialogTest, OperationsReachTheOneMonitor) {
    // The second opening destroys this monitor, so the calls that follow reach index 1 only.
    EXPECT_TRUE(OpenMonitorDialog(false, "Mass Production", true, 15, 40));
    EXPECT_TRUE(OpenMonitorDialog(true, "Memory Test", false, 0, 0));
    ASSERT_EQ(shell.monitors.size(), 2u);
    EXPECT_TRUE(shell.monitors[0].destroyed);
    EXPECT_EQ(shell.monitors[0].insertionSeconds, 15);
    EXPECT_TRUE(shell.monitors[1].testDevice);

    // The handler runs inside each poll and gets the poll's number, counted from 1. Continue is
    // therefore still off after the first poll and on after the second.
    shell.onMonitorPoll = [this](int poll) { shell.monitorContinue = poll == 2; };
    PollMonitor();
    EXPECT_FALSE(MonitorContinueRequested());
    PollMonitor();
    EXPECT_TRUE(MonitorContinueRequested());
    EXPECT_TRUE(MonitorContinueRequested());  // reading does not clear

    // Abort and ignore are raised during the poll, while continue is still set from before. All
    // three must read false afterwards, so the clearing comes after the poll and drops what that
    // same poll brought in.
    shell.onMonitorPoll = [this](int) { shell.monitorAbort = shell.monitorIgnore = true; };
    PollMonitorAndClear();
    EXPECT_FALSE(MonitorAbortRequested() || MonitorIgnoreRequested() || MonitorContinueRequested());
    EXPECT_EQ(shell.monitors[1].polls, 3);

    RefreshMonitor();
    // The countdown is passed on as plain decimal text; a negative number keeps its sign and is
    // not held at 0.
    ShowMonitorCountdown(-3);
    ShowMonitorCountdown(12);
    EXPECT_EQ(shell.monitors[1].refreshes, 1);
    EXPECT_EQ(shell.monitors[1].countdowns, (std::vector<std::string>{"-3", "12"}));
    CloseMonitorDialog();
    EXPECT_TRUE(shell.monitors[1].destroyed);
}

TEST_F(MonitorDialogTest, WithoutAMonitorNothingIsRequested) {
    // The request is set in the shell, but no monitor is open to report it, so it must not reach
    // the caller.
    shell.monitorAbort = true;
    PollMonitor();
    PollMonitorAndClear();
    RefreshMonitor();
    ShowMonitorCountdown(5);
    EXPECT_FALSE(MonitorAbortRequested());
    EXPECT_TRUE(shell.monitors.empty());
}

using SelfTestDialogTest = CoreFixture;

TEST_F(SelfTestDialogTest, OperationsReachTheOneSelfTestDialog) {
    const std::uint8_t results[shell::SelfTestResultCount] = {2, 3};
    EXPECT_TRUE(OpenSelfTestDialog(results, "selftest.rep"));
    ASSERT_EQ(shell.selfTests.size(), 1u);
    EXPECT_EQ(shell.selfTests[0].results, results);
    EXPECT_EQ(shell.selfTests[0].reportName, "selftest.rep");

    DisableSelfTestRepeat();
    RefreshSelfTestResults();
    EnableSelfTestRepeat();
    HideSelfTestNext();
    PumpSelfTestMessages();
    // Each Take call uses up one queued answer. The second repeat request finds the queue empty
    // and gives false, so one press of the button cannot start two runs.
    shell.repeatRequests = {true};
    shell.exitRequests = {false, true};
    EXPECT_TRUE(TakeSelfTestRepeat());
    EXPECT_FALSE(TakeSelfTestRepeat());
    EXPECT_FALSE(TakeSelfTestExit());
    EXPECT_TRUE(TakeSelfTestExit());
    EXPECT_EQ(shell.selfTests[0].repeatEnabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(shell.selfTests[0].refreshes, 1);
    EXPECT_EQ(shell.selfTests[0].pumps, 1);
    EXPECT_TRUE(shell.selfTests[0].nextHidden);

    // Opening a second dialog destroys the first, as with the monitor. After the close there is no
    // dialog left, and the exit request reads false.
    OpenSelfTestDialog(results, "KS0102030405.rep");
    EXPECT_TRUE(shell.selfTests[0].destroyed);
    CloseSelfTestDialog();
    EXPECT_TRUE(shell.selfTests[1].destroyed);
    EXPECT_FALSE(TakeSelfTestExit());
}

// --- device view --------------------------------------------------------------------

using DeviceViewTest = CoreFixture;

TEST_F(DeviceViewTest, ChecksumTextAndEditedFlag) {
    // The text has eight upper-case hex digits, padded with zeros, and an "h" at the end. The
    // log's hex values differ: lower case and no padding.
    EXPECT_EQ(FormatChecksum(0), "00000000h");
    EXPECT_EQ(FormatChecksum(0xFFFFFFFF), "FFFFFFFFh");
    ShowChecksum(0x00ABCDEF);
    EXPECT_EQ(shell.checksum, 0x00ABCDEFu);
    EXPECT_EQ(shell.checksumText, "00ABCDEFh");
    EXPECT_TRUE(UpdateFileChanged());
    // Saving clears the edited flag, and UpdateFileChanged then gives false until something
    // changes the contents again.
    MarkChecksumSaved();
    EXPECT_FALSE(shell.edited);
    EXPECT_FALSE(UpdateFileChanged());
    ShowFileName("prog.hex");
    SetVectorCount(12);
    RefreshDeviceView();
    EXPECT_EQ(shell.fileName, "prog.hex");
    EXPECT_EQ(shell.vectorCount, 12);
    EXPECT_EQ(shell.repaints, 1);
}

TEST_F(DeviceViewTest, WithoutTheViewNothingChanges) {
    shell.Uninstall();
    ShowChecksum(5);
    RefreshDeviceView();
    EXPECT_FALSE(UpdateFileChanged());
    EXPECT_EQ(shell.checksum, 0u);
    EXPECT_EQ(shell.repaints, 0);
}

TEST_F(DeviceViewTest, EditorChangesReachTheChecksumOnlyWhenAsked) {
    TBuffer buffer(0x100, 1);
    // Clears the flag first, so that a modified buffer later in the test can only be the work of
    // the editor action.
    buffer.SetModified(false);
    std::int32_t pageStart = 0;
    // Takes the place of a user typing in the editor: it runs each time the editor is opened. It
    // writes the same byte every time, so the sum stays the same from run to run.
    shell.editorAction = [](TBuffer& b) {
        const std::uint8_t zero = 0x00;
        b.Write(&zero, 0x10, 1);  // one erased byte 0xFF becomes 0
    };
    // 0x100 bytes of 0xFF sum to 0xFF00; the edit takes 0xFF off.
    RunBufferEditor(&pageStart, buffer, 0xFF, false, nullptr);
    EXPECT_EQ(shell.editorRuns, 1);
    // The fourth argument was false, so the edit left the checksum alone. The view is still
    // repainted, because the bytes on display may have changed.
    EXPECT_EQ(shell.checksumText, "");
    EXPECT_EQ(shell.repaints, 1);

    RunBufferEditor(&pageStart, buffer, 0xFF, true, nullptr);
    EXPECT_EQ(shell.checksum, 0xFF00u - 0xFF);
    EXPECT_TRUE(shell.edited);
    EXPECT_EQ(shell.repaints, 2);

    // With a selection only its bytes count; both ends are clipped to the buffer.
    BufferSelection selection{0x0F, 0x7FFF, BufferSelection::Active};
    buffer.SetSelection(&selection);
    RunBufferEditor(&pageStart, buffer, 0xFF, true, nullptr);
    // The selection runs from 0x0F to the clipped end 0xFF, which is 0xF1 or 241 bytes. The zeroed
    // byte at 0x10 lies inside it, so one 0xFF comes off: 240 x 255 = 61200.
    EXPECT_EQ(shell.checksum, 0xF1u * 0xFF - 0xFF);

    // Nothing modified: the checksum stays.
    buffer.SetModified(false);
    shell.editorAction = nullptr;
    // The value 1 is no sum these bytes could give, so a recalculation would show. The repaint
    // count still goes up, as it does on every run.
    shell.checksum = 1;
    RunBufferEditor(&pageStart, buffer, 0xFF, true, nullptr);
    EXPECT_EQ(shell.checksum, 1u);
    EXPECT_EQ(shell.repaints, 4);
}

// --- timers -----------------------------------------------------------------------------

class TimerTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // Reading the clock must not move it, or the checks at exactly the limit would already be
        // past it. This comes after the base set-up so that it has the last word.
        clock.SetReadStepUs(0);
    }
};

TEST_F(TimerTest, ExpiresOnlyAfterTheDurationAndStaysExpired) {
    // Start just below the wrap of the tick count: the difference is unsigned.
    clock.SetMicroseconds(((std::uint64_t{1} << 32) - 1000) * 1000);
    // The tick count wraps 1000 ms after this start. At 2000 ms it reads 1000, and 1000 - (2^32 -
    // 1000) in 32 unsigned bits is again 2000. That equals the duration and is not yet past it.
    TickTimer timer{};
    timer.duration = 2000;
    timer.Restart();
    clock.AdvanceMs(2000);
    EXPECT_FALSE(timer.IsExpired());
    clock.AdvanceMs(1);
    EXPECT_TRUE(timer.IsExpired());
    // Only 501 ms now lie between start and present. The timer still counts as expired, because
    // the result is kept until Restart clears it.
    clock.SetMicroseconds(clock.Now() - 1500 * 1000);  // even if time seemed to go back
    EXPECT_TRUE(timer.IsExpired());
    timer.Restart();
    EXPECT_FALSE(timer.IsExpired());
}

TEST_F(TimerTest, LinkTimeoutTakesSecondsAndReportsOnce) {
    SetLinkTimeout(40);
    EXPECT_EQ(LinkTimeout.duration, 40000u);
    clock.AdvanceMs(40000);
    EXPECT_FALSE(LinkTimeout.IsExpired());
    // True from CheckLinkTimeout means that time is left. Once the timer has expired it gives
    // false and logs the error line checked below.
    EXPECT_TRUE(CheckLinkTimeout());
    clock.AdvanceMs(1);
    EXPECT_FALSE(LinkTimedOut());  // only IsExpired tests the time
    EXPECT_TRUE(LinkTimeout.IsExpired());
    EXPECT_TRUE(LinkTimedOut());
    EXPECT_FALSE(CheckLinkTimeout());
    ASSERT_EQ(shell.lines.size(), 1u);
    EXPECT_EQ(shell.lines[0].level, MsgError);
    EXPECT_EQ(shell.lines[0].text, "System timer time out !");

    // A new duration without a restart keeps the start and the flag.
    SetLinkTimeoutDuration(2);
    EXPECT_EQ(LinkTimeout.duration, 2000u);
    EXPECT_TRUE(LinkTimedOut());
    // The seconds are turned into milliseconds: 32767 x 1000 does not fit 16 bits, so the product
    // needs the wider type. Unlike SetLinkTimeoutDuration, this call also restarts the timer and
    // clears the flag.
    SetLinkTimeout(32767);
    EXPECT_EQ(LinkTimeout.duration, 32767000u);
    EXPECT_FALSE(LinkTimedOut());
}

TEST_F(TimerTest, WaitTimerExpiresPastItsDuration) {
    StartWaitTimer(500);
    clock.AdvanceMs(500);
    EXPECT_FALSE(WaitTimerExpired());
    clock.AdvanceMs(1);
    EXPECT_TRUE(WaitTimerExpired());
}

// The pause of 300 ms sleeps through to the first tick past it, wherever in
// a tick it starts, and reads the clock only around the sleep.
TEST_F(TimerTest, DelaySleepsToTheFirstTickPastIt) {
    for (const std::uint64_t intoTickUs : {0u, 567u, 999u}) {
        SCOPED_TRACE(intoTickUs);
        clock.SetMicroseconds(7000 + intoTickUs);
        // Counts the sleeps and reads made through it. A new one in each round starts again from
        // zero.
        testsupport::CountingClock counting(clock);
        WaitTimer.Delay300();
        // Every start lies in tick 7, and the timer expires only when more than 300 ticks have
        // passed, so the first good tick is 308. From 7000 us that is a sleep of 301000 us, from
        // 7999 us one of 300001 us.
        const std::uint64_t firstTickPast = (7 + 301) * 1000;
        EXPECT_GE(clock.Now(), firstTickPast);
        EXPECT_LE(clock.Now(), firstTickPast + 300);  // the fixture's clock moves 100 us a read
        EXPECT_EQ(counting.sleeps, 1);
        EXPECT_LE(counting.reads, 3);
        EXPECT_EQ(WaitTimer.duration, 300u);
    }
}

struct ElapsedCase {
    std::uint64_t startMs;
    std::uint64_t elapsedMs;
    const char* text;
};

// GoogleTest finds this overload by argument type and prints the expected text for a case in place
// of its raw bytes.
void PrintTo(const ElapsedCase& c, std::ostream* os) {
    *os << c.text;
}

class ElapsedTimeTextTest : public TimerTest, public ::testing::WithParamInterface<ElapsedCase> {};

TEST_P(ElapsedTimeTextTest, FormatsHoursMinutesSecondsHundredths) {
    clock.SetMicroseconds(GetParam().startMs * 1000);
    StartOperationClock();
    clock.AdvanceMs(GetParam().elapsedMs);
    EXPECT_STREQ(ElapsedTimeText(), GetParam().text);
    // This compares addresses, not characters: the text lives in the shared OperationClock, so the
    // caller holds no copy of its own.
    EXPECT_EQ(ElapsedTimeText(), OperationClock.text);
}

// Parts below a hundredth are cut off: 3723456 ms is 1 h, 2 min and 3.456 s and ends in 03.45, and
// 9 ms shows as .00. Hours start again at 24, so 25 hours and 1 minute give 01:01:00.00.
INSTANTIATE_TEST_SUITE_P(Cases, ElapsedTimeTextTest,
                         ::testing::Values(ElapsedCase{0, 0, "00:00:00.00"}, ElapsedCase{5, 3723456, "01:02:03.45"},
                                           ElapsedCase{0, 25 * 3600000 + 60000, "01:01:00.00"},
                                           ElapsedCase{0, 59999, "00:00:59.99"}, ElapsedCase{0, 9, "00:00:00.00"},
                                           // Across the wrap of the 32-bit tick count.
                                           ElapsedCase{0xFFFFFF00u, 0x200, "00:00:00.51"},
                                           // The longest difference a tick count can hold: 49 days 17:02:47.295.
                                           ElapsedCase{0, 0xFFFFFFFFu, "17:02:47.29"}),
                         testsupport::PrintedName{});

// --- sounds ----------------------------------------------------------------------------------

using SoundTest = CoreFixture;

TEST_F(SoundTest, WithAnOutputTheWaveFilesArePlayedFromTheProgramFolder) {
    sound.devices = 1;
    InstallSpeaker();
    EXPECT_EQ(PlayPassSound(), 1);
    // The player's failure comes back as 0, and the speaker is not tried in its place. The file is
    // still recorded, since the attempt was made.
    sound.playResult = false;
    EXPECT_EQ(PlayFailSound(), 0);
    ASSERT_EQ(sound.played.size(), 2u);
    EXPECT_EQ(sound.played[0], platform::ExecutableFolder() / "Ding.wav");
    EXPECT_EQ(sound.played[1], platform::ExecutableFolder() / "Chord.wav");
    EXPECT_EQ(speaker.opens, 0);
}

TEST_F(SoundTest, WithoutAnOutputTheSpeakerPlaysTheTones) {
    clock.SetReadStepUs(0);
    InstallSpeaker();
    EXPECT_EQ(PlayPassSound(), 1);
    ASSERT_EQ(speaker.tones.size(), 1u);
    EXPECT_EQ(speaker.tones[0].hz, 4500u);
    EXPECT_EQ(speaker.tones[0].ms, 100u);

    speaker.tones.clear();
    EXPECT_EQ(PlayFailSound(), 1);
    ASSERT_EQ(speaker.tones.size(), 2u);
    EXPECT_EQ(speaker.tones[0].hz, 600u);
    EXPECT_EQ(speaker.tones[0].ms, 80u);
    EXPECT_EQ(speaker.tones[1].hz, 600u);
    EXPECT_EQ(speaker.tones[1].ms, 100u);
    // 80 ms tone, then 60 ms of silence.
    EXPECT_EQ(speaker.tones[1].startUs - speaker.tones[0].startUs, 140000u);
    // The speaker is opened and closed once per sound, not once per tone: two sounds with three
    // tones give two of each.
    EXPECT_EQ(speaker.opens, 2);
    EXPECT_EQ(speaker.closes, 2);
    EXPECT_TRUE(sound.played.empty());
}

TEST_F(SoundTest, WithNeitherNothingSoundsAndTheOperationGoesOn) {
    // No sound device and the default, absent speaker.
    EXPECT_EQ(PlayPassSound(), 1);
    EXPECT_EQ(PlayFailSound(), 1);
    EXPECT_TRUE(sound.played.empty());

    speaker.present = false;
    InstallSpeaker();
    EXPECT_EQ(PlayFailSound(), 1);
    EXPECT_EQ(speaker.opens, 1);
    EXPECT_TRUE(speaker.tones.empty());
    // The one attempt to open failed, so there is nothing to close.
    EXPECT_EQ(speaker.closes, 0);
}

// The program's speaker queues the tones and their pause on its own thread:
// the operation that ends with the sound goes on at once.
TEST_F(SoundTest, TheProgramsSpeakerDoesNotHoldTheOperation) {
    // The order of these locals matters. They are destroyed in reverse, so the speaker goes before
    // the player it uses, and the player before the device.
    testsupport::AlsaFileDevice device;
    platform::AlsaPlayer player;
    platform::ToneSpeaker programSpeaker(player, nullptr);
    platform::InstallSpeaker(&programSpeaker);
    clock.SetReadStepUs(0);
    const std::uint64_t start = clock.Now();
    EXPECT_EQ(PlayFailSound(), 1);
    // The time is unchanged, so the call did not wait on the program's clock for the 240 ms that
    // the sound lasts.
    EXPECT_EQ(clock.Now(), start);
    // The sound plays on another thread in real time, so the test must wait here before it looks
    // at what the device received.
    EXPECT_TRUE(player.WaitUntilIdle(std::chrono::seconds(20)));
    // The installed pointer refers to a local object and must be taken back before that object
    // goes out of scope.
    platform::InstallSpeaker(nullptr);
    const std::vector<platform::ToneStep> tones = {{600, 80}, {0, 60}, {600, 100}};
    EXPECT_EQ(device.Played(), platform::ToneClip(tones).frames);
}

// --- files --------------------------------------------------------------------------------------

TEST(PathExists, FindsFilesAndFolders) {
    testsupport::ScratchFolder scratch;
    const auto file = scratch.Path() / "Ding.wav";
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before it is looked for.
    std::ofstream(file) << "x";
    EXPECT_TRUE(PathExists(file.c_str()));
    EXPECT_TRUE(PathExists(scratch.Path().c_str()));
    EXPECT_FALSE(PathExists((scratch.Path() / "missing").c_str()));
    EXPECT_FALSE(PathExists(""));
    EXPECT_FALSE(PathExists(nullptr));
}

}  // namespace
