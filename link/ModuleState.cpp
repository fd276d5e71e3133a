#include "link/ModuleState.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "foundation/CoreServices.h"
#include "link/CDrvBase.h"
#include "link/LinkBlocks.h"
#include "link/ProgrammerCommands.h"
#include "link/ProgrammerDetection.h"
#include "platform/ByteOrder.h"

namespace {

constexpr std::int16_t StepSeconds = 2;       // downloads, module control, each socket
constexpr std::int16_t ProbeScanSeconds = 3;  // the whole module probe
constexpr std::int16_t AliveSeconds = 1;

constexpr std::uint8_t SocketSettingSecondMask = 0x08;
constexpr std::uint8_t LedPassed = 0x10;
constexpr std::uint8_t LedFailed = 0x08;
constexpr std::array<std::uint8_t, 2> ProbeSetting = {0x00, 0xE7};
constexpr int LeftWarningLimit = 8;

CDrvBase& Link() {
    return InstalledLink();
}

void StartStep(std::int16_t seconds) {
    SetLinkTimeout(seconds);
    SystemSettings.LinkErrorFlag = 0;
}

constexpr std::uint8_t Bit(int module) {
    return static_cast<std::uint8_t>(1u << module);
}

bool InMask(unsigned mask, int module) {
    return (mask >> module) & 1u;
}

bool IsModule(unsigned number) {
    return number < static_cast<unsigned>(ModuleCount);
}

int LowestModule(unsigned mask) {
    for (int m = 0; m < ModuleCount; ++m)
        if (InMask(mask, m)) return m;
    return -1;
}

// A programmer variable as a download item: the command, the header block,
// then the body.
int DownloadVariable(std::uint16_t id, std::span<const std::uint8_t> body) {
    StartStep(StepSeconds);
    DownloadItemHeader header;
    header.ItemId = id;
    header.BodyLength = static_cast<std::uint16_t>(body.size());
    const auto head = header.Bytes();
    if (!Link().SendCommand(CmdDownloadItem)) return 0;
    if (!Link().BlockWrite(head.data(), static_cast<std::int16_t>(head.size()))) return 0;
    return Link().BlockWrite(body.data(), static_cast<std::int16_t>(body.size()));
}

// Module addresses with the given high nibble for a mask: one address for all
// eight, a half-group address where a whole half is set, single modules for
// the rest. An empty mask gives none.
struct ModuleAddresses {
    std::array<std::uint8_t, ModuleCount> address{};
    int count = 0;
    void Add(std::uint8_t a) { address[static_cast<std::size_t>(count++)] = a; }
};

ModuleAddresses GroupedAddresses(std::uint8_t high, std::uint8_t mask) {
    ModuleAddresses list;
    if (mask == 0xFF) {
        list.Add(high | ModulesAll);
        return list;
    }
    int first = 0;
    if ((mask & 0x0F) == 0x0F) {
        list.Add(high | ModulesLowHalf);
        first = 4;
    }
    int last = ModuleCount;
    if (first == 0 && (mask & 0xF0) == 0xF0) {
        list.Add(high | ModulesHighHalf);
        last = 4;
    }
    for (int m = first; m < last; ++m)
        if (InMask(mask, m)) list.Add(static_cast<std::uint8_t>(high | m));
    return list;
}

int ControlEach(const ModuleAddresses& list, std::uint8_t code) {
    StartStep(StepSeconds);
    for (int i = 0; i < list.count; ++i)
        if (!Link().SendCommand2(CmdModuleControl, list.address[static_cast<std::size_t>(i)], code)) return 0;
    return 1;
}

// Control code 0xC7 (on) or 0xCF (off), the mask first cut to the working
// half during a concurrent mass production.
int ControlC7(std::uint8_t mask, bool on) {
    return ControlEach(GroupedAddresses(ModuleControlAddress, RestrictToActiveHalf(mask)),
                       on ? ControlC7On : ControlC7Off);
}

// An indicator code to the modules of the mask.
int ControlCode(std::uint8_t mask, std::uint8_t code) {
    return ControlEach(GroupedAddresses(ModuleControlAddress, mask), code);
}

// The reading of module m from the two sense-line bytes of a socket report.
std::uint8_t Reading(const std::array<std::uint8_t, 2>& lines, int m) {
    return static_cast<std::uint8_t>(((lines[0] >> m) & 1u) + 2u * ((lines[1] >> m) & 1u));
}

// One socket report per module of the mask. Stops at the first failed
// exchange: going on would restart the time-out and clear LinkErrorFlag, and
// the caller would no longer see that the link failed.
int SenseEachModule(std::uint8_t mask, ModuleBytes out) {
    for (int m = 0; m < ModuleCount; ++m) {
        if (!InMask(mask, m)) continue;
        StartStep(StepSeconds);
        std::array<std::uint8_t, 2> lines{};
        if (!Link().SendCommand3(CmdSelectSocketReport, GuardByte1, GuardByte2, m)) return 0;
        if (!Link().SendCommand3(CmdSelectSocketReport, GuardByte1, GuardByte2, SocketSelectorSecondReport + m))
            return 0;
        if (!Link().BlockRead(lines.data(), static_cast<std::int16_t>(lines.size()))) return 0;
        out[static_cast<std::size_t>(m)] = Reading(lines, m);
    }
    return 1;
}

// Asks each module of the mask for a socket report without reading it; the
// programmer keeps watching those sockets.
int ArmEachModule(std::uint8_t mask) {
    for (int m = 0; m < ModuleCount; ++m) {
        if (!InMask(mask, m)) continue;
        StartStep(StepSeconds);
        if (!Link().SendCommand3(CmdSelectSocketReport, GuardByte1, GuardByte2, m)) return 0;
    }
    return 1;
}

std::uint8_t StateMask(std::uint8_t value) {
    return MaskOfModulesInState(SystemSettings.SocketState, value);
}

}  // namespace

// --- mask helpers --------------------------------------------------------------

std::uint8_t RestrictToActiveHalf(std::uint8_t mask) {
    if (SystemSettings.MassProductionRunning == 0 || SystemSettings.ConcurrentMode == 0) return mask;
    return static_cast<std::uint8_t>(mask & (SystemSettings.ProgrammingHalf != 0 ? 0x0F : 0xF0));
}

std::uint8_t MaskOfModulesInState(ConstModuleBytes states, std::uint8_t value) {
    std::uint8_t mask = 0;
    for (int m = 0; m < ModuleCount; ++m)
        if (states[static_cast<std::size_t>(m)] == value) mask |= Bit(m);
    return mask;
}

// --- programmer variables ---------------------------------------------------------

int WriteProgrammerByte(std::uint16_t id, std::uint8_t value) {
    const std::array<std::uint8_t, 1> body = {value};
    return DownloadVariable(id, body);
}

int SendSocketPinMasks(int flag) {
    std::array<std::uint8_t, SocketPinMasksLength> body{};
    for (std::size_t k = 0; k < 4; ++k) {
        std::array<std::uint8_t, 4> word{};
        platform::PutLe32(word.data(), SystemSettings.SocketPinMasks[k]);
        std::copy_n(word.begin(), 3, body.begin() + static_cast<std::ptrdiff_t>(3 * k));
    }
    body[12] = static_cast<std::uint8_t>(SystemSettings.SocketSetting | (flag != 0 ? 0 : SocketSettingSecondMask));
    return DownloadVariable(VarSocketPinMasks, body);
}

// --- socket sensing ------------------------------------------------------------------

int ReadSocketStates(std::uint8_t firstMask, std::uint8_t secondMask, ModuleBytes out) {
    std::fill(out.begin(), out.end(), SocketNotAsked);
    int ok = 1;
    if (firstMask != 0) {
        ok = WriteProgrammerByte(VarSocketSetting, SystemSettings.SocketSetting);
        if (ok) ok = SenseEachModule(firstMask, out);
    }
    if (secondMask != 0) {
        if (ok) ok = WriteProgrammerByte(VarSocketSetting, SystemSettings.SocketSetting | SocketSettingSecondMask);
        if (ok) ok = SenseEachModule(secondMask, out);
    }
    return ok;
}

int ArmInsertionDetection(std::uint8_t firstMask, std::uint8_t secondMask) {
    int ok = 1;
    if (firstMask != 0) {
        // The indicator of each sensed socket shows how its last chip did;
        // the other selected modules (states 4 to 7) are set along with them.
        const auto first = [&](std::uint8_t state) { return static_cast<std::uint8_t>(firstMask & StateMask(state)); };
        ok = WriteProgrammerByte(VarSocketSetting, SystemSettings.SocketSetting);
        if (ok) ok = ControlC7(firstMask, true);
        if (ok) ok = ControlCode(first(SocketMasterIdle) | StateMask(SocketOtherIdle), ControlIndicatePass);
        if (ok) ok = ControlCode(first(SocketMasterPassed) | StateMask(SocketOtherPassed), ControlIndicatePass);
        if (ok) ok = ControlCode(first(SocketMasterFailed) | StateMask(SocketOtherFailed), ControlIndicateFail);
        if (ok) ok = ControlCode(first(SocketMasterSkipped) | StateMask(SocketOtherSkipped), ControlIndicateOff);
        if (ok) ok = ControlCode(first(SocketNotInUse), ControlIndicateOff);
        if (ok) ok = ArmEachModule(firstMask);
    }
    if (secondMask != 0) {
        if (ok) ok = WriteProgrammerByte(VarSocketSetting, SystemSettings.SocketSetting | SocketSettingSecondMask);
        if (ok) ok = ArmEachModule(secondMask);
    }
    return ok;
}

int ReadGroupSocketStates(std::uint8_t mask, ModuleBytes out) {
    std::uint8_t selector = SocketSelectorLowHalf;
    if ((mask & 0x0F) == 0)
        selector = SocketSelectorHighHalf;
    else if ((mask & 0xF0) != 0)
        selector = SocketSelectorAll;

    std::array<std::uint8_t, 2> lines{};
    const bool ok = Link().SendCommand3(CmdSelectSocketReport, GuardByte1, GuardByte2, selector) &&
                    Link().BlockRead(lines.data(), static_cast<std::int16_t>(lines.size()));

    std::fill(out.begin(), out.end(), SocketNotAsked);
    for (int m = 0; m < ModuleCount; ++m) {
        if (!InMask(mask, m)) continue;
        SetLinkTimeout(StepSeconds);
        // After a failed read LinkErrorFlag stays set, so the caller still
        // learns that the link failed.
        if (!ok) continue;
        SystemSettings.LinkErrorFlag = 0;
        out[static_cast<std::size_t>(m)] = Reading(lines, m);
    }
    return ok ? 1 : 0;
}

// --- modules -------------------------------------------------------------------------------

int DetectPresentModules(std::uint16_t& present) {
    present = 0;
    StartStep(ProbeScanSeconds);
    for (int m = ModuleCount - 1; m >= 0; --m) {
        if (!DownloadVariable(VarModuleProbeSetting, ProbeSetting)) return 0;
        if (!Link().SendCommand1(CmdProbeModule, ProbeAddress | m)) return 0;
        std::uint8_t reply = 0;
        if (!Link().ReadByte(&reply)) return 0;
        if ((reply & 0x0F) == ProbeReplyPresent) present |= Bit(m);
    }
    return 1;
}

int CheckLinkAlive() {
    StartStep(AliveSeconds);
    std::uint8_t reply = 0;
    if (!Link().SendCommand2(CmdCheckAlive, GuardByte1, GuardByte2)) return 0;
    return Link().ReadByte(&reply);
}

namespace {

// The selection comes from the module dialog or a project file; a master
// outside the eight modules would index past the module records, so it gives
// way to the lowest selected module.
void KeepMasterAModule(TModuleSelection& selection) {
    if (IsModule(selection.MasterModule)) return;
    const int lowest = LowestModule(selection.ActiveMask & 0xFFu);
    selection.MasterModule = static_cast<std::uint16_t>(lowest < 0 ? 0 : lowest);
}

void TakeSelectionMasks() {
    const TModuleSelection& selection = SystemSettings.ModuleSelection;
    const auto active = static_cast<std::uint8_t>(selection.ActiveMask & 0xFF);
    SystemSettings.ActiveModuleMask = active;
    SystemSettings.InactiveModuleMask = static_cast<std::uint8_t>(~active);
    SystemSettings.CurrentModule = static_cast<std::uint8_t>(selection.MasterModule);
}

// The selected modules idle, the master among them, the others not in use;
// the view shows them at once.
void TakeSelectionSocketStates() {
    const std::uint8_t active = SystemSettings.ActiveModuleMask;
    for (int m = 0; m < ModuleCount; ++m)
        SystemSettings.SocketState[m] = InMask(active, m) ? SocketOtherIdle : SocketNotInUse;
    SystemSettings.SocketState[SystemSettings.CurrentModule] = active != 0 ? SocketMasterIdle : SocketNotInUse;
    SystemSettings.UsableModuleMask = static_cast<std::uint8_t>(~StateMask(SocketNotInUse));
    RefreshDeviceView();
}

}  // namespace

void ShowModuleSelection() {
    KeepMasterAModule(SystemSettings.ModuleSelection);
    TakeSelectionMasks();
    TakeSelectionSocketStates();
}

int ApplyModuleSelection() {
    TModuleSelection& selection = SystemSettings.ModuleSelection;
    KeepMasterAModule(selection);

    int result = 1;
    bool detected = false;
    if (NoProgrammerIdentified != 0) {
        selection.ActiveMask |= Bit(selection.MasterModule);
    } else {
        std::uint16_t present = 0;
        if (!DetectPresentModules(present)) {
            result = 0;  // the operator's selection stays as it was
        } else {
            detected = true;
            std::uint16_t mask = selection.ActiveMask & present;
            int master = selection.MasterModule;
            if (!InMask(mask, master)) {
                if (InMask(present, master)) {
                    mask |= Bit(master);
                } else if (mask != 0) {
                    // An absent master hands over to the lowest module the
                    // operator chose among those fitted: a module left out
                    // must not become the master and get a chip programmed.
                    master = LowestModule(mask);
                }
                // None of the chosen modules is fitted: the master stays
                // where the operator put it and the mask stays empty, so no
                // module takes part. A fitted module left out as master
                // would join the mask at the next apply.
            }
            selection.ActiveMask = mask;
            selection.MasterModule = static_cast<std::uint16_t>(master);
        }
    }

    TakeSelectionMasks();

    if (NoProgrammerIdentified == 0 && detected) {
        result = ControlC7(0xFF, true);
        if (result) result = ControlCode(SystemSettings.ActiveModuleMask, ControlIndicatePass);
        if (result) result = ControlCode(SystemSettings.InactiveModuleMask, ControlIndicateOff);
        if (result) result = ControlC7(0xFF, false);
    }

    TakeSelectionSocketStates();
    return result;
}

void UpdateModuleLeds() {
    Link().SendCommand(CmdBeginLedUpdate);
    for (int m = 0; m < ModuleCount; ++m) {
        std::uint8_t code = static_cast<std::uint8_t>(m);
        switch (SystemSettings.SocketState[m]) {
            case SocketMasterPassed:
            case SocketOtherPassed:
                code |= LedPassed;
                break;
            case SocketMasterFailed:
            case SocketOtherFailed:
                code |= LedFailed;
                break;
            default:
                break;
        }
        Link().SendData(code);
    }
    Link().SendCommand(CmdEndLedUpdate);
}

// --- production limits -------------------------------------------------------------------

void CheckProductionLimits() {
    const TProductionStatistics& s = SystemSettings.ProductionStatistics;
    if (s.AlarmEnable == 0) return;
    // The counters compare as signed 32-bit numbers; their difference is
    // taken in 64 bits so that far-apart counts cannot wrap into "few left".
    const std::int32_t current = static_cast<std::int32_t>(s.CurrentCount);
    const std::int32_t target = static_cast<std::int32_t>(s.TargetCount);
    if (static_cast<std::int32_t>(s.CurrentFailures) >= static_cast<std::int32_t>(s.MaximumFailures))
        ShowWarningBox("Maximum fail setting reached or exceeded !");
    if (current >= target) {
        ShowWarningBox("Target quantity reached or exceeded !");
    } else {
        const std::int64_t left = std::int64_t{target} - current;
        if (left <= LeftWarningLimit) {
            const int shown = static_cast<std::int8_t>(static_cast<std::uint8_t>(left & 0xFF));
            ShowWarningBox("Only %x devices left to reach Target quantity !", static_cast<unsigned>(shown));
        }
    }
}
