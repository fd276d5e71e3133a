/*
 * Runs the hardware self test over the programmer link and turns its result codes into a dialog
 * display, a report file and log lines. RunSelfTest leads: it clears the results, lets
 * RunSelfTestSequence fill them, writes the report and repeats this on request. Two kinds of
 * failure stay apart: a return of 0 means that the link failed and travels up to end the sequence,
 * while a bad measurement is only stored as a code or a cleared map bit. The results must be
 * cleared before each run, because the pin tests only ever clear bits.
 */
#include "app/core/SelfTest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string_view>

#include "foundation/CoreServices.h"
#include "link/CDrvBase.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "link/ProgrammerDetection.h"
#include "runtime/ResidentCode.h"
#include "runtime/RuntimeCode.h"
#include "runtime/Translator.h"

namespace {

constexpr std::int16_t StepSeconds = 2;
constexpr std::int16_t PinWalkSeconds = 3;
constexpr std::int16_t EndMarkSeconds = 10;
constexpr std::int16_t RamTestSeconds = 15;

// Operation start for all modules, as CmdSetModuleMode sends it.
constexpr std::uint8_t AllModulesStart = ModeOperationStart | ModulesAll;
// The identification's length arrives in one byte, so a buffer of 255 holds the longest text that
// can be announced.
constexpr std::size_t IdentificationLimit = 255;

constexpr const char* NotFoundQuestion = "Orbelin-Vantu not found, do you want to retry ?";
constexpr const char* RemoveDevicesText = "Please remove all the devices from the modules !";
constexpr const char* SystemRule = "System -----------------------------------------------------------------------//";
constexpr const char* ModuleRule = "Module -----------------------------------------------------------------------//";

// The labels of the pin-level sub-tests in the report, by SelfTestSubTest.
constexpr const char* SubTestLabels[SelfTestSubTestCount] = {
    "IDCheck  ",
    "              TTLLevel ",
    "              DAC",
    "              Ground ",
    "              Diode ",
};

void StartStep(std::int16_t seconds) {
    SetLinkTimeout(seconds);
    SystemSettings.LinkErrorFlag = 0;
}

CDrvBase& Link() {
    return RuntimeLink();
}

std::uint8_t ControlAddress(int module) {
    return static_cast<std::uint8_t>(ModuleControlAddress | module);
}

int ModuleControl(int module, std::uint8_t code) {
    StartStep(StepSeconds);
    return Link().SendCommand2(CmdModuleControl, ControlAddress(module), code);
}

// The driver circuit a pin-level sub-test switches each pin to.
int CircuitOf(int subTest) {
    // TTL level gives 0, DAC 1, ground 2 and diode 3, which fits the two low bits that pin x 4
    // leaves free.
    return subTest - SubTestTtlLevel;
}

// Pins that cannot reach a DAC channel or be grounded have nothing to test
// in those sub-tests.
bool PinInSubTest(int subTest, int pin) {
    const auto p = static_cast<std::size_t>(pin);
    switch (subTest) {
        case SubTestDac:
            // A pin takes part when at least one DAC channel has a nonzero code for it;
            // WalkModulePinDrivers skips the zero codes in the same way.
            return std::any_of(PinDacTable.begin(), PinDacTable.end(), [p](const auto& channel) { return channel[p] != 0; });
        case SubTestGround:
            return GroundCodeTable[p] != NoGroundCode;
        default:
            return true;
    }
}

// The operator's Exit while the sequence runs ends it at the next step.
bool OperatorBroke(SelfTestResults& results) {
    // Pending messages are handled first, so that a click made during the last link step is seen
    // now. Once set, broken stays set until the results are cleared.
    PumpSelfTestMessages();
    if (!results.broken && TakeSelfTestExit()) results.broken = true;
    return results.broken;
}

// Drives every pin of the sub-test in turn and compares the six sense bytes
// with the one pin pulled low; every bit that differs marks its pin failed.
int RunPinSubTest(SelfTestResults& results, int module, int subTest) {
    // The map gathers failures over all pins of the sub-test and is not reset here: a bit cleared
    // at one pin stays cleared even if later readings are right.
    PinFailureMap& map = results.modules[static_cast<std::size_t>(module)].maps[static_cast<std::size_t>(subTest)];
    if (!ModuleControl(module, PinTestOnCode)) return 0;
    for (int pin = 0; pin < SelfTestPinCount; ++pin) {
        // A skipped pin is not driven, but its level is still read while the others are, so it can
        // be marked failed as well.
        if (!PinInSubTest(subTest, pin)) continue;
        // The highest value is pin 47 with the diode circuit, 47 x 4 + 3 = 191 (0xBF), which stays
        // below the control codes that start at PinTestOnCode, 0xC6.
        if (!ModuleControl(module, static_cast<std::uint8_t>(pin * 4 + CircuitOf(subTest)))) return 0;
        PinFailureMap expected = NoPinFailure;
        // For pin 10 this is byte 1 and bit 2, so the expected byte is 0xFB and the other five
        // stay 0xFF.
        expected[static_cast<std::size_t>(pin / 8)] = static_cast<std::uint8_t>(~(1u << (pin % 8)));
        for (int item = 0; item < SelfTestMapBytes; ++item) {
            std::uint8_t level = 0;
            if (!ProbeModuleMemory(module, item, level)) return 0;
            const auto i = static_cast<std::size_t>(item);
            // With pin 10 driven and 0xF9 read instead of 0xFB, the difference is 0x02: bit 1 of
            // byte 1 is cleared and pin 9 fails, as if shorted to its neighbour. Had pin 10 stayed
            // high, 0xFF would differ by 0x04 and clear its own bit.
            map[i] = static_cast<std::uint8_t>(map[i] & ~(level ^ expected[i]));
        }
    }
    return ModuleControl(module, PinTestReleaseCode);
}

const char* ReportWord(std::uint8_t code) {
    switch (code) {
        case SelfTestNotTested:
            return "Not tested";
        case SelfTestRunning:
            return "Still testing";
        case SelfTestPass:
            return "Pass ";
        case SelfTestFail:
            return "Fail ";
        default:
            return "Abort";
    }
}

std::string FailingPins(const PinFailureMap& map) {
    std::string text = "Pin ";
    // Pins count from 0 in the map and from 1 in the report: a first byte of 0xFA has bits 0 and 2
    // clear and gives "Pin 1,3,".
    for (int pin = 0; pin < SelfTestPinCount; ++pin)
        if (!(map[static_cast<std::size_t>(pin / 8)] & (1u << (pin % 8)))) text += std::to_string(pin + 1) + ",";
    return text;
}

std::string DataFolderPath(const std::string& name) {
    return std::string(SystemSettings.DataFolder) + name;
}

std::string LocalDateLine() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64] = "";
    // asctime_r ends its text with a line break, and the report's first line relies on that; the
    // fallback therefore keeps the break even without a date.
    if (localtime_r(&now, &local) == nullptr || asctime_r(&local, text) == nullptr) return "\n";
    return text;
}

// Item codes still open after the sequence belong to steps that did not run.
void AbortOpenItems(SelfTestResults& results) {
    // Pass and Fail stay as they are, so the report still shows what was measured before the
    // sequence stopped.
    auto close = [](std::uint8_t& code) {
        if (code == SelfTestNotTested || code == SelfTestRunning) code = SelfTestAbort;
    };
    // Ends with the last module's item; the spare codes behind it are left alone.
    for (int item = SelfTestRamItem; item < SelfTestModuleItem0 + ModuleCount; ++item) close(results.codes[item]);
    for (ModuleSelfTestResult& module : results.modules)
        for (std::uint8_t& code : module.sub) close(code);
}

}  // namespace

// --- the sequence -----------------------------------------------------------------------

void ClearSelfTestResults(SelfTestResults& results) {
    std::fill(std::begin(results.codes), std::end(results.codes), SelfTestNotTested);
    for (ModuleSelfTestResult& module : results.modules) {
        module.sub.fill(SelfTestNotTested);
        // A map fresh from its initializer is all zero, which would read as every pin failed, so
        // this fill is needed before the first run too.
        module.maps.fill(NoPinFailure);
    }
    results.broken = false;
}

int TestProgrammerRam(SelfTestResults& results) {
    results.codes[SelfTestRamItem] = SelfTestRunning;
    // The link calls below block, so the dialog must show the running state before they start.
    RefreshSelfTestResults();
    StartStep(RamTestSeconds);
    std::uint8_t reply[3] = {};
    if (!Link().SendCommand2(CmdTestRam, GuardByte1, GuardByte2) || !Link().BlockRead(reply, sizeof reply)) {
        // A broken link and a wrong reply both show Fail; only the return value tells them apart,
        // and only the broken link keeps the end mark from being sent.
        results.codes[SelfTestRamItem] = SelfTestFail;
        return 0;
    }
    results.codes[SelfTestRamItem] = std::equal(std::begin(reply), std::end(reply), RamTestReply.begin())
                                         ? SelfTestPass
                                         : SelfTestFail;
    return 1;
}

int WalkModulePinDrivers(int module) {
    const auto bit = static_cast<std::uint8_t>(1u << module);
    if (!ModuleSwitch(bit, true, SelectEachActiveInHalf)) return 0;
    // One time limit covers the whole walk: it is not restarted for the single codes, so a longer
    // table has to fit into it as well.
    StartStep(PinWalkSeconds);
    // A zero entry means that the channel has no connection to that pin, so there is nothing to
    // select.
    for (const auto& channel : PinDacTable)
        for (const std::uint8_t code : channel)
            if (code != 0 && !Link().SendCommand1(CmdSelectTestPin, code)) return 0;
    StartStep(StepSeconds);
    if (!Link().SendCommand2(CmdGroupPower, GroupPowerAddress | module, GroupPowerOffLevel)) return 0;
    return ModuleSwitch(bit, false, SelectEachActiveInHalf);
}

int ProbeModuleMemory(int module, int item, std::uint8_t& out) {
    StartStep(StepSeconds);
    return Link().SendCommand2(CmdReadModuleStatus, ModuleItemAddress | module, ModuleLevelItemBase | item) &&
           Link().ReadByte(&out);
}

std::uint8_t EvaluateModuleResult(bool run, const PinFailureMap& map) {
    if (!run) return SelfTestAbort;
    return map == NoPinFailure ? SelfTestPass : SelfTestFail;
}

int TestModulePins(SelfTestResults& results, int module) {
    std::uint8_t& code = results.codes[SelfTestModuleItem0 + module];
    ModuleSelfTestResult& own = results.modules[static_cast<std::size_t>(module)];
    // If a link step fails before the verdict below, the code is still Running when the function
    // returns, and AbortOpenItems later turns it into Abort.
    code = SelfTestRunning;
    RefreshSelfTestResults();

    std::uint16_t present = 0;
    if (!DetectPresentModules(present)) return 0;
    // Bit m stands for module m, so module 3 is looked up with 0x08.
    own.sub[SubTestIdCheck] = (present & (1u << module)) ? SelfTestPass : SelfTestFail;
    if (own.sub[SubTestIdCheck] != SelfTestPass) {
        // Nothing answers behind that socket: its pins cannot be tested.
        std::fill(own.sub.begin() + SubTestTtlLevel, own.sub.end(), SelfTestAbort);
        code = SelfTestFail;
        // A missing module is a result and not a link failure; returning 1 lets the sequence go on
        // to the next socket.
        return 1;
    }

    StartStep(StepSeconds);
    if (!Link().SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, AllModulesStart)) return 0;
    if (!WalkModulePinDrivers(module)) return 0;
    for (int subTest = SubTestTtlLevel; subTest < SelfTestSubTestCount; ++subTest) {
        // Leaves the loop instead of returning, so that the module is still taken out of the pin
        // test below. The sub-tests not reached stay NotTested, which marks the run as incomplete.
        if (OperatorBroke(results)) break;
        if (!RunPinSubTest(results, module, subTest)) return 0;
        own.sub[static_cast<std::size_t>(subTest)] =
            EvaluateModuleResult(true, own.maps[static_cast<std::size_t>(subTest)]);
    }
    if (!ModuleControl(module, PinTestOffCode)) return 0;

    const bool passed = std::all_of(own.sub.begin(), own.sub.end(), [](std::uint8_t c) { return c == SelfTestPass; });
    const bool complete = std::none_of(own.sub.begin(), own.sub.end(), [](std::uint8_t c) { return c == SelfTestNotTested; });
    // Pass needs all five sub-tests. Pass, Pass, Fail, NotTested, NotTested gives Abort, since an
    // interrupted run gets no verdict even with a failure in it; the same Fail with the others all
    // run gives Fail.
    code = passed ? SelfTestPass : complete ? SelfTestFail : SelfTestAbort;

    // The indicator knows only two states, so an interrupted module shows fail as well.
    if (!ModuleControlCode(static_cast<std::uint8_t>(1u << module), passed ? ControlIndicatePass : ControlIndicateFail))
        return 0;
    return ModuleControl(module, ModuleRestCode);
}

int RunSelfTestSequence(SelfTestResults& results) {
    int ok = TestProgrammerRam(results);
    // With bad RAM the modules are not tested, but ok stays 1 and the end mark is still sent.
    if (ok && results.codes[SelfTestRamItem] == SelfTestPass) {
        for (int module = 0; module < ModuleCount; ++module) {
            if (OperatorBroke(results)) break;
            if (!TestModulePins(results, module)) {
                ok = 0;
                break;
            }
        }
    }
    if (ok) {
        // The unit leaves its self-test state also after the operator's Exit.
        StartStep(EndMarkSeconds);
        ok = Link().SendCommand2(CmdEndSelfTest, GuardByte1, GuardByte2) && Link().Sync();
    }
    // Runs on every way out, also after a link failure, so neither the dialog nor the report is
    // left with an item that seems to be running.
    AbortOpenItems(results);
    RefreshSelfTestResults();
    return ok;
}

// --- the report ----------------------------------------------------------------------------

std::string SelfTestSerialText() {
    return NoProgrammerIdentified == 0 ? std::string(SystemSettings.ProgrammerSerial) : std::string();
}

std::string SelfTestReportName() {
    const std::string serial = SelfTestSerialText();
    return serial.empty() ? std::string("selftest.rep") : serial + ".rep";
}

std::string FormatSelfTestReport(const SelfTestResults& results, const SelfTestReportFacts& facts) {
    char version[32];
    // Gives "12.00.00".
    std::snprintf(version, sizeof version, "%1.2f.%02d", 12.0, 0);
    // The identification line shows what follows the model string, as the
    // connection's identification line does.
    std::string_view behindModel = facts.identification;
    // Cuts by length alone, without comparing the text. The minimum matters for an empty or short
    // identification, because removing more than the view holds is undefined.
    behindModel.remove_prefix(std::min(behindModel.size(), std::strlen(ProgrammerModelString)));

    std::string text;
    text += std::string(SelfTestProductName) + " self test report on " + facts.dateLine;
    text += std::string(SelfTestProductName) + " software version " + version + " (For Linux)\n";
    text += std::string(SelfTestProductName) + std::string(behindModel) + "\n";
    text += "Serial number    > " + facts.serial + "\n";
    text += "Operation System > " + facts.system + "\n";
    text += std::string(SystemRule) + "\n";
    text += std::string("1>RAM    ") + ReportWord(results.codes[SelfTestRamItem]) + "\n";
    text += std::string(ModuleRule) + "\n";
    for (int m = 0; m < ModuleCount; ++m) {
        const ModuleSelfTestResult& module = results.modules[static_cast<std::size_t>(m)];
        text += "Module" + std::to_string(m) + " " + ReportWord(results.codes[SelfTestModuleItem0 + m]) + " " +
                SubTestLabels[SubTestIdCheck] + ReportWord(module.sub[SubTestIdCheck]) + "\n";
        for (int subTest = SubTestTtlLevel; subTest < SelfTestSubTestCount; ++subTest) {
            const auto s = static_cast<std::size_t>(subTest);
            text += std::string(SubTestLabels[s]) + ReportWord(module.sub[s]);
            // Only a failed sub-test lists pins; an aborted one may have marks from a part of its
            // pins, which would mislead.
            if (module.sub[s] == SelfTestFail) text += FailingPins(module.maps[s]);
            text += "\n";
        }
    }
    text += std::string(SelfTestReportEndLine) + "\n";
    return text;
}

std::string ReadProgrammerIdentification() {
    StartStep(StepSeconds);
    std::uint8_t length = 0;
    if (!Link().CommandRead3(CmdIdentify, GuardByte1, GuardByte2, 0x00, &length) || length == 0) return {};
    std::uint8_t buffer[IdentificationLimit] = {};
    if (!Link().BlockRead(buffer, static_cast<std::int16_t>(length))) return {};
    std::string text(reinterpret_cast<const char*>(buffer), length);
    // A line of the report: the text ends at its first control character.
    const auto end = std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    text.erase(end, text.end());
    return text;
}

int WriteSelfTestReport(const std::string& name, const SelfTestResults& results) {
    SelfTestReportFacts facts;
    facts.dateLine = LocalDateLine();
    // This uses the link again, even after a failed sequence. An empty answer does not stop the
    // report; its identification line then shows just the product name.
    facts.identification = ReadProgrammerIdentification();
    facts.serial = SelfTestSerialText();
    facts.system = SystemSettings.SystemDescription;
    const std::string text = FormatSelfTestReport(results, facts);
    {
        std::ofstream file(DataFolderPath(name), std::ios::out | std::ios::trunc | std::ios::binary);
        // The flush brings out write errors, such as a full disk, while they can still be
        // reported. The enclosing block closes the file before the box waits for the operator.
        if (!file || !file.write(text.data(), static_cast<std::streamsize>(text.size())) || !file.flush()) {
            ShowWarningBox("Self test completed. Report file open error !");
            return 0;
        }
    }
    ShowInfoBox("Self test completed. Save report to file %s", name.c_str());
    return 1;
}

void ShowSelfTestReport(const std::string& name) {
    FlushMessageLog();
    const std::string path = DataFolderPath(name);
    PrintMessage(MsgWarning, "%s", path.c_str());
    std::ifstream file(path);
    std::string line;
    // A file that cannot be opened simply adds no lines to the log.
    while (file && std::getline(file, line)) {
        if (line == SelfTestReportEndLine) break;
        PrintMessage(MsgInfo, "%s", line.c_str());
    }
}

// --- the command -------------------------------------------------------------------------

int RunSelfTest(const std::function<bool()>& presence) {
    while (!presence()) {
        // OK runs the presence check again; any other answer leaves before a dialog or a report
        // exists.
        if (ShowMessageBox(BoxOkCancelQuestion, "%s", NotFoundQuestion) != IDOK) return 0;
    }
    SelfTestResults results;
    ClearSelfTestResults(results);
    // Fixed once for the whole command, so each repeat overwrites the report of the run before.
    const std::string name = SelfTestReportName();
    ShowInfoBox("%s", RemoveDevicesText);

    // The codes are handed over only here, and later refreshes carry no data, so results must stay
    // in place until the dialog is closed.
    OpenSelfTestDialog(results.codes, name.c_str());
    HideSelfTestNext();
    DisableSelfTestRepeat();
    int last = RunSelfTestSequence(results);
    EnableSelfTestRepeat();
    WriteSelfTestReport(name, results);

    // The dialog stays, whatever the outcome, until the operator leaves it.
    while (!results.broken && WaitSelfTestRequest()) {
        // Exit is looked at before Repeat and wins if both are pending; a request that is neither
        // goes back to waiting.
        if (TakeSelfTestExit()) break;
        if (!TakeSelfTestRepeat()) continue;
        // Cleared before the refresh, so that the dialog drops the old verdicts before the new run
        // starts.
        ClearSelfTestResults(results);
        DisableSelfTestRepeat();
        RefreshSelfTestResults();
        last = RunSelfTestSequence(results);
        EnableSelfTestRepeat();
        WriteSelfTestReport(name, results);
    }
    CloseSelfTestDialog();

    ShowSelfTestReport(name);
    PrintMessage(MsgInfo, "Report file path: %s", SystemSettings.DataFolder);
    PrintMessage(MsgInfo, "Report file: %s.rep", SelfTestSerialText().c_str());
    // Speaks of the link, not of the hardware: failed modules, bad RAM or an operator's Exit still
    // give 1 when the end mark went through.
    return last;
}
