#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "runtime/Kernel.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/OperationCodes.h"
#include "runtime/ProgramableDevGroup.h"
#include "runtime/ResidentCode.h"

// Mass production: the loop that programs chip after chip, and the insertion
// steps at the start of each operation that wait until the operator has put
// fresh chips into the sockets. In concurrent mode the gang works in two
// halves: one is programmed while the operator swaps chips in the other.

namespace {

constexpr std::uint8_t LowHalfMask = 0x0F;   // modules 0-3
constexpr std::uint8_t HighHalfMask = 0xF0;  // modules 4-7
constexpr std::uint8_t AllModulesCode = 15;  // module group code of the whole gang
constexpr std::uint8_t ParkAllModules = ModeOperationEnd | ModulesAll;
constexpr int MassProductionRadio = 2;

// Socket readings, as the monitor names them.
constexpr std::uint8_t ReadingPickUp = 0;  // the chip was worked on
constexpr std::uint8_t ReadingEmpty = 1;
constexpr std::uint8_t ReadingPoorPin = 2;
constexpr std::uint8_t ReadingReady = 3;

constexpr std::int16_t SecondMs = 1000;
constexpr std::int16_t SettleMs = 18;  // first tick after the readings changed
constexpr int StableStart = 2;
constexpr int ReadyPassesNeeded = 3;

// Placed in every ModuleStatus before a cycle: the start of an operation
// rebuilds each status from the socket states, so a marker still there
// afterwards means the operation never started.
constexpr std::uint8_t StatusNotRebuilt = 0xFF;

const char* const StandardTitle = "Standard Mass Production Mode";
const char* const ConcurrentTitle = "Concurrent Mass Production Mode";
const char* const StandardOnlyWarning =
    "Only standard mode available now ,Since Group0 <Module 0-3> or Group1 <module 4-7> contain no actived module !";

constexpr std::uint8_t Bit(int module) {
    return static_cast<std::uint8_t>(1u << module);
}

std::uint8_t ReadingMask(std::uint8_t reading) {
    return MaskOfModulesInState(SystemSettings.InsertionStates, reading);
}

// The modules reading 1, 2 or 3: sensed with the second socket setting.
std::uint8_t ReadingOneToThreeMask() {
    return static_cast<std::uint8_t>(ReadingMask(ReadingEmpty) | ReadingMask(ReadingPoorPin) |
                                     ReadingMask(ReadingReady));
}

bool AllReady(std::uint8_t mask) {
    return (mask & ReadingMask(ReadingReady)) == mask;
}

bool ConcurrentProduction() {
    return SystemSettings.MassProductionRunning != 0 && SystemSettings.ConcurrentMode != 0;
}

std::uint8_t WorkingHalf() {
    return SystemSettings.ProgrammingHalf != 0 ? LowHalfMask : HighHalfMask;
}

std::uint8_t IdleHalf() {
    return static_cast<std::uint8_t>(~WorkingHalf());
}

// Operation end for the idle half: the programmer then watches its sockets
// while the other half works.
int EndIdleHalf() {
    const std::uint8_t code = SystemSettings.ProgrammingHalf != 0 ? ModulesHighHalf : ModulesLowHalf;
    return SendOperationMark(ModeOperationEnd | code, HalfBeingProgrammed);
}

void SetIdle(std::uint8_t mask) {
    for (int m = 0; m < ModuleCount; ++m)
        if ((mask & Bit(m)) != 0 && SystemSettings.ModuleStatus[m] != ModuleAbsent)
            SystemSettings.ModuleStatus[m] = ModuleIdle;
}

// The module indicators of the mask from each module's last result.
int SendIndicatorCodes(std::uint8_t mask) {
    auto part = [mask](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(mask & (SocketStateMask(a) | SocketStateMask(b)));
    };
    return ModuleControlCode(part(SocketOtherIdle, SocketMasterIdle), ControlIndicatePass) &&
           ModuleControlCode(part(SocketOtherPassed, SocketMasterPassed), ControlIndicatePass) &&
           ModuleControlCode(part(SocketOtherFailed, SocketMasterFailed), ControlIndicateFail) &&
           ModuleControlCode(part(SocketOtherSkipped, SocketMasterSkipped), ControlIndicateOff) &&
           ModuleControlCode(static_cast<std::uint8_t>(mask & SocketStateMask(SocketNotInUse)), ControlIndicateOff);
}

// The operator gave up waiting: nothing of this cycle is counted.
void AbandonCycle() {
    OperationState.UserAbortFlag = 1;
    for (int m = 0; m < ModuleCount; ++m)
        if (SystemSettings.ModuleStatus[m] == ModuleActive) SystemSettings.ModuleStatus[m] = ModuleSkipped;
    SystemSettings.CycleModuleMask = 0;
}

// The sockets are ready to start: every watched module holds a fresh chip,
// in a concurrent run already when one half is complete.
bool SocketsReady(std::uint8_t watched) {
    const std::uint8_t ready = static_cast<std::uint8_t>(~watched | ReadingMask(ReadingReady));
    if (ConcurrentProduction()) return (ready & LowHalfMask) == LowHalfMask || (ready & HighHalfMask) == HighHalfMask;
    return ready == 0xFF;
}

bool SomeMonitorCode(std::uint8_t code) {
    return std::find(std::begin(SystemSettings.MonitorModuleCodes), std::end(SystemSettings.MonitorModuleCodes),
                     code) != std::end(SystemSettings.MonitorModuleCodes);
}

// The monitor lives only while the insertion test waits; it is closed on
// every way out.
class MonitorScope {
public:
    MonitorScope() = default;
    ~MonitorScope() { CloseMonitorDialog(); }
    MonitorScope(const MonitorScope&) = delete;
    MonitorScope& operator=(const MonitorScope&) = delete;
};

// The end of a run: operation end for every module and the indicators of
// the last results.
int ParkGang() {
    SetLinkTimeout(2);
    SystemSettings.LinkErrorFlag = 0;
    return SendOperationMark(ParkAllModules, HalfBeingProgrammed) && ModuleControlC7(0xFF, true, SelectActiveInHalf) &&
           SendIndicatorCodes(0xFF) && ModuleControlC7(0xFF, false, SelectActiveInHalf);
}

}  // namespace

int TProgramableDevGroup::MassProductionLoop(int loopMode) {
    // With no module taking part no cycle would wait for chips or show a
    // window that takes the operator's Esc: the run would never end.
    if (RefuseWithoutModules(OpProgram)) return 0;
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    MassProductionRunningScope running;
    SystemSettings.MassProductionLoopMode = loopMode;
    if (loopMode != OperatorMassProduction) SystemSettings.ConcurrentMode = 0;
    SystemSettings.FirstCycle = 1;
    SystemSettings.ProgrammingHalf = 1;

    if (loopMode == OperatorMassProduction && SystemSettings.ConcurrentMode != 0) {
        const std::uint8_t unused = SocketStateMask(SocketNotInUse);
        if ((unused & LowHalfMask) == LowHalfMask || (unused & HighHalfMask) == HighHalfMask) {
            if (OperationState.DeviceOptions != nullptr)
                OperationState.DeviceOptions->OperationOptionBlock.RadioChoices[MassProductionRadio] = 0;
            SystemSettings.ConcurrentMode = 0;
            ShowWarningBox("%s", StandardOnlyWarning);
        }
    }

    while (OperationState.UserAbortFlag == 0) {
        OperationState.NoModuleLeftFlag = 0;
        OperationState.ErrorFlag = 0;

        std::array<std::uint8_t, ModuleCount> statuses{};
        std::copy_n(SystemSettings.ModuleStatus, ModuleCount, statuses.begin());
        std::fill_n(SystemSettings.ModuleStatus, ModuleCount, StatusNotRebuilt);
        Program();
        SystemSettings.FirstCycle = 0;
        if (std::all_of(std::begin(SystemSettings.ModuleStatus), std::end(SystemSettings.ModuleStatus),
                        [](std::uint8_t s) { return s == StatusNotRebuilt; })) {
            // Program refused to start (its routines are not bound, or no
            // module takes part). It would refuse again in every cycle, with
            // no dialog open that could break the run.
            std::copy(statuses.begin(), statuses.end(), SystemSettings.ModuleStatus);
            break;
        }

        const TProductionStatistics& statistics = SystemSettings.ProductionStatistics;
        if (loopMode != OperatorMassProduction && statistics.AlarmEnable != 0 &&
            statistics.CurrentCount >= statistics.TargetCount)
            OperationState.UserAbortFlag = 1;
    }

    return ParkGang();
}

int TProgramableDevGroup::ConcurrentInsertion() {
    if (SystemSettings.ConcurrentMode == 0) {
        // Standard mode never fails the cycle: sockets that could not be
        // read keep the reading "not asked" and the cycle goes on.
        InsertionTest(StandardTitle, ModuleStatusMask(ModuleActive), ModuleStatusMask(ModuleSkipped), 0,
                      SystemSettings.FirstCycle);
        if (SystemSettings.ForceStartAll != 0)
            SystemSettings.CycleModuleMask = SystemSettings.UsableModuleMask;
        else
            SystemSettings.CycleModuleMask &= static_cast<std::uint8_t>(~ReadingMask(ReadingPickUp));
        return 1;
    }

    if (SystemSettings.FirstCycle != 0) {
        ArmMaskFirst = ModuleStatusMask(ModuleActive);
        ArmMaskSecond = 0;
        int result = InsertionTest(ConcurrentTitle, ArmMaskFirst, 0, 0, SocketsSetUp);
        if (result && OperationState.UserAbortFlag == 0) {
            PickWorkingHalf();
            result = EndIdleHalf() && ArmInsertionDetection(ArmMaskFirst, ArmMaskSecond);
        }
        return result;
    }

    // The idle half's sockets were armed at the end of the last start; one
    // group report tells whether the operator has filled them meanwhile.
    SetLinkTimeout(2);
    SystemSettings.LinkErrorFlag = 0;
    if (!ReadGroupSocketStates(IdleHalfMask, SystemSettings.InsertionStates)) return 0;

    if (AllReady(IdleHalfMask)) {
        const std::uint8_t programmed = WorkingHalf();
        SystemSettings.ProgrammingHalf = SystemSettings.ProgrammingHalf != 0 ? 0 : 1;
        ArmMaskFirst = static_cast<std::uint8_t>(ModuleStatusMask(ModuleActive) & programmed);
        IdleHalfMask = ArmMaskFirst;
        ArmMaskSecond = 0;
        SystemSettings.CycleModuleMask &= static_cast<std::uint8_t>(WorkingHalf() & SystemSettings.UsableModuleMask);
        const int result = EndIdleHalf() && ArmInsertionDetection(ArmMaskFirst, 0);
        SetIdle(IdleHalf());
        return result;
    }

    ArmMaskSecond = ReadingOneToThreeMask();
    ArmMaskFirst =
        static_cast<std::uint8_t>((ReadingMask(ReadingPickUp) | WorkingHalf()) & SystemSettings.UsableModuleMask);
    int result = InsertionTest(ConcurrentTitle, ArmMaskFirst, 0, ArmMaskSecond, SocketsAsSet);
    if (result && OperationState.UserAbortFlag == 0) {
        PickWorkingHalf();
        result = EndIdleHalf() && ArmInsertionDetection(ArmMaskFirst, ArmMaskSecond);
    }
    return result;
}

void TProgramableDevGroup::PickWorkingHalf() {
    const std::uint8_t notReady =
        static_cast<std::uint8_t>(SystemSettings.UsableModuleMask & ~ReadingMask(ReadingReady));
    const int low = std::popcount(static_cast<unsigned>(notReady & LowHalfMask));
    const int high = std::popcount(static_cast<unsigned>(notReady & HighHalfMask));
    // The half with fewer sockets still waiting is programmed; on a tie the
    // halves take turns.
    SystemSettings.ProgrammingHalf = (high > low || (high == low && SystemSettings.ProgrammingHalf == 0)) ? 1 : 0;

    const std::uint8_t idle = IdleHalf();
    const std::uint8_t working = WorkingHalf();
    SetIdle(idle);
    ArmMaskFirst = static_cast<std::uint8_t>(idle & ReadingMask(ReadingPickUp));
    ArmMaskSecond = static_cast<std::uint8_t>(idle & ReadingOneToThreeMask());
    IdleHalfMask = static_cast<std::uint8_t>(ArmMaskFirst | ArmMaskSecond);

    if (SystemSettings.ForceStartAll != 0) {
        SystemSettings.CycleModuleMask = static_cast<std::uint8_t>(working & SystemSettings.UsableModuleMask);
    } else {
        const std::uint8_t workedOn = static_cast<std::uint8_t>(working & ReadingMask(ReadingPickUp));
        SystemSettings.CycleModuleMask =
            static_cast<std::uint8_t>(SystemSettings.CycleModuleMask & ~workedOn & working);
    }
}

int TProgramableDevGroup::InsertionTest(const char* title, std::uint8_t first, std::uint8_t second, std::uint8_t third,
                                        int setUp) {
    SystemSettings.ForceStartAll = 0;

    int ok = 1;
    if (setUp != 0) ok = SetIoLevel(AllModulesCode) && SendSocketPinMasks(0);
    if (ok) ok = SendOperationMark(MarkOperationEnd, HalfBeingProgrammed);
    const std::uint8_t controlled = static_cast<std::uint8_t>(first | second);
    if (ok && controlled != 0)
        ok = ModuleControlC7(controlled, true, SelectActiveInHalf) && SendIndicatorCodes(controlled);
    if (ok) ok = ReadSocketStates(first, third, SystemSettings.InsertionStates);
    if (!ok) return 0;

    const std::uint8_t watched = static_cast<std::uint8_t>(first | third);
    if (AllReady(watched)) return 1;

    const std::int32_t startSeconds = InsertionSeconds != nullptr ? *InsertionSeconds : DefaultInsertionSeconds;
    const bool timerShown = SystemSettings.InsertionTimerEnabled != 0;

    MonitorScope monitor;
    SetMonitorCodes();
    if (!OpenMonitorDialog(TestDevice != 0, title != nullptr ? title : "", timerShown, startSeconds, PinCount)) {
        // Without the monitor the operator can neither see the sockets nor
        // end the wait, so the run stops here.
        AbandonCycle();
        return 0;
    }
    PollMonitorAndClear();

    std::int32_t countdown = startSeconds;
    int stable = StableStart;
    int readyPasses = ReadyPassesNeeded;
    StartWaitTimer(SecondMs);

    for (;;) {
        if (readyPasses == 0) return 1;

        if (WaitTimerExpired()) {
            StartWaitTimer(SecondMs);
            countdown = std::max<std::int32_t>(countdown - 1, 0);
            if (timerShown) ShowMonitorCountdown(countdown);
        }

        std::array<std::uint8_t, ModuleCount> before{};
        std::copy_n(SystemSettings.InsertionStates, ModuleCount, before.begin());
        if (!ReadSocketStates(ReadingMask(ReadingPickUp), ReadingOneToThreeMask(), SystemSettings.InsertionStates))
            return 0;

        if (std::equal(before.begin(), before.end(), SystemSettings.InsertionStates)) {
            stable = std::max(stable - 1, 0);
        } else {
            // A chip went in or out: the count-down starts again.
            StartWaitTimer(SettleMs);
            countdown = startSeconds;
            if (timerShown) ShowMonitorCountdown(countdown);
            stable = StableStart;
        }

        readyPasses = SocketsReady(watched) ? readyPasses - 1 : ReadyPassesNeeded;

        SetMonitorCodes();
        RefreshMonitor();
        PollMonitor();

        if (MonitorAbortRequested()) {
            AbandonCycle();
            return 1;
        }
        if (MonitorIgnoreRequested()) {
            SystemSettings.ForceStartAll = 1;
            return 1;
        }
        const bool timedStart = timerShown && countdown == 0 && stable == 0;
        if (SomeMonitorCode(MonitorReady) && (MonitorContinueRequested() || timedStart)) {
            for (int m = 0; m < ModuleCount; ++m) {
                const std::uint8_t code = SystemSettings.MonitorModuleCodes[m];
                if (code == MonitorPoorPin || code == MonitorPickUp || code == MonitorInsert)
                    SystemSettings.ModuleStatus[m] = ModuleSkipped;
            }
            return 1;
        }
    }
}

void TProgramableDevGroup::SetMonitorCodes() {
    for (int m = 0; m < ModuleCount; ++m) {
        const std::uint8_t status = SystemSettings.ModuleStatus[m];
        std::uint8_t code = MonitorDisabled;
        if (status != ModuleActive) {
            code = status == ModuleIdle ? MonitorStandby : MonitorDisabled;
        } else {
            switch (SystemSettings.InsertionStates[m]) {
                case ReadingPickUp:
                    code = MonitorPickUp;
                    break;
                case ReadingEmpty:
                    code = MonitorInsert;
                    break;
                case ReadingPoorPin:
                    code = MonitorPoorPin;
                    break;
                case ReadingReady:
                    code = MonitorReady;
                    break;
                default:
                    break;
            }
        }
        SystemSettings.MonitorModuleCodes[m] = code;
    }
}
