#include "groups/FunctionTestGroup.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/CoreServices.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "runtime/DefinedNames.h"
#include "runtime/Edition.h"
#include "runtime/GroupFactory.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "tables/OperationOptions.h"

using namespace grouploop;

std::int32_t ModuleImageDownloadFailed = 0;

namespace {

constexpr std::uint16_t UsbFamilyCode = 31002;
constexpr std::int16_t StepSeconds = 2;
constexpr std::int16_t PassSeconds = 10;
constexpr std::int16_t BlockSeconds = 60;
constexpr int GangFormPins = 32;

int RunPowerOnRoutine() {
    return RunFunction(FunctionIndexTable[FunPowerOn]);
}

// The modules of a function test stay switched on (and the device powered
// by its routine) until they are switched off again; every way out of the
// test after the switch-on goes through here, also after a failed step,
// unless the link itself is gone.
class SwitchedModules {
public:
    explicit SwitchedModules(bool groupPowerOff) : groupPowerOff_(groupPowerOff) {}
    ~SwitchedModules() {
        if (!closed_ && SystemSettings.LinkErrorFlag == 0) Close();
    }
    SwitchedModules(const SwitchedModules&) = delete;
    SwitchedModules& operator=(const SwitchedModules&) = delete;

    int Close() {
        closed_ = true;
        StartStep(StepSeconds);
        if (!ModuleControlDF(0xFF, false, SelectActiveInHalf) || !ModuleControlC7(0xFF, false, SelectActiveInHalf))
            return 0;
        if (groupPowerOff_) return GroupPowerOff() && SendOperationMark(MarkOperationEnd, HalfBeingProgrammed);
        return ModuleSwitch(0xFF, false, SelectEachActiveInHalf);
    }

private:
    bool groupPowerOff_;
    bool closed_ = false;
};

}  // namespace

// --- construction ----------------------------------------------------------------------------

TTestGroup::TTestGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TMemGroup(record, std::move(familyFile)) {
    if (!Loaded()) return;
    const std::uint16_t family = DeviceRecord->FamilyCode;
    if (family == (CurrentEdition == Edition::Usb ? UsbFamilyCode : UsbFamilyCode - 1)) BindTestNames();
    if (OperationState.DeviceOptions != nullptr)
        OperationState.DeviceOptions->OperationOptionBlock.Numbers[MemoryFunLoop] = DefaultFunctionLoops;
}

void TTestGroup::BindTestNames() {
    MemoryNameBinding binding;
    // Of the memory routines only power, init, reset, read and program
    // downloads and the module image: the other steps have nothing to run.
    binding.routines = [](const TDNCol* names) {
        for (FunctionIndexEntry entry :
             {FunPowerOn, FunPowerOff, FunDevInit, FunDevReset, FunDnldRead, FunDnldProg, FunXC5204Data})
            BindFunctionEntry(names, entry);
    };
    BindMemoryGroupNames(*this, binding);
}

// --- operations -------------------------------------------------------------------------------

int TTestGroup::PowerOn() {
    return RunPowerOnRoutine();
}

int TTestGroup::ProgramLoop(const char* title, ProgramReport /*report*/, ProgramSource source, std::uint8_t fillByte,
                            std::int32_t start, std::int32_t end) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr && source == ProgramSource::Buffer) return 0;
    const std::int64_t unit = UnitBytes;
    const BlockSize size = GetBlockSize(start, end, UnitBytes);
    const std::int64_t total = std::max<std::int64_t>(size.total, 0);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(unit + size.block), fillByte);
    std::int64_t bufferAddress = start * unit;
    std::int64_t rest = total;
    int ok = 1;
    {
        ProgressDialogScope dialog(title != nullptr ? title : "", PinCount);
        SetProgressRange(static_cast<long>(total), size.block);
        SetDeviceAddress(start);
        while (rest > 0 && ok && FlagsClear()) {
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(size.block, rest));
            if (source == ProgramSource::Buffer) {
                // Cells beyond the buffer's end go out as the fill byte.
                const std::size_t got = buffer->Read(block.data(), bufferAddress, static_cast<std::size_t>(n));
                std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.begin() + n, fillByte);
            }
            StartStep(BlockSeconds);
            ok = RuntimeLink().BlockWrite(block.data(), static_cast<std::int16_t>(n));
            if (ok) {
                AdvanceProgress(n);
                bufferAddress += n;
                rest -= n;
            }
            if (PumpMessages()) OperationState.UserAbortFlag = 1;
        }
        // The vector stream carries no status of its own: the end of the
        // transfer is the only answer the unit expects, and no byte follows.
        if (ok) ok = RuntimeLink().SendCommand(CmdEndTransfer);
    }
    if (OperationState.UserAbortFlag != 0) {
        char where[ShortTextSize];
        FormatShortText(where, "%llx", static_cast<unsigned long long>(bufferAddress));
        PrintMessage(MsgInfo, "%s%sh", "User Break Address ", where);
    }
    return ok;
}

int TTestGroup::PrepareFunctionTest() {
    StartStep(BlockSeconds);
    SetOperation(OpFunctionTest, VariablesCleared, *ProgramStart);
    StatusFromSocketStates();
    UpdateActiveMask();
    if (!DownloadResidentFunctions() || !DownloadFpgaImage(FirstModuleImage)) {
        ModuleImageDownloadFailed = 1;
        return 0;
    }
    ModuleImageDownloadFailed = 0;

    // A function test shows its idle modules as passed and those left out as
    // off, and leaves the master's bit alone. Once the modules are switched
    // on, every way out switches them off again.
    std::optional<SwitchedModules> modules;
    ModuleSetUp setUp;
    setUp.idleCode = ControlIndicatePass;
    setUp.skippedCode = ControlIndicateOff;
    setUp.absentCode = ControlIndicateOff;
    setUp.masterBit = false;
    setUp.beforeSwitchOn = [&modules] { modules.emplace(true); };
    if (!SetUpModules(setUp)) return 0;
    if (!RunPowerOnRoutine()) return 0;
    return modules->Close();
}

int TTestGroup::FunctionLoop() {
    const TOptionBlock* options =
        OperationState.DeviceOptions != nullptr ? &OperationState.DeviceOptions->OperationOptionBlock : nullptr;
    const std::int32_t loops = options != nullptr ? std::max(options->Numbers[MemoryFunLoop], 0) : 0;
    SetOperation(OpFunctionTest, VariablesCleared, *ProgramStart);
    StatusFromSocketStates();

    ProgressDialogScope dialog("Funtion Loop", GangFormPins);
    SetProgressRange(loops, 1);
    SetProgressPosition(0);

    SwitchedModules modules(false);
    const std::uint8_t active = SystemSettings.ActiveModuleMask;
    int ok = ModuleSwitch(active, true, SelectEachActiveInHalf) && ModuleControlC7(active, true, SelectActiveInHalf) &&
             ModuleControlDF(active, true, SelectActiveInHalf);
    for (std::int32_t i = 0; i < loops && ok; ++i) {
        SetLinkTimeout(PassSeconds);
        ok = RunPowerOnRoutine();
        if (!ok) break;
        // Only the window's own break ends the loop early; the operation's
        // abort flag is left as it is.
        const bool broken = PumpMessages();
        StepProgress();
        if (broken) break;
    }
    if (!ok) return 0;
    return modules.Close();
}

int TTestGroup::PoorPinTest(int socketSettingFlag) {
    SetOperation(OpVerify, VariablesKept, *ProgramStart);
    StatusFromSocketStates();
    const std::uint8_t groupCode = CurrentModuleGroupCode();
    int ok = 0;
    if ((SendSocketPinMasks(socketSettingFlag) & 1) != 0)
        ok = SetIoLevel(groupCode) && SendOperationMark(MarkOperationEnd, HalfBeingProgrammed) && CheckLinkAlive();
    const std::uint8_t p = SocketStateMask(SocketOtherIdle);
    const std::uint8_t q = SocketStateMask(SocketMasterIdle);
    ok = ok && ArmInsertionDetection(p, q);

    ShowInfoBox("%s", "Poor pins contact testing ...!");

    std::array<std::uint8_t, ModuleCount> readings;
    readings.fill(SocketNotAsked);
    int result = 0;
    if (ok) {
        StartStep(StepSeconds);
        result = ReadGroupSocketStates(static_cast<std::uint8_t>(p | q), readings);
    }
    PrintMessage(MsgInfo, "assPull %x", static_cast<unsigned>(p));
    PrintMessage(MsgInfo, "assInsert %x", static_cast<unsigned>(q));
    PrintMessage(MsgInfo, "(M0)%x (M2)%x (M4)%x (M6)%x", readings[0], readings[2], readings[4], readings[6]);
    PrintMessage(MsgInfo, "(M1)%x (M3)%x (M5)%x (M7)%x", readings[1], readings[3], readings[5], readings[7]);
    return result;
}

// --- registration ------------------------------------------------------------------------------------

void RegisterTestGroupClass() {
    RegisterGroupClass("TTestGroup", &ConstructGroup<TTestGroup>);
}
