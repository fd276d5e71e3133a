#pragma once
// The self test of the programmer hardware, without a device in any socket:
// the programmer's RAM, then per module the identification check and the
// pin-level tests of its drivers and sense circuits (TTL level, DAC, ground
// switch, diode). The results go to the self-test dialog, into a text report
// in the data folder and, when the operator leaves, into the message log.
//
// Everything talks through the one link object; every step restarts
// LinkTimeout with its own limit and clears LinkErrorFlag first. A failed
// link step ends the sequence: what did not run shows "Abort".

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/ShellInterfaces.h"
#include "foundation/SystemSettings.h"

// Result codes of an item (RAM, a module, a sub-test).
inline constexpr std::uint8_t SelfTestNotTested = 0;
inline constexpr std::uint8_t SelfTestRunning = 1;
inline constexpr std::uint8_t SelfTestPass = 2;
inline constexpr std::uint8_t SelfTestFail = 3;
inline constexpr std::uint8_t SelfTestAbort = 4;

// Items of the result array: the RAM, then module m at 1 + m.
inline constexpr int SelfTestRamItem = 0;
inline constexpr int SelfTestModuleItem0 = 1;

// Sub-tests of a module; the pin-level ones keep a failure map each.
enum SelfTestSubTest : int {
    SubTestIdCheck = 0,
    SubTestTtlLevel = 1,
    SubTestDac = 2,
    SubTestGround = 3,
    SubTestDiode = 4,
};
inline constexpr int SelfTestSubTestCount = 5;
inline constexpr int SelfTestPinCount = 48;
inline constexpr int SelfTestMapBytes = SelfTestPinCount / 8;

// One bit per socket pin, bit clear = the pin failed; all 0xFF = no failure.
using PinFailureMap = std::array<std::uint8_t, SelfTestMapBytes>;
inline constexpr PinFailureMap NoPinFailure = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct ModuleSelfTestResult {
    std::array<std::uint8_t, SelfTestSubTestCount> sub{};
    // Indexed by SelfTestSubTest; the ID check's map stays unused.
    std::array<PinFailureMap, SelfTestSubTestCount> maps{};
};

struct SelfTestResults {
    // The codes the dialog shows: RAM, modules 0 to 7, two spare.
    std::uint8_t codes[shell::SelfTestResultCount]{};
    std::array<ModuleSelfTestResult, ModuleCount> modules{};
    // The operator pressed Exit while the sequence ran: it stopped there.
    bool broken = false;
};

// Module control codes of the pin test (a pin byte is pin x 4 + circuit).
inline constexpr std::uint8_t PinTestOnCode = 0xC6;
inline constexpr std::uint8_t PinTestReleaseCode = 0xCE;
inline constexpr std::uint8_t PinTestOffCode = 221;
inline constexpr std::uint8_t ModuleRestCode = 0xDF;

// The command's product name in the report, the identification line and the boxes.
inline constexpr const char* SelfTestProductName = "Orbelin-Vantu";
inline constexpr const char* SelfTestReportEndLine =
    ":==============================================================================:";

// --- the sequence -----------------------------------------------------------------------

// Every code 0, every failure map 0xFF, every sub-result 0.
void ClearSelfTestResults(SelfTestResults& results);
// 1 when the RAM test ran (its code says pass or fail), 0 after a failed link step.
int TestProgrammerRam(SelfTestResults& results);
// Switches the module on and walks every DAC connection of every pin, then
// switches its supply and the module off again.
int WalkModulePinDrivers(int module);
// One sense byte of the module: item 0-5 covers pins 8 x item to 8 x item + 7.
int ProbeModuleMemory(int module, int item, std::uint8_t& out);
// The whole pin test of one module into its results; 0 after a failed link
// step (the module then did not run). A module that is not fitted or does
// not answer fails its ID check and runs no pin test.
int TestModulePins(SelfTestResults& results, int module);
// Not run: Abort; a map without a cleared bit: Pass; else Fail.
std::uint8_t EvaluateModuleResult(bool run, const PinFailureMap& map);
// RAM, then the modules, then the end mark; leftover codes become Abort.
// Returns 1 when the sequence ran to its end.
int RunSelfTestSequence(SelfTestResults& results);

// --- the report ----------------------------------------------------------------------------

// The serial text of the connected programmer, empty when none was identified.
std::string SelfTestSerialText();
// "<serial>.rep" with an identified programmer, else "selftest.rep".
std::string SelfTestReportName();

// What the report says besides the results.
struct SelfTestReportFacts {
    std::string dateLine;        // asctime form, with its own line break
    std::string identification;  // the programmer's identification text
    std::string serial;
    std::string system;
};
// The report's text, every line ending in a line break.
std::string FormatSelfTestReport(const SelfTestResults& results, const SelfTestReportFacts& facts);
// Asks the programmer for its identification (empty when it does not answer).
std::string ReadProgrammerIdentification();
// Writes the report into the data folder; a box says where, or that the
// file could not be written (then 0).
int WriteSelfTestReport(const std::string& name, const SelfTestResults& results);
// The message log goes to its file first; then the report's lines up to its
// closing line become log lines.
void ShowSelfTestReport(const std::string& name);

// --- the command -------------------------------------------------------------------------

// The Self Test command: presence check with its retry question, the dialog,
// the sequence, Repeat until the operator leaves with Exit, the report.
// presence: the edition's presence check. Returns 1 when the last sequence ran
// to its end.
int RunSelfTest(const std::function<bool()>& presence);
