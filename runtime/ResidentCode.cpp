/*
 * Carries the runtime's requests to the programmer over the link: items and resident routines,
 * module settings, ramps and module control codes. Functions that talk to the unit start a
 * time-limited step, send a command and then its data block or read its answer, and return 0 as
 * soon as one transfer fails. What was already sent before a failure is not undone. The active and
 * inactive masks in SystemSettings are the shared state: mask changes here are followed by a
 * download of the inactive mask, so that host and unit agree. During a concurrent mass production,
 * group codes and parking masks are narrowed to one half of the modules.
 */
#include "runtime/ResidentCode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/LinkBlocks.h"
#include "link/LinkBreak.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/Kernel.h"

using namespace grouploop;

namespace {

constexpr std::int16_t StepSeconds = 2;          // downloads and module control
constexpr std::int16_t ResidentCallSeconds = 3;  // a resident routine
constexpr std::int16_t ChannelSeconds = 10;      // each module of a channel setting
constexpr std::int16_t StatusReadSeconds = 1;    // the module state bytes

constexpr std::size_t ItemHeadSize = 4;  // u16 id, u16 length
// RampChannelRest uses these as the fixed end of a ramp, in place of a second computed level.
constexpr std::uint8_t RestCodeOtherChannel = 64;
constexpr std::uint8_t RestCodeChannel0 = 51;

bool ConcurrentProduction() {
    return SystemSettings.MassProductionRunning != 0 && SystemSettings.ConcurrentMode != 0;
}

// Cuts a mask to the half being programmed during a concurrent mass production.
std::uint8_t CutToWorkingHalf(std::uint8_t mask) {
    if (!ConcurrentProduction()) return mask;
    // A nonzero ProgrammingHalf means modules 0 to 3. Mask 0x3C becomes 0x0C then, and 0x30 when
    // ProgrammingHalf is zero.
    return static_cast<std::uint8_t>(mask & (SystemSettings.ProgrammingHalf != 0 ? 0x0F : 0xF0));
}

// The addresses of BuildModuleList, copied out before any command is sent.
struct ModuleList {
    std::array<std::uint8_t, 8> address{};
    int count = 0;
};

ModuleList ListModules(std::uint8_t selector, std::uint8_t mask) {
    ModuleList list;
    list.count = BuildModuleList(selector, mask);
    // All eight entries are copied whatever the count; callers may use only the first count of
    // them.
    std::copy_n(RuntimeData.ModuleAddressList, list.address.size(), list.address.begin());
    return list;
}

// One time limit covers the whole list. An empty list sends nothing and counts as success; a
// failed send ends the loop, with the modules before it already switched.
int ControlEachModule(std::uint8_t selector, std::uint8_t mask, int cmd, int code) {
    StartStep(StepSeconds);
    const ModuleList list = ListModules(selector, mask);
    for (int i = 0; i < list.count; ++i)
        if (!Link().SendCommand2(cmd, list.address[static_cast<std::size_t>(i)], code)) return 0;
    return 1;
}

// Set from an operation's start to its very end.
bool operationRunning = false;

// A break the link's wait saw stops the operation as a break between
// blocks does. A break the running operation has taken already, in a wait
// or between blocks, stands for every wait that follows while it winds
// down: the operator pressed Esc once, and a unit that stopped answering
// must not hold each closing step for its whole limit.
bool OperationBreakPoll() {
    // Only while an operation runs does an earlier break answer for later waits; outside one, the
    // flag is ignored and the poll is asked afresh.
    if (operationRunning && OperationState.UserAbortFlag != 0) return true;
    if (!PollOperationBreak()) return false;
    OperationState.UserAbortFlag = 1;
    return true;
}

}  // namespace

CDrvBase& RuntimeLink() {
    return InstalledLink();
}

void ReportLinkBreaksToOperation() {
    SetLinkBreakPoll(&OperationBreakPoll);
}

// Clear this only after the last closing step: until then OperationBreakPoll lets a break already
// taken cut the remaining waits short.
void MarkOperationRunning(bool running) {
    operationRunning = running;
    MarkOperationInput(running);
}

// --- downloads and resident calls ---------------------------------------------------

int DownloadItem(std::span<const std::uint8_t> item) {
    if (item.size() < ItemHeadSize) {
        PrintMessage(MsgError, "Resident item of %zu bytes has no header !", item.size());
        return 0;
    }
    // Both header words are little-endian: 34 12 02 00 AA BB is item 0x1234 with a body of two
    // bytes. Bytes beyond the announced length are not sent.
    DownloadItemHeader header;
    header.ItemId = platform::GetLe16(item.data());
    header.BodyLength = platform::GetLe16(item.data() + 2);
    const std::size_t held = item.size() - ItemHeadSize;
    // The programmer takes as many bytes as the header announces; a shorter
    // row would be padded with whatever lies behind it.
    if (header.BodyLength > held || header.BodyLength > 0x7FFF) {
        PrintMessage(MsgError, "Resident item %04x holds %zu of %u bytes !", header.ItemId, held,
                     static_cast<unsigned>(header.BodyLength));
        return 0;
    }
    StartStep(StepSeconds);
    if (!Link().SendCommand(CmdDownloadItem)) return 0;
    const auto head = header.Bytes();
    if (!Link().BlockWrite(head.data(), static_cast<std::int16_t>(head.size()))) return 0;
    // An item without a body is complete with its header, so no empty block is written.
    if (header.BodyLength == 0) return 1;
    return Link().BlockWrite(item.data() + ItemHeadSize, static_cast<std::int16_t>(header.BodyLength));
}

// Builds a complete item around one byte, so a variable travels the same way as a routine. Id
// 0x1234 with value 7 goes out as 34 12 01 00 07.
int DownloadProgrammerByte(std::uint16_t id, std::uint8_t value) {
    std::array<std::uint8_t, ItemHeadSize + 1> item{};
    platform::PutLe16(item.data(), id);
    platform::PutLe16(item.data() + 2, 1);
    item[4] = value;
    return DownloadItem(item);
}

int DownloadResidentFunctions() {
    for (int n = 0; n < RoutineCount(); ++n) {
        const RoutineBody* body = FunctionBody(n);
        const std::int32_t* kind = FunctionKind(n);
        // Entries without a body or kind, and routines of another kind, are passed over without
        // failing the download.
        if (!body || !kind || *kind != RoutineResident) continue;
        if (!DownloadItem(*body)) return 0;
    }
    return 1;
}

// Sends only the routine's id, the first two bytes of the body, and not its code. The argument
// goes both ways: its value is sent, and the routine's result byte replaces it.
int CallResidentFunction(std::span<const std::uint8_t> body, std::uint8_t* argument) {
    if (body.size() < 2) {
        PrintMessage(MsgError, "Resident routine without an id !");
        return 0;
    }
    StartStep(ResidentCallSeconds);
    ResidentCallBlock call;
    call.RoutineId = platform::GetLe16(body.data());
    call.Argument = argument ? *argument : 0;
    if (!Link().SendCommand(CmdCallResident)) return 0;
    const auto bytes = call.Bytes();
    if (!Link().BlockWrite(bytes.data(), static_cast<std::int16_t>(bytes.size()))) return 0;
    // The result is read even when the caller passes no argument, since the unit sends it anyway
    // and it would otherwise be taken for the next answer. Going through a local leaves the
    // caller's argument unchanged if the read fails.
    std::uint8_t result = 0;
    if (!Link().ReadByte(&result)) return 0;
    if (argument) *argument = result;
    return 1;
}

std::uint8_t ModuleGroupCode(bool otherHalf) {
    if (!ConcurrentProduction()) return ModulesAll;
    // The comparison flips the half when the other one is wanted: with ProgrammingHalf 1,
    // otherHalf false gives the low half and true the high half; with ProgrammingHalf 0 it is the
    // reverse.
    const bool lowHalf = (SystemSettings.ProgrammingHalf != 0) != otherHalf;
    return lowHalf ? ModulesLowHalf : ModulesHighHalf;
}

int DownloadFpgaData(std::span<const std::uint8_t> body, int mode) {
    // The programmer waits for the whole image; a short body would leave
    // it reading whatever follows.
    if (body.size() < ModuleConfigImageSize) {
        PrintMessage(MsgError, "Module configuration data of %zu bytes is too short !", body.size());
        return 0;
    }
    // Modes 0 and 1 stand for the half being programmed and the other half, and both become all
    // modules outside concurrent production. Other values go to the unit as they are.
    if (mode == 0 || mode == 1) mode = ModuleGroupCode(mode == 1);
    StartStep(StepSeconds);
    if (!Link().SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, mode)) return 0;
    return Link().BlockWrite(body.data(), static_cast<std::int16_t>(ModuleConfigImageSize));
}

// The start and end marks are combined with the group code of the chosen half. Any other mode is
// sent unchanged, and otherHalf then has no effect.
int SendOperationMark(int mode, int otherHalf) {
    if (mode == MarkOperationStart)
        mode = ModeOperationStart | ModuleGroupCode(otherHalf != HalfBeingProgrammed);
    else if (mode == MarkOperationEnd)
        mode = ModeOperationEnd | ModuleGroupCode(otherHalf != HalfBeingProgrammed);
    StartStep(StepSeconds);
    return Link().SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, mode);
}

// --- masks and logging ----------------------------------------------------------------

int SaveRestoreActiveMask(int mode) {
    if (mode == ActiveMaskSave) {
        SystemSettings.SavedActiveMask = SystemSettings.ActiveModuleMask;
    } else if (mode == ActiveMaskRestore) {
        SetActive(SystemSettings.SavedActiveMask);
    }
    // Sent in every mode, so a call that neither saves nor restores still refreshes the unit's
    // copy of the mask.
    return DownloadProgrammerByte(VarInactiveModuleMask, SystemSettings.InactiveModuleMask);
}

int SetActiveMaskFromVar(int type, int variable) {
    const RuntimeVariable* v = Variable(variable);
    if (!v) return 0;
    // Only the variable's first byte serves as the mask. With active mask 0x0F and byte 0x3C, set
    // asks for 0x3C, complement for 0xC3 and the AND for 0x0C. An unknown type changes nothing but
    // still downloads the inactive mask.
    const std::uint8_t b = v->Bytes[0];
    switch (type) {
        case ActiveMaskSet:
            SetActive(b);
            break;
        case ActiveMaskSetComplement:
            SetActive(static_cast<std::uint8_t>(~b));
            break;
        case ActiveMaskAnd:
            SetActive(static_cast<std::uint8_t>(SystemSettings.ActiveModuleMask & b));
            break;
        default:
            break;
    }
    return DownloadProgrammerByte(VarInactiveModuleMask, SystemSettings.InactiveModuleMask);
}

void LogVariableBytes(int variable, int count, int start) {
    constexpr std::size_t MaxLine = 255;
    std::string line = VariableName(variable);
    line += " : ";
    const RuntimeVariable* v = Variable(variable);
    if (v && count > 0 && start >= 0) {
        // Runs from the highest offset down, so a little-endian value reads in its usual order:
        // bytes 34 12 are logged as "12 34". Offsets past the variable's end are left out.
        for (int i = count - 1; i >= 0; --i) {
            const int at = start + i;
            if (at >= static_cast<int>(RuntimeVariableSize)) continue;
            char text[4];
            std::snprintf(text, sizeof text, "%02x ", v->Bytes[static_cast<std::size_t>(at)]);
            line += text;
        }
    }
    if (line.size() > MaxLine) line.resize(MaxLine);
    PrintMessage(MsgInfo, "%s", line.c_str());
}

// --- channels and ramps -------------------------------------------------------------------

int SetModuleChannel(int selector, int channel, ParameterObject& parameter) {
    const std::int32_t v = ComputeParameterValue(parameter);
    // A negative value or one whose hundredths do not fit 16 bits would
    // reach the module as some other setting.
    if (v < 0 || v / 100 > 0xFFFF) {
        PrintMessage(MsgError, "Channel %d value %d out of range !", channel & 0xFF, static_cast<int>(v));
        return 0;
    }
    const ModuleList list = ListModules(static_cast<std::uint8_t>(selector | 0xD0), SystemSettings.ActiveModuleMask);
    for (int i = 0; i < list.count; ++i) {
        const std::uint8_t a = list.address[static_cast<std::size_t>(i)];
        StartStep(ChannelSeconds);
        // Values up to 256 go as a single byte, with 256 lowered to 255 to fit. Larger ones go in
        // hundredths as 16 bits, low byte in the command and high byte after it: 70000 gives 700,
        // or 0x02BC, sent as BC then 02.
        if (v <= 256) {
            if (!Link().SendCommand3(CmdSetModuleChannel, a, channel, v == 256 ? 255 : v)) return 0;
        } else {
            const auto w = static_cast<std::uint16_t>(v / 100);
            if (!Link().SendCommand3(CmdSetModuleChannelScaled, a, channel, w & 0xFF)) return 0;
            if (!Link().SendData(w >> 8)) return 0;
        }
    }
    return 1;
}

namespace {

int SendRamp(int channel, int start, int end, std::int32_t time) {
    const int d = std::abs(end - start);
    // The step is twice the time divided by the distance: from 51 to 151 in time 1000 gives 2000 /
    // 100 = 20. Equal ends take step 1, which avoids a division by zero. The 64-bit product cannot
    // overflow, and the clamp keeps the result within the record's 16-bit field.
    std::int64_t step = d >= 1 ? (2 * std::int64_t{time}) / d : 1;
    step = std::clamp<std::int64_t>(step, 1, 0xFFFF);
    RampRecord record;
    record.Channel = static_cast<std::uint8_t>(channel);
    record.StartValue = static_cast<std::uint8_t>(start);
    record.EndValue = static_cast<std::uint8_t>(end);
    record.Step = static_cast<std::uint16_t>(step);
    StartStep(StepSeconds);
    if (!Link().SendCommand(CmdRampChannel)) return 0;
    const auto bytes = record.Bytes();
    return Link().BlockWrite(bytes.data(), static_cast<std::int16_t>(bytes.size()));
}

}  // namespace

// The first parameter supplies both the channel and the start level, the second the end level and
// the third the time. Levels are cut to their low byte.
int RampChannel(ParameterObject& p1, ParameterObject& p2, ParameterObject& p3) {
    const int start = ComputeParameterValue(p1) & 0xFF;
    const int end = ComputeParameterValue(p2) & 0xFF;
    return SendRamp(p1.channel & 0xFF, start, end, ComputeParameterValue(p3));
}

// Ramps between the channel's rest code and the level in p1, with p2 as the time; up starts at the
// rest code, otherwise the ramp ends there.
int RampChannelRest(ParameterObject& p1, ParameterObject& p2, bool up) {
    const int rest = p1.channel != 0 ? RestCodeOtherChannel : RestCodeChannel0;
    const int level = ComputeParameterValue(p1) & 0xFF;
    const std::int32_t time = ComputeParameterValue(p2);
    return up ? SendRamp(p1.channel & 0xFF, rest, level, time) : SendRamp(p1.channel & 0xFF, level, rest, time);
}

// --- module control -------------------------------------------------------------------------

int ModuleControlC7(std::uint8_t mask, bool flag, int selector) {
    return ControlEachModule(static_cast<std::uint8_t>(selector | ModuleControlAddress), mask, CmdModuleControl,
                             flag ? ControlC7On : ControlC7Off);
}

int ModuleControlDF(std::uint8_t mask, bool flag, int selector) {
    return ControlEachModule(static_cast<std::uint8_t>(selector | ModuleControlAddress), mask, CmdModuleControl,
                             flag ? ControlDFOn : ControlDFOff);
}

int ModuleSwitch(std::uint8_t mask, bool flag, int selector) {
    return ControlEachModule(static_cast<std::uint8_t>(selector | ModuleSwitchAddress), mask, CmdModuleSwitch,
                             flag ? ModuleSwitchOn : 0);
}

int ModuleControlCode(std::uint8_t mask, int code) {
    return ControlEachModule(static_cast<std::uint8_t>(ModuleControlAddress | SelectActive), mask, CmdModuleControl,
                             code);
}

// --- over-current ------------------------------------------------------------------------------

int ReadModuleStatus(std::array<std::uint8_t, 8>& stateBytes) {
    // All eight modules are read under one time limit, whether active or not. After a failure the
    // remaining entries keep what the caller put in them, so they must not be used.
    StartStep(StatusReadSeconds);
    for (int i = 0; i < ModuleCount; ++i) {
        if (!Link().SendCommand2(CmdReadModuleStatus, 0xE0 | i, ModuleStateItem)) return 0;
        if (!Link().ReadByte(&stateBytes[static_cast<std::size_t>(i)])) return 0;
    }
    return 1;
}

int CheckOverCurrent(std::int16_t level) {
    std::array<std::uint8_t, 8> state{};
    // Without every state byte there is nothing to conclude: a byte not read
    // would mark a healthy module.
    if (!ReadModuleStatus(state)) return 0;
    // Inactive modules start out as good, so they are neither reported nor marked. With inactive
    // mask 0xF0 and power good on modules 0, 1 and 3, ok becomes 0xFB: module 2 alone is marked,
    // and active mask 0x0F shrinks to 0x0B.
    std::uint8_t ok = SystemSettings.InactiveModuleMask;
    for (int i = 0; i < ModuleCount; ++i)
        if (state[static_cast<std::size_t>(i)] & ModuleStatePowerGood) ok = static_cast<std::uint8_t>(ok | (1u << i));
    SetActive(static_cast<std::uint8_t>(SystemSettings.ActiveModuleMask & ok));
    for (int i = 0; i < ModuleCount; ++i) {
        if (ok & (1u << i)) continue;
        SystemSettings.ModuleStatus[i] = ModuleOverCurrent;
        PrintMessage(level, "OverCurrent Detected on Module %x", i);
    }
    // Parking works from the masks, so it has to come after SetActive has dropped the failed
    // modules.
    if (ok != 0xFF) ParkModules();
    return 1;
}

// Switches the inactive modules off before the active ones on, then downloads the inactive mask
// and only then tells the unit to apply it, so the command finds the new value. A failure skips
// the remaining sends, but the settling wait still runs.
int ParkModules() {
    int result = ModuleControlC7(CutToWorkingHalf(SystemSettings.InactiveModuleMask), false, SelectActiveInHalf);
    if (result) result = ModuleControlC7(CutToWorkingHalf(SystemSettings.ActiveModuleMask), true, SelectActiveInHalf);
    if (result) result = DownloadProgrammerByte(VarInactiveModuleMask, SystemSettings.InactiveModuleMask);
    if (result) {
        StartStep(StepSeconds);
        result = Link().SendCommand(CmdApplyModuleMask);
    }
    // The modules settle before the next step talks to them.
    StartWaitTimer(1);
    while (!WaitTimerExpired()) WaitTimer.SleepUntilPast();
    return result;
}
