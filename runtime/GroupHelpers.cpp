/*
 * Small operations the groups share over the common state in OperationState and SystemSettings. A
 * programmer step starts by restarting the link time-out and clearing the link error, then sends
 * its commands through the one runtime link and gives 1 or 0. Two stop flags tie the loops
 * together: ProgressFrame::Poll raises the break flag, FlagsClear reports it before the next step,
 * and LogStepFailure stays quiet once it is set.
 */
#include "runtime/GroupHelpers.h"

#include <algorithm>

#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "runtime/Interpreter.h"
#include "runtime/Kernel.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "runtime/RuntimeTexts.h"
#include "tables/ConfigSets.h"

namespace grouploop {

namespace {
constexpr int OverCurrentMessage = 2;  // the system message that names modules
}  // namespace

bool FlagsClear() {
    return OperationState.NoModuleLeftFlag == 0 && OperationState.UserAbortFlag == 0;
}

TOptionBlock* Options() {
    return OperationState.DeviceOptions != nullptr ? &OperationState.DeviceOptions->OperationOptionBlock : nullptr;
}

// 0 stands both for a word that holds 0 and for one that cannot be read, so a caller cannot tell
// the two apart.
std::uint32_t CheckValue(int word) {
    const TOptionBlock* options = Options();
    if (options == nullptr || word < 0 || word >= static_cast<int>(OptionSlotCount)) return 0;
    return options->CheckValues[word];
}

void StartStep(std::int16_t seconds) {
    SetLinkTimeout(seconds);
    // An error left by an earlier step would otherwise be taken for a failure of this one.
    SystemSettings.LinkErrorFlag = 0;
}

CDrvBase& Link() {
    return RuntimeLink();
}

int EndTransfer(std::int16_t seconds) {
    StartStep(seconds);
    return Link().SendCommand(CmdEndTransfer) ? 1 : 0;
}

std::uint8_t Bit(int module) {
    return static_cast<std::uint8_t>(1u << module);
}

void SetActive(std::uint8_t mask) {
    SystemSettings.ActiveModuleMask = mask;
    // The two masks are kept as complements over eight modules: 0x0F active gives 0xF0 inactive.
    // The cast drops the upper bits that ~ sets after promotion to int.
    SystemSettings.InactiveModuleMask = static_cast<std::uint8_t>(~mask);
}

std::string Hex(std::int64_t value) {
    char text[ShortTextSize];
    FormatShortText(text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string ModuleDigit(int module) {
    char text[ShortTextSize];
    FormatShortText(text, "%x", static_cast<unsigned>(module));
    return text;
}

void LogBreak(const char* label, std::int64_t where) {
    PrintMessage(MsgInfo, "%s%sh", label, Hex(where).c_str());
}

void LogStepFailure(const char* title, const char* place, std::int64_t value) {
    if (OperationState.UserAbortFlag != 0) return;
    PrintMessage(MsgError, "%s error on %s %sh", title != nullptr ? title : "", place, Hex(value).c_str());
}

bool HasEntry(FunctionIndexEntry entry) {
    const std::int16_t routine = FunctionIndexTable[static_cast<std::size_t>(entry)];
    // The index is tested for a negative value first, and only then is the body looked up.
    return routine >= 0 && FunctionBody(routine) != nullptr;
}

int RunEntry(FunctionIndexEntry entry) {
    return RunFunction(FunctionIndexTable[static_cast<std::size_t>(entry)]);
}

bool CellBound(const RuntimeVariable* cell, const char* name) {
    // An unbound name may point at the spare variable instead of being null, so both count as
    // missing.
    if (cell != nullptr && cell != SpareVariable()) return true;
    PrintMessage(MsgError, "The internal defined name '%s' doesn't exist !", name);
    return false;
}

bool NamedCellsBound(std::initializer_list<NamedCell> cells) {
    for (const NamedCell& c : cells)
        if (!CellBound(c.cell, c.name)) return false;
    if (OperationState.VccValue == nullptr || OperationState.VccValue == SpareParameterValue()) {
        PrintMessage(MsgError, "The internal defined name '%s' doesn't exist !", "_VAR_VCC");
        return false;
    }
    return true;
}

const TCheckList* ConfigCheckMasks() {
    // The flag picks one of two entries, and only that one is consulted: a missing bit-set entry
    // gives null even when the other entry exists.
    if (SystemSettings.UsesConfigBitSet != 0)
        return SystemSettings.ConfigBitSetEntry != nullptr ? SystemSettings.ConfigBitSetEntry->CheckMasks : nullptr;
    return SystemSettings.ConfigSetEntry != nullptr ? SystemSettings.ConfigSetEntry->CheckMasks : nullptr;
}

int CheckListCount(const TCheckList& list) {
    return std::clamp<int>(list.Count, 0, static_cast<int>(OptionSlotCount));
}

int SendResultCodes() {
    auto states = [](std::uint8_t a, std::uint8_t b) {
        return RestrictToActiveHalf(static_cast<std::uint8_t>(SocketStateMask(a) | SocketStateMask(b)));
    };
    // The calls are joined by &&, so the first one that fails ends the chain, the later groups get
    // no code, and the result is 0.
    return ModuleControlCode(states(SocketOtherIdle, SocketMasterIdle), ControlIndicatePass) &&
           ModuleControlCode(states(SocketOtherPassed, SocketMasterPassed), ControlIndicatePass) &&
           ModuleControlCode(states(SocketOtherFailed, SocketMasterFailed), ControlIndicateFail) &&
           ModuleControlCode(states(SocketOtherSkipped, SocketMasterSkipped), ControlIndicateOff) &&
           ModuleControlCode(RestrictToActiveHalf(SocketStateMask(SocketNotInUse)), ControlIndicateOff);
}

void LogPendingMessage(MessageLevel level) {
    const int index = SystemSettings.PendingMessage;
    // Cleared before any test so that a message is logged at most once, also when its index is out
    // of range.
    SystemSettings.PendingMessage = 0;
    // The index comes from the device's runtime code.
    if (index <= 0 || static_cast<std::size_t>(index) >= SystemMessageCount) return;
    if (index == OverCurrentMessage) {
        // The text names a module: one line for each module found drawing
        // over-current.
        for (int m = 0; m < ModuleCount; ++m)
            if (SystemSettings.ModuleStatus[m] == ModuleOverCurrent)
                PrintMessage(level, "Over current detected on module %x !", static_cast<unsigned>(m));
        return;
    }
    PrintMessage(level, "%s", SystemMessageTexts[index]);
}

ProgressFrame::ProgressFrame(const char* title, int pinCount, std::int64_t total, std::int64_t step)
    : scope_(title != nullptr ? title : "", pinCount) {
    SetProgressRange(static_cast<long>(total), static_cast<long>(step));
}

void ProgressFrame::Advance(std::int64_t bytes) {
    AdvanceProgress(static_cast<long>(bytes));
}

void ProgressFrame::MoveTo(std::int64_t position) {
    SetProgressPosition(static_cast<long>(position));
}

void ProgressFrame::Poll() {
    // Poll only raises the flag and never clears it; the loop itself has to test FlagsClear before
    // its next block.
    if (PumpMessages()) OperationState.UserAbortFlag = 1;
}

}  // namespace grouploop
