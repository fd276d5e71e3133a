// The self test over the simulated programmer: the sequence finds what the
// unit's faults break (RAM, a pin, a module that does not answer, a lost
// link), the report says it in its own words, and the command keeps its
// dialog until the operator leaves it. The same sequence over the simulated
// USB unit and its transport.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/SelfTest.h"
#include "link/ProgrammerCommands.h"
#include "link/ProgrammerDetection.h"
#include "tests/link/UsbTestRig.h"
#include "tests/sim/SimSession.h"
#include "tests/support/ScratchEnvironment.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace {

using Lines = std::vector<std::string>;

// std::getline drops the line break and yields no extra empty entry after a closing one, so the
// number of entries equals the number of lines in the report.
Lines SplitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The five lines of module m in a report.
Lines ModuleLines(const std::string& report, int m) {
    // The bound i + 5 keeps the copy of five lines inside the vector. The space that ends the
    // searched head makes the whole module number match. When no such line exists, a single line
    // naming the module comes back, so a comparison with five expected lines fails with a readable
    // message.
    const Lines lines = SplitLines(report);
    const std::string head = "Module" + std::to_string(m) + " ";
    for (std::size_t i = 0; i + 5 <= lines.size(); ++i)
        if (lines[i].rfind(head, 0) == 0) return Lines(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.begin() + static_cast<std::ptrdiff_t>(i) + 5);
    return {"<no module " + std::to_string(m) + ">"};
}

// The strings are compared exactly, trailing blanks included: a passing line ends in a space,
// while the aborted lines expected further down do not.
Lines PassingModule(int m) {
    return {"Module" + std::to_string(m) + " Pass  IDCheck  Pass ", "              TTLLevel Pass ",
            "              DACPass ", "              Ground Pass ", "              Diode Pass "};
}

// The presence check for command tests that need the programmer found at once, so no retry
// question comes up.
bool CheckPresent() {
    return true;
}

// The settings the self test reads are global, so every test gets them set afresh: a scratch data
// folder, a serial number, a platform text and an identified programmer. The results start cleared
// as well, because several tests tell a module that was reached from one that was not by its code
// alone.
class SelfTestSequence : public simtest::SimSession {
protected:
    void SetUp() override {
        SimSession::SetUp();
        // The closing slash is needed because the report name is appended directly to DataFolder,
        // as the path expected in the log test shows.
        std::snprintf(SystemSettings.DataFolder, sizeof SystemSettings.DataFolder, "%s/", scratch.Path().c_str());
        std::snprintf(SystemSettings.ProgrammerSerial, sizeof SystemSettings.ProgrammerSerial, "%s", "KZ0123456789");
        std::snprintf(SystemSettings.SystemDescription, sizeof SystemSettings.SystemDescription, "%s",
                      "Linux 6.1 x86_64");
        NoProgrammerIdentified = 0;
        ClearSelfTestResults(results);
    }
    void TearDown() override {
        // The flag outlives the test, so it goes back to "nothing identified" before the base
        // fixture is torn down.
        NoProgrammerIdentified = 1;
        SimSession::TearDown();
    }

    // Formats the current results with fixed facts, so the text can be compared literally. The
    // date carries its own line break, as ctime would give it, and the report must not turn that
    // into an empty second line.
    std::string Report() {
        SelfTestReportFacts facts{"Thu Dec 17 09:12:29 2026\n", "Kestrio-Z9Q V3.10 SIM", "KZ0123456789",
                                  "Linux 6.1 x86_64"};
        return FormatSelfTestReport(results, facts);
    }

    // A file that cannot be opened reads as an empty string, so a missing report shows up as a
    // failed comparison or as the emptiness a test checks for.
    std::string ReadFile(const std::string& name) {
        std::ifstream in(scratch.Path() / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Module results lie one after the other from SelfTestModuleItem0 on; the RAM result has an
    // item of its own.
    std::uint8_t Code(int module) const { return results.codes[SelfTestModuleItem0 + module]; }

    testsupport::ScratchFolder scratch;
    SelfTestResults results;
};

// The reference run without faults. Besides the results it checks what the sequence leaves behind:
// each module parked at its rest code, out of test mode and switched off, and no protocol error
// seen by the simulated unit.
TEST_F(SelfTestSequence, OnAHealthyUnitEveryItemPasses) {
    EXPECT_EQ(RunSelfTestSequence(results), 1);
    EXPECT_EQ(results.codes[SelfTestRamItem], SelfTestPass);
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_EQ(Code(m), SelfTestPass) << "module " << m;
        EXPECT_EQ(ModuleLines(Report(), m), PassingModule(m));
        EXPECT_EQ(core.ControlCode(m), ModuleRestCode) << "parked after its test";
        EXPECT_FALSE(core.Pins(m)->Testing());
        EXPECT_FALSE(core.ModuleSwitchedOn(m));
    }
    EXPECT_EQ(results.codes[9], SelfTestNotTested) << "the spare items stay empty";
    EXPECT_TRUE(core.ProtocolErrors().empty()) << core.ProtocolErrors().front();
    EXPECT_EQ(link.Transcript().back(), "SYNC") << "the end mark is confirmed";
}

TEST_F(SelfTestSequence, ARamReplyWithoutItsLastFFFailsRamAndAbortsEveryModule) {
    sim::FaultPlan plan;
    // Only the last byte is off, 0xFE in place of 0xFF, so a check that looked at the first two
    // bytes alone would let this reply pass.
    plan.RamReply = std::array<std::uint8_t, 3>{0xA5, 0x5A, 0xFE};
    core.Inject(plan);
    // The return value says whether the sequence ran to its end, not whether the unit passed: a
    // failed RAM test still gives 1, while the lost links further down give 0.
    EXPECT_EQ(RunSelfTestSequence(results), 1);
    EXPECT_EQ(results.codes[SelfTestRamItem], SelfTestFail);
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(Code(m), SelfTestAbort);
    // The Abort codes alone would not prove that the modules were left alone, so the transcript is
    // searched for a probe command too.
    for (const std::string& line : link.Transcript())
        EXPECT_NE(line, WireCommand(CmdProbeModule)) << "no module was probed";
    const Lines lines = SplitLines(Report());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1>RAM    Fail "), lines.end());
    EXPECT_EQ(ModuleLines(Report(), 0),
              (Lines{"Module0 Abort IDCheck  Abort", "              TTLLevel Abort", "              DACAbort",
                     "              Ground Abort", "              Diode Abort"}));
}

// A fault on module 3 shows in module 3's lines, and only there.
struct PinFaultCase {
    // Becomes the suffix of the generated test's name, so it must be unique and made of letters
    // and digits only.
    const char* name;
    sim::FaultPlan::PinFault::Kind kind;
    int pin;  // 0-based
    // All five lines are given, so a sub-test that should not notice the fault is checked as
    // strictly as one that should.
    Lines module3;
};

class SelfTestPinFaults : public SelfTestSequence, public ::testing::WithParamInterface<PinFaultCase> {};

TEST_P(SelfTestPinFaults, ShowInTheirModuleOnly) {
    sim::FaultPlan plan;
    // The order is module, pin, kind. The pin counts from 0 here and from 1 in the report, so 23
    // is printed as "Pin 24,".
    plan.PinFaults.push_back({3, GetParam().pin, GetParam().kind});
    core.Inject(plan);
    EXPECT_EQ(RunSelfTestSequence(results), 1);
    EXPECT_EQ(Code(3), SelfTestFail);
    EXPECT_EQ(ModuleLines(Report(), 3), GetParam().module3);
    // Every other module must read as on a healthy unit, which would catch a failure map carried
    // over from module 3 to the ones after it.
    for (int m : {0, 1, 2, 4, 5, 6, 7}) EXPECT_EQ(ModuleLines(Report(), m), PassingModule(m));
    EXPECT_EQ(core.ControlCode(3), ModuleRestCode);
}

using Kind = sim::FaultPlan::PinFault::Kind;
INSTANTIATE_TEST_SUITE_P(
    Module3, SelfTestPinFaults,
    ::testing::Values(
        // Pin 24 reaches a DAC and a ground switch: every sub-test drives it.
        PinFaultCase{"OpenPinOnEveryCircuit", Kind::Open, 23,
                     {"Module3 Fail  IDCheck  Pass ", "              TTLLevel Fail Pin 24,",
                      "              DACFail Pin 24,", "              Ground Fail Pin 24,",
                      "              Diode Fail Pin 24,"}},
        // Pin 2 reaches neither: the DAC and ground tests do not drive it.
        PinFaultCase{"OpenPinWithoutDacOrGround", Kind::Open, 1,
                     {"Module3 Fail  IDCheck  Pass ", "              TTLLevel Fail Pin 2,",
                      "              DACPass ", "              Ground Pass ", "              Diode Fail Pin 2,"}},
        // A pin held low shows while the others are driven, in every sub-test.
        PinFaultCase{"ShortedPin", Kind::Short, 4,
                     {"Module3 Fail  IDCheck  Pass ", "              TTLLevel Fail Pin 5,",
                      "              DACFail Pin 5,", "              Ground Fail Pin 5,",
                      "              Diode Fail Pin 5,"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfTestSequence, TwoBrokenPinsAreListedInRisingOrder) {
    sim::FaultPlan plan;
    // The faults are given in falling order on purpose: pins 47 and 0 must still be listed as 1
    // and 48, so the list follows the pin numbers and not the order of injection.
    plan.PinFaults = {{3, 47, Kind::Open}, {3, 0, Kind::Open}};
    core.Inject(plan);
    RunSelfTestSequence(results);
    EXPECT_EQ(ModuleLines(Report(), 3)[1], "              TTLLevel Fail Pin 1,48,");
}

// A module that is not there, or does not answer, fails its ID check; its
// pins are not driven, and the modules after it are still tested.
TEST_F(SelfTestSequence, AModuleThatDoesNotAnswerFailsItsIdCheck) {
    sim::FaultPlan plan;
    // Both masks hold one bit per module: 0x40 is bit 6, so module 6 is mute, and 0x04 is bit 2,
    // so module 2 is absent.
    plan.MuteModules = 0x40;
    plan.AbsentModules = 0x04;
    core.Inject(plan);
    EXPECT_EQ(RunSelfTestSequence(results), 1);
    // The first line stays empty here because it holds the module number; the loop fills it in for
    // each module.
    const Lines failed = {"", "              TTLLevel Abort", "              DACAbort", "              Ground Abort",
                          "              Diode Abort"};
    for (int m : {2, 6}) {
        EXPECT_EQ(Code(m), SelfTestFail);
        Lines expected = failed;
        expected[0] = "Module" + std::to_string(m) + " Fail  IDCheck  Fail ";
        EXPECT_EQ(ModuleLines(Report(), m), expected);
        EXPECT_FALSE(core.Pins(m)->Testing());
    }
    // Modules 3 and 7 come right after the failing ones, so their passes show that the sequence
    // went on.
    for (int m : {0, 1, 3, 4, 5, 7}) EXPECT_EQ(Code(m), SelfTestPass) << m;
}

// The unit stops answering in module 2's pin test: the sequence ends there,
// what ran keeps its result and the rest reads "Abort".
TEST_F(SelfTestSequence, ALostLinkEndsTheSequenceAndAbortsTheRest) {
    // A first run on the healthy unit only counts the exchanges of a whole sequence, so the place
    // of the cut need not be a fixed number that breaks when the sequence changes.
    RunSelfTestSequence(results);
    const std::uint64_t perRun = core.ExchangeCount();
    // Without this the passes of the first run would remain and could hide that a module was not
    // reached in the second.
    ClearSelfTestResults(results);
    sim::FaultPlan plan;
    // Eight modules share the exchanges about evenly, two sixteenths each, so module 2 spans
    // roughly 4/16 to 6/16 and the cut falls in its middle. With 1600 exchanges that would be
    // number 500, between 400 and 600.
    plan.UnplugAtExchange = perRun * 5 / 16;  // inside module 2
    core.Inject(plan);
    EXPECT_EQ(RunSelfTestSequence(results), 0);
    EXPECT_EQ(results.codes[SelfTestRamItem], SelfTestPass);
    EXPECT_EQ(Code(0), SelfTestPass);
    EXPECT_EQ(Code(1), SelfTestPass);
    for (int m = 2; m < ModuleCount; ++m) EXPECT_EQ(Code(m), SelfTestAbort) << m;
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
}

// The item that was running when the link failed reads Fail, and what had not started reads Abort.
// Unlike the wrong RAM reply above, silence also ends the sequence with 0.
TEST_F(SelfTestSequence, ALostLinkInTheRamTestFailsIt) {
    sim::FaultPlan plan;
    plan.SilentExchanges = {2};  // the reply of the RAM test
    core.Inject(plan);
    EXPECT_EQ(RunSelfTestSequence(results), 0);
    EXPECT_EQ(results.codes[SelfTestRamItem], SelfTestFail);
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(Code(m), SelfTestAbort);
}

TEST_F(SelfTestSequence, TheReportNamesTheProgrammerAndItsPlatform) {
    RunSelfTestSequence(results);
    const Lines lines = SplitLines(Report());
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Orbelin-Vantu self test report on Thu Dec 17 09:12:29 2026");
    EXPECT_EQ(lines[1], "Orbelin-Vantu software version 12.00.00 (For Linux)");
    // The first word of the identification passed in is replaced by the product name, and the
    // version part behind it is kept.
    EXPECT_EQ(lines[2], "Orbelin-Vantu V3.10 SIM");
    EXPECT_EQ(lines[3], "Serial number    > KZ0123456789");
    EXPECT_EQ(lines[4], "Operation System > Linux 6.1 x86_64");
    EXPECT_EQ(lines[5], "System -----------------------------------------------------------------------//");
    EXPECT_EQ(lines[6], "1>RAM    Pass ");
    EXPECT_EQ(lines[7], "Module -----------------------------------------------------------------------//");
    EXPECT_EQ(lines.back(), SelfTestReportEndLine);
    // Eight heading lines, the closing line and five lines for each of the eight modules make 49.
    // An extra line break, such as the one in the date, would change the count.
    EXPECT_EQ(lines.size(), 9u + 5u * ModuleCount);
}

TEST_F(SelfTestSequence, TheReportIsNamedAfterTheIdentifiedProgrammer) {
    EXPECT_EQ(SelfTestReportName(), "KZ0123456789.rep");
    NoProgrammerIdentified = 1;
    EXPECT_EQ(SelfTestReportName(), "selftest.rep");
    EXPECT_EQ(SelfTestSerialText(), "");
}

// --- the command over the scripted shell ----------------------------------------------

class SelfTestCommand : public SelfTestSequence {
protected:
    // Goes through the whole command, with dialog, message boxes, report file and log, whereas the
    // tests above call the bare sequence.
    int Run() { return RunSelfTest(CheckPresent); }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : shell.boxes) texts.push_back(box.text);
        return texts;
    }
};

TEST_F(SelfTestCommand, RunsShowsWritesAndLogsTheReport) {
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(shell.selfTests.size(), 1u);
    const auto& dialog = shell.selfTests[0];
    EXPECT_EQ(dialog.reportName, "KZ0123456789.rep");
    EXPECT_TRUE(dialog.nextHidden) << "nothing reads Next";
    // One entry for each time the button was switched: off while the sequence runs, on once the
    // results can be read.
    EXPECT_EQ(dialog.repeatEnabled, (std::vector<bool>{false, true}));
    EXPECT_TRUE(dialog.destroyed);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Please remove all the devices from the modules !",
                                                    "Self test completed. Save report to file KZ0123456789.rep"}));

    const std::string report = ReadFile("KZ0123456789.rep");
    EXPECT_EQ(ModuleLines(report, 7), PassingModule(7));
    EXPECT_EQ(SplitLines(report)[2], "Orbelin-Vantu V3.10 SIM") << "the identification the unit gave";

    // The log: flushed, the report's path, its lines without the closing line, where it is.
    EXPECT_GE(shell.flushes, 1);
    const std::string path = std::string(SystemSettings.DataFolder) + "KZ0123456789.rep";
    EXPECT_TRUE(shell.HasLine(MsgWarning, path));
    EXPECT_TRUE(shell.HasLine(MsgInfo, "1>RAM    Pass "));
    EXPECT_FALSE(shell.HasLine(MsgInfo, SelfTestReportEndLine));
    // Guards the access to the last two lines below, which would otherwise reach before the start
    // of a short log.
    ASSERT_GE(shell.lines.size(), 2u);
    EXPECT_EQ(shell.lines[shell.lines.size() - 2].text, "Report file path: " + std::string(SystemSettings.DataFolder));
    EXPECT_EQ(shell.lines.back().text, "Report file: KZ0123456789.rep");
}

TEST_F(SelfTestCommand, WithoutAnIdentifiedProgrammerTheReportIsSelftestRep) {
    NoProgrammerIdentified = 1;
    Run();
    EXPECT_FALSE(ReadFile("selftest.rep").empty());
    EXPECT_EQ(shell.lines.back().text, "Report file: .rep");
}

// After a failed sequence the dialog stays for the operator to read and repeat.
TEST_F(SelfTestCommand, RepeatRunsAgainWithClearedResultsUntilExit) {
    sim::FaultPlan plan;
    plan.PinFaults.push_back({3, 4, Kind::Open});
    core.Inject(plan);
    // Answers the first wait with Repeat; with no further request left, the second wait ends in
    // Exit.
    shell.repeatRequests = {true};
    shell.onSelfTestWait = [&](int wait) {
        if (wait == 1) {
            // The repair happens while the operator reads the first results.
            EXPECT_EQ(shell.selfTests[0].results[SelfTestModuleItem0 + 3], SelfTestFail);
            // An empty plan replaces the earlier one, so the second run meets a healthy unit.
            // Doing it inside the wait puts the repair after the first results and before the
            // repeat.
            core.Inject({});
        }
    };
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(shell.selfTests.size(), 1u);
    EXPECT_EQ(shell.selfTests[0].waits, 2);
    // One off and on pair for each of the two runs.
    EXPECT_EQ(shell.selfTests[0].repeatEnabled, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(ModuleLines(ReadFile("KZ0123456789.rep"), 3), PassingModule(3)) << "the report of the last run";
    const std::vector<std::string> texts = BoxTexts();
    // Each run reports its completion, and both write to the same file name, so the file holds the
    // second result only.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Self test completed. Save report to file KZ0123456789.rep"), 2);
}

TEST_F(SelfTestCommand, AFailedSequenceKeepsTheDialogUntilExit) {
    sim::FaultPlan plan;
    // Early enough that the last module is not reached, which is why its line must read Abort in
    // the report.
    plan.UnplugAtExchange = 40;
    core.Inject(plan);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(shell.selfTests[0].waits, 1);
    EXPECT_TRUE(shell.selfTests[0].destroyed);
    EXPECT_NE(ReadFile("KZ0123456789.rep").find("Module7 Abort"), std::string::npos) << "the report is still written";
}

TEST_F(SelfTestCommand, ExitWhileTheTestRunsStopsItAtTheNextStep) {
    // The first look is before module 0, the second before its TTL test.
    shell.exitRequests = {false, true};
    Run();
    EXPECT_EQ(shell.selfTests[0].waits, 0) << "the operator has already left";
    // The exit is noticed after the ID check and before the first pin test, so the ID check keeps
    // its Pass while the module as a whole and its other sub-tests read Abort.
    EXPECT_EQ(ModuleLines(ReadFile("KZ0123456789.rep"), 0),
              (Lines{"Module0 Abort IDCheck  Pass ", "              TTLLevel Abort", "              DACAbort",
                     "              Ground Abort", "              Diode Abort"}));
    EXPECT_FALSE(core.Pins(0)->Testing()) << "the module left its pin test";
    const auto& transcript = link.Transcript();
    const auto endMark = std::find(transcript.begin(), transcript.end(), WireCommand(CmdEndSelfTest));
    // Must stop the test here if the mark is missing, since the next line steps on from this
    // position.
    ASSERT_NE(endMark, transcript.end()) << "the unit is told the test is over";
    // Leaving early must close the test on the unit as a full run does: the confirmation stands
    // three entries after the end mark.
    EXPECT_EQ(*(endMark + 3), "SYNC");
    EXPECT_TRUE(shell.HasLine(MsgInfo, "Module1 Abort IDCheck  Abort"));
}

TEST_F(SelfTestCommand, AnUnwritableReportWarnsAndKeepsTheResults) {
    // The scratch folder has no such subfolder, so opening the report for writing fails.
    std::snprintf(SystemSettings.DataFolder, sizeof SystemSettings.DataFolder, "%s/missing/", scratch.Path().c_str());
    // The checks run inside the wait because that is when the operator sees the warning with the
    // dialog still open.
    shell.onSelfTestWait = [&](int) {
        EXPECT_EQ(BoxTexts().back(), "Self test completed. Report file open error !");
        EXPECT_EQ(shell.boxes.back().style, BoxOkWarning);
        EXPECT_EQ(shell.selfTests[0].results[SelfTestRamItem], SelfTestPass) << "the dialog still shows them";
    };
    // The sequence itself ran to its end, so the failed save does not change the return value.
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(shell.selfTestWaits, 1);
}

// The script of the presence check is kept in globals because the function handed to the command
// takes no arguments. Each case must refill the answers and reset the counter.
bool presenceAnswers[3];
int presenceCalls = 0;
bool ScriptedPresence() {
    // The index stops at 2, so calls beyond the third repeat the last answer instead of reading
    // past the array.
    return presenceAnswers[std::min(presenceCalls++, 2)];
}

// Each OK leads to a new presence check, and Cancel ends the command before any dialog. In the
// third case the answers OK, OK, Cancel follow three failed checks, which makes three questions.
TEST_F(SelfTestCommand, WithoutProgrammerTheRetryQuestionDecides) {
    struct Case {
        const char* name;
        bool presence[3];
        std::vector<int> answers;
        int questions;
        bool dialog;
    };
    const Case cases[] = {
        {"Cancel", {false, false, false}, {IDCANCEL}, 1, false},
        {"RetryThenFound", {false, true, true}, {IDOK}, 1, true},
        {"RetryTwiceThenCancel", {false, false, false}, {IDOK, IDOK, IDCANCEL}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::copy(std::begin(c.presence), std::end(c.presence), presenceAnswers);
        presenceCalls = 0;
        // The cases share one shell, so its records are emptied to keep one case's boxes and
        // dialogs out of the next one's counts.
        shell.boxes.clear();
        shell.selfTests.clear();
        shell.boxAnswers.assign(c.answers.begin(), c.answers.end());
        RunSelfTest(ScriptedPresence);
        int questions = 0;
        for (const auto& box : shell.boxes) {
            // Once the programmer is found the command shows other boxes too, so only those with
            // the retry text are counted.
            if (box.text == "Orbelin-Vantu not found, do you want to retry ?") {
                ++questions;
                EXPECT_EQ(box.style, BoxOkCancelQuestion);
            }
        }
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(shell.selfTests.size(), c.dialog ? 1u : 0u);
    }
}

// --- over the simulated USB unit ----------------------------------------------------------

class SelfTestOverUsb : public testsupport::UsbRig {};

TEST_F(SelfTestOverUsb, FindsAPinFaultThroughTheTransport) {
    AddUnit();
    sim::FaultPlan plan;
    plan.PinFaults.push_back({3, 23, Kind::Short});
    Core().Inject(plan);
    Connect();
    SelfTestResults results;
    ClearSelfTestResults(results);
    EXPECT_EQ(RunSelfTestSequence(results), 1);
    EXPECT_EQ(results.codes[SelfTestRamItem], SelfTestPass);
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(results.codes[SelfTestModuleItem0 + m], m == 3 ? SelfTestFail : SelfTestPass) << m;
    PinFailureMap pin24 = NoPinFailure;
    // The map holds eight pins to a byte, and a cleared bit marks a failure. Pin 24 has index 23,
    // which is byte 2, bit 7, so 0xFF becomes 0x7F.
    pin24[2] = 0x7F;
    EXPECT_EQ(results.modules[3].maps[SubTestTtlLevel], pin24);
    EXPECT_EQ(ReadProgrammerIdentification(), "Kestrio-Z9Q V3.10 SIM");
}

TEST_F(SelfTestOverUsb, AnUnpluggedUnitEndsTheSequence) {
    AddUnit();
    Connect();
    sim::FaultPlan plan;
    plan.UnplugAtExchange = 200;
    // Injected after Connect, so that connecting still meets a working unit and the cut falls in
    // the sequence.
    Core().Inject(plan);
    SelfTestResults results;
    ClearSelfTestResults(results);
    EXPECT_EQ(RunSelfTestSequence(results), 0);
    // Module 7 is the last to be tested, so a cut anywhere before it must leave it at Abort.
    EXPECT_EQ(results.codes[SelfTestModuleItem0 + 7], SelfTestAbort);
}

}  // namespace
