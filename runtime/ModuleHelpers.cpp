/*
 * Keeps the per-module bookkeeping around an operation and sends the programmer commands that
 * start and end it. Socket states outlive a single operation: StatusFromSocketStates derives the
 * working statuses from them, UpdateActiveMask turns those into masks, and SetUpModules sends the
 * masks to the unit, so they must run in that order. Afterwards UpdateSocketStates folds the
 * statuses back into socket states, from which UpdateViewStates fills the display codes. The
 * programmer steps return 0 at the first command that fails. All of this works through the global
 * SystemSettings and OperationState.
 */
#include "runtime/ModuleHelpers.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "runtime/DefinedNames.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Kernel.h"
#include "runtime/OperationCodes.h"
#include "runtime/ResidentCode.h"

using namespace grouploop;

namespace {

constexpr std::int16_t StepSeconds = 2;

// A view, not a copy: whoever installs the image must keep its bytes alive as long as downloads
// may use them. Empty until then.
std::span<const std::uint8_t> builtInImage;

}  // namespace

// --- masks and counts --------------------------------------------------------------

std::uint8_t SocketStateMask(std::uint8_t value) {
    return MaskOfModulesInState(SystemSettings.SocketState, value);
}

std::uint8_t ModuleStatusMask(std::uint8_t value) {
    return MaskOfModulesInState(SystemSettings.ModuleStatus, value);
}

void UpdateActiveMask() {
    // Failed, idle, skipped and absent modules all land in the inactive mask. With only modules 0
    // and 2 active the masks are 0x05 and 0xFA. Call again after any status change, as nothing
    // here refreshes them by itself.
    SystemSettings.ActiveModuleMask = ModuleStatusMask(ModuleActive);
    SystemSettings.InactiveModuleMask = static_cast<std::uint8_t>(~SystemSettings.ActiveModuleMask);
}

namespace {

std::uint8_t StatusFromSocketState(std::uint8_t state, int operationCode) {
    // The comparisons rely on the numeric order of the socket states: master 0 to 3, other
    // selected modules 4 to 7, then not in use. Earlier results are ignored, so a module that
    // failed last time (2 or 6) takes part again.
    if (state <= SocketMasterSkipped) return ModuleActive;
    if (state <= SocketOtherSkipped) return operationCode == OpRead ? ModuleIdle : ModuleActive;
    return ModuleAbsent;
}

}  // namespace

void StatusFromSocketStates() {
    // CurrentOperation must already hold the new operation, since it decides whether the other
    // selected modules idle.
    for (int m = 0; m < ModuleCount; ++m)
        SystemSettings.ModuleStatus[m] =
            StatusFromSocketState(SystemSettings.SocketState[m], SystemSettings.CurrentOperation);
}

std::uint8_t ModulesTakingPart(OperationCode operationCode) {
    // Works from the socket states alone and leaves ModuleStatus untouched, so it can be asked
    // before an operation is set up.
    std::uint8_t mask = 0;
    for (int m = 0; m < ModuleCount; ++m)
        if (StatusFromSocketState(SystemSettings.SocketState[m], operationCode) == ModuleActive) mask |= Bit(m);
    return mask;
}

bool RefuseWithoutModules(OperationCode operationCode) {
    if (ModulesTakingPart(operationCode) != 0) return false;
    PrintMessage(MsgError, "No selected module is fitted !");
    PlayFailSound();
    return true;
}

void UpdateSocketStates() {
    for (int m = 0; m < ModuleCount; ++m) {
        if ((SystemSettings.CycleModuleMask & Bit(m)) == 0) continue;
        const std::uint8_t old = SystemSettings.SocketState[m];
        // The old state only tells master from other module; the result is then added to that
        // base. A former 6 (other, failed) that now passes becomes 4 + 1 = 5, and a master that
        // fails becomes 0 + 2 = 2.
        const std::uint8_t base = old >= SocketOtherIdle ? SocketOtherIdle : SocketMasterIdle;
        std::uint8_t state = SocketNotInUse;
        switch (SystemSettings.ModuleStatus[m]) {
            case ModuleActive:
                state = base + 1;
                break;
            case ModuleFailed:
            case ModuleOverCurrent:
                state = base + 2;
                break;
            case ModuleIdle:
                state = base;
                break;
            case ModuleSkipped:
                state = base + 3;
                break;
            // An absent module keeps the initial SocketNotInUse.
            default:
                break;
        }
        SystemSettings.SocketState[m] = state;
    }
}

void UpdateViewStates() {
    for (int m = 0; m < ModuleCount; ++m) {
        SystemSettings.ViewModuleCodes[m] = ViewCodeForSocketState(SystemSettings.SocketState[m]);
    }
}

void ForgetSocketResults() {
    // Each range collapses to its idle state: 2 becomes 0 and 7 becomes 4, while 8 is left alone.
    for (std::uint8_t& state : SystemSettings.SocketState) {
        if (state <= SocketMasterSkipped) {
            state = SocketMasterIdle;
        } else if (state <= SocketOtherSkipped) {
            state = SocketOtherIdle;
        }
    }
}

int CountPassedModules() {
    int n = 0;
    for (int m = 0; m < ModuleCount; ++m)
        if (SystemSettings.ModuleStatus[m] == ModuleActive) ++n;
    return n;
}

int CountFailedModules() {
    int n = 0;
    for (int m = 0; m < ModuleCount; ++m) {
        const std::uint8_t status = SystemSettings.ModuleStatus[m];
        if (status == ModuleFailed || status == ModuleOverCurrent) ++n;
    }
    return n;
}

void CountOperationResults(bool counted) {
    if (counted) {
        // Only passed and failed modules count; idle, absent and skipped ones do not. Six passes
        // and two failures add 8 to the count and 2 to the failures. The totals are updated before
        // the view is refreshed and the limits are checked.
        const int failed = CountFailedModules();
        TProductionStatistics& statistics = SystemSettings.ProductionStatistics;
        statistics.CurrentCount += static_cast<std::uint32_t>(failed + CountPassedModules());
        statistics.CurrentFailures += static_cast<std::uint32_t>(failed);
        RefreshDeviceView();
        CheckProductionLimits();
    } else {
        RefreshDeviceView();
    }
}

void FinishOperation() {
    // Comes first so that a link error is already recorded as an abort when the remaining closing
    // steps run.
    if (SystemSettings.LinkErrorFlag != 0) OperationState.UserAbortFlag = 1;
    UpdateModuleLeds();
    MarkOperationRunning(false);
    if (SystemSettings.MassProductionRunning != 0 && SystemSettings.MassProductionLoopMode != OperatorMassProduction) {
        TickTimer pause{};
        pause.Delay300();
    }
}

MassProductionRunningScope::MassProductionRunningScope() {
    SystemSettings.MassProductionRunning = 1;
}

MassProductionRunningScope::~MassProductionRunningScope() {
    // Writes 0 rather than an earlier value, so scopes must not be nested: the inner one would end
    // the outer one's running state.
    SystemSettings.MassProductionRunning = 0;
}

std::uint8_t CurrentModuleGroupCode() {
    return ModuleGroupCode(false);
}

std::uint8_t WorkingHalfMask() {
    return RestrictToActiveHalf(0xFF);
}

// --- programmer steps ------------------------------------------------------------------------

std::uint8_t IoLevelCode(std::int32_t centivolts) {
    // The bounds are exclusive: 401 gives 0xA0 but 400 gives 0x80, and 220 falls to 0x50. The low
    // four bits stay zero to leave room for the module group code.
    if (centivolts > 400) return 0xA0;
    if (centivolts > 280) return 0x80;
    if (centivolts > 220) return 0x60;
    return 0x50;
}

int SetUpModules(const ModuleSetUp& setUp) {
    const std::uint8_t groupCode = CurrentModuleGroupCode();
    if (!SendOperationMark(MarkOperationStart, HalfBeingProgrammed)) return 0;

    const std::uint8_t current = SystemSettings.CurrentModule;
    if (!WriteProgrammerByte(VarInactiveModuleMask, SystemSettings.InactiveModuleMask)) return 0;
    if (!WriteProgrammerByte(VarCurrentModule, current)) return 0;
    // A current module number outside the valid range sends an empty bit mask instead of shifting
    // by it.
    if (setUp.masterBit && !WriteProgrammerByte(VarCurrentModuleBit, current < ModuleCount ? Bit(current) : 0))
        return 0;
    if (!WriteProgrammerByte(VarModuleGroupCode, groupCode)) return 0;

    // The control codes are sent between switching this line on and off for the whole working
    // half; only the active modules get it back below.
    const std::uint8_t all = RestrictToActiveHalf(0xFF);
    if (!ModuleControlC7(all, true, SelectActiveInHalf)) return 0;
    const std::pair<std::uint8_t, std::uint8_t> codes[] = {{ModuleActive, setUp.activeCode},
                                                           {ModuleIdle, setUp.idleCode},
                                                           {ModuleSkipped, setUp.skippedCode},
                                                           {ModuleAbsent, setUp.absentCode}};
    // Each status is sent as one mask, cut down to the working half, so during concurrent mass
    // production the other half is not addressed.
    for (const auto& [status, code] : codes)
        if (!ModuleControlCode(RestrictToActiveHalf(ModuleStatusMask(status)), code)) return 0;
    if (!ModuleControlC7(all, false, SelectActiveInHalf)) return 0;

    if (setUp.beforeSwitchOn) setUp.beforeSwitchOn();
    // Read after the hook, so a change beforeSwitchOn makes to the active mask decides which
    // modules are switched on.
    const std::uint8_t active = SystemSettings.ActiveModuleMask;
    if (!ModuleSwitch(active, true, SelectEachActiveInHalf)) return 0;
    if (!ModuleControlC7(active, true, SelectActiveInHalf)) return 0;
    return SetIoLevel(groupCode);
}

int SetIoLevel(std::uint8_t groupCode) {
    // Without the device's supply value the modules would be driven at a
    // level nobody chose; the step is refused before anything is sent.
    const std::int32_t* vcc = OperationState.VccValue;
    // The spare parameter value counts as missing too, being a placeholder and not a supply
    // voltage.
    if (vcc == nullptr || vcc == SpareParameterValue()) {
        PrintMessage(MsgError, "The internal defined name '%s' doesn't exist !", "_VAR_VCC");
        return 0;
    }
    const std::uint8_t code = IoLevelCode(*vcc);
    StartStep(StepSeconds);
    // Level and group share one byte: 500 (5 V) with group code 15 sends 0xA0 | 0x0F = 0xAF.
    return RuntimeLink().SendCommand1(CmdSetIoLevel, code | groupCode);
}

int GroupPowerOff() {
    const std::uint8_t mask = WorkingHalfMask();
    if (!ModuleSwitch(mask, true, SelectEachActiveInHalf)) return 0;
    StartStep(StepSeconds);
    if (!RuntimeLink().SendCommand2(CmdGroupPower, 0x20 | CurrentModuleGroupCode(), GroupPowerOffLevel)) return 0;
    return ModuleSwitch(mask, false, SelectEachActiveInHalf);
}

int DownloadModuleCode(int imageChoice) {
    // The image is not attempted when the resident functions fail to load.
    if (!DownloadResidentFunctions()) return 0;
    return DownloadFpgaImage(imageChoice);
}

int DownloadFpgaImage(int imageChoice) {
    // Any nonzero choice selects FunXC5204Data, zero selects FunSecXC5204Data.
    const FunctionIndexEntry entry = imageChoice != 0 ? FunXC5204Data : FunSecXC5204Data;
    const RoutineBody* body = FunctionBody(FunctionIndexTable[static_cast<std::size_t>(entry)]);
    if (body != nullptr) return DownloadFpgaData(*body, ModeConfigDownload);
    // The built-in image goes the same way: the time-out restarted, the
    // configuration mode, then the image; a missing or short image is refused.
    return DownloadFpgaData(builtInImage, ModeConfigDownload);
}

void InstallModuleConfigImage(std::span<const std::uint8_t> image) {
    builtInImage = image;
}

std::span<const std::uint8_t> BuiltInModuleConfigImage() {
    return builtInImage;
}

// --- texts ---------------------------------------------------------------------------------------

void FormatShortText(char (&text)[ShortTextSize], const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Writes at most 29 characters and the terminator; longer text is cut without an error.
    const int n = std::vsnprintf(text, ShortTextSize, format, args);
    va_end(args);
    // After a formatting error the buffer's contents cannot be relied on, so callers get an empty
    // string.
    if (n < 0) text[0] = '\0';
}
