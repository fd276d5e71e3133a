/*
 * Runs the life of one selected device: loads its definition from the family file, opens and
 * closes operations on the programmer's modules, and moves options, parameters and buffer range to
 * and from a project. Load fills the shared RuntimeData and OperationState, which the later
 * methods read, so it has to succeed before an operation starts. An operation goes from
 * BeginOperation through steps such as DevInit and DevReset to EndOperation, which settles each
 * module's status and reports the outcome. Module masks in SystemSettings carry the state between
 * the steps: a module that fails is dropped from them and the rest go on.
 */
#include "runtime/ProgramableDevGroup.h"

#include <algorithm>

#include "foundation/CoreServices.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "link/LinkBreak.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "runtime/DefinedNames.h"
#include "runtime/DeviceDisplay.h"
#include "runtime/DeviceLoading.h"
#include "runtime/GroupDialogs.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/OperationCodes.h"
#include "runtime/ResidentCode.h"
#include "runtime/RuntimeTexts.h"
#include "tables/ConfigSets.h"
#include "tables/OperationOptions.h"

using namespace grouploop;

namespace {

// 0x40000 bytes are 256 KB. Load creates the buffer with this size only when none exists yet.
constexpr std::size_t MainBufferSize = 0x40000;
constexpr std::size_t MainBufferPageKB = 8;
// This and the next two constants are slot indexes into an option block: two into RadioChoices,
// the last into Numbers. They have to match the slots the option tables use.
constexpr int MassProductionRadio = 2;
constexpr int InsertionTimerRadio = 3;
constexpr int BufferSizeNumber = 4;

// The start value of the insertion count-down of groups that set none.
std::int32_t sharedInsertionSeconds = DefaultInsertionSeconds;

// A module still marked active when the operation did not run to its end
// has not passed: after a failure it failed, after a break or a time-out it
// was skipped.
void SettleUnfinishedModules(std::uint8_t status) {
    for (int m = 0; m < ModuleCount; ++m)
        if (SystemSettings.ModuleStatus[m] == ModuleActive) SystemSettings.ModuleStatus[m] = status;
}

}  // namespace

// --- records ---------------------------------------------------------------------------

std::uint32_t TransferRecordBytes::TransferSize() const {
    // The record is kept as raw bytes and its fields are read and written little-endian at fixed
    // offsets, so a saved project has the same layout whatever the host's byte order or struct
    // padding.
    return platform::GetLe32(Bytes.data() + SizeOffset);
}

void TransferRecordBytes::SetTransferSize(std::uint32_t size) {
    platform::PutLe32(Bytes.data() + SizeOffset, size);
}

std::uint16_t TransferRecordBytes::ClearMode() const {
    return platform::GetLe16(Bytes.data() + ClearModeOffset);
}

void TransferRecordBytes::SetClearMode(std::uint16_t mode) {
    platform::PutLe16(Bytes.data() + ClearModeOffset, mode);
}

// Lays the record out by hand: six 16-bit words at bytes 0 to 11, then two 32-bit values at 12 and
// 16. TimeUnit, for example, is word 3 and lands at byte 6. The order of the words array is
// therefore the stored format and must not change.
std::array<std::uint8_t, ProjectParameterRecord::Size> ProjectParameterRecord::ToBytes() const {
    std::array<std::uint8_t, Size> bytes{};
    const std::int16_t words[6] = {Kind, ParameterIndex, FlagWord, TimeUnit, Channel, Offset};
    for (std::size_t i = 0; i < 6; ++i) platform::PutLe16(bytes.data() + 2 * i, static_cast<std::uint16_t>(words[i]));
    platform::PutLe32(bytes.data() + 12, static_cast<std::uint32_t>(Value));
    platform::PutLe32(bytes.data() + 16, static_cast<std::uint32_t>(ComputedValue));
    return bytes;
}

// --- construction --------------------------------------------------------------------------

TProgramableDevGroup::TProgramableDevGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : FamilyFile(std::move(familyFile)), DeviceRecord(&record) {
    Transfer = std::make_unique<TransferRecordBytes>();
    // Groups that set no count-down of their own point at one shared cell, so a value changed
    // through this pointer also holds for the next such group.
    InsertionSeconds = &sharedInsertionSeconds;
    TestDevice = 0;
    ForgetSocketResults();
    // A failed load does not stop the construction: the object exists, and only loaded_ tells that
    // it has no usable device.
    loaded_ = Load();
}

// Each stage needs the one before it: the family file gives the kernel, and the kernel gives the
// device definition. A false return leaves what was set up so far in place, and Release has to
// cope with that partly filled state.
bool TProgramableDevGroup::Load() {
    FileJob = nullptr;
    EditorPosition = 0;
    // An existing buffer is kept with its contents. This comes before the check of the family
    // file, so there is a main buffer even when the load fails.
    if (!OperationState.MainBuffer)
        OperationState.MainBuffer = std::make_unique<TBuffer>(MainBufferSize, MainBufferPageKB);
    if (!FamilyFile) return false;

    VarNames.reset(FamilyFile->Get<TVarName>("VarName"));
    ResetFunctionIndexTable();

    GroupKernel.reset(FamilyFile->Get<TKernel>("Kernel"));
    // The descriptors and the block left by an earlier device go first. Otherwise a device without
    // a configuration would pass the test for descriptors further down and take over the old ones.
    RuntimeData.ConfigDescriptors.reset();
    RuntimeData.ConfigBlock.reset();
    RuntimeData.CurrentFamilyFile = FamilyFile.get();
    if (!GroupKernel || !GroupKernel->IsCurrent()) {
        ShowErrorBox("The family record '%s' is missing or damaged !", "Kernel");
        return false;
    }
    if (!LoadDeviceDefinition(*GroupKernel, DeviceRecord->DeviceCode, *FamilyFile)) return false;
    Definition = GroupKernel->definition.get();

    // These are borrowed pointers into RuntimeData. They hold only as long as the header and the
    // configuration block loaded here stay in place.
    OperationState.DeviceOptions = &RuntimeData.Header->Options;
    OperationState.ConfigBlock = RuntimeData.ConfigBlock.get();
    // The group takes its own copy, and Configure works from that one, so it does not depend on
    // the descriptors in RuntimeData staying there.
    if (RuntimeData.ConfigDescriptors)
        OwnedConfigDescriptors = std::make_unique<TOptionDescriptors>(*RuntimeData.ConfigDescriptors);

    FlushMessageLog();
    PrintMessage(MsgResult, "%s %s", SelectionVendorName(*DeviceRecord).c_str(),
                 SelectionDeviceName(*DeviceRecord).c_str());
    return true;
}

bool TProgramableDevGroup::DeviceFitsBuffer(std::uint32_t units, int unitBytes, std::uint32_t bufferBytes) {
    // The product is formed in 64 bits: 0x80000000 units of 2 bytes would wrap to 0 in 32 bits and
    // seem to fit. A unit size below 1 counts as 1. An exact fit is accepted, such as 0x20000
    // units of 2 bytes in 0x40000 bytes.
    if (static_cast<std::uint64_t>(units) * static_cast<std::uint64_t>(std::max(unitBytes, 1)) <= bufferBytes)
        return true;
    ShowErrorBox("The family record '%s' is missing or damaged !",
                 ResourceKey(KindDevice, DeviceRecord->DeviceCode).c_str());
    // The group as a whole counts as not loaded from here on, not just the step that asked.
    loaded_ = false;
    return false;
}

// Pointers into the group's objects are cleared before the objects themselves are freed. Each
// member is tested or reset on its own, so the method also works after a load that stopped
// halfway, and a second call does no harm.
void TProgramableDevGroup::Release() {
    OwnedConfigDescriptors.reset();
    RuntimeData.ConfigDescriptors.reset();
    // The shared pointer is cleared only while it still names this group's file; if another file
    // has been entered there since, it stays.
    if (FamilyFile && RuntimeData.CurrentFamilyFile == FamilyFile.get()) RuntimeData.CurrentFamilyFile = nullptr;
    FamilyFile.reset();
    VarNames.reset();
    DefinedNames.reset();
    if (GroupKernel && GroupKernel->IsCurrent()) {
        // The bindings point into this kernel's tables and records.
        ResetFunctionIndexTable();
        OperationState.VccValue = nullptr;
    }
    Definition = nullptr;
    GroupKernel.reset();
    Transfer.reset();
}

TProgramableDevGroup::~TProgramableDevGroup() {
    // The view reads the supply cells of the kernel that goes with the group.
    if (shell::DeviceDisplay* view = shell::CurrentDeviceDisplay()) view->ReleaseSupplies();
    TProgramableDevGroup::Release();
    // RuntimeBuffer may be an alias of the main buffer, so it has to be compared and cleared while
    // that buffer still exists.
    if (RuntimeData.RuntimeBuffer == OperationState.MainBuffer.get()) RuntimeData.RuntimeBuffer = nullptr;
    OperationState.MainBuffer.reset();
}

// --- operation start and end ---------------------------------------------------------------

int TProgramableDevGroup::BeginOperation(OperationCode operationCode, int imageChoice) {
    // Returns 0 when the start failed and 1 when the caller may go on to EndOperation's normal
    // path. A refusal counts as a refused start only when no operation was open; with one already
    // open, EndOperation must still close that one down.
    startRefused_ = false;
    if (RefuseWithoutModules(operationCode)) {
        startRefused_ = !operationOpen_;
        return 0;
    }
    operationOpen_ = true;

    // The operator's Esc that broke off a wait of the command's module set-up,
    // after the programmer check, breaks off the operation it was set up
    // for: it ends as broken off, as after a break of the insertion test,
    // without a further word to a unit that stopped answering. A break of an
    // earlier command no longer stands: the programmer check's exchanges
    // cleared it.
    const bool brokenOffBefore = LinkBrokenOff != 0;
    ReportLinkBreaksToOperation();
    MarkOperationRunning(true);
    SetOperation(operationCode, VariablesCleared, 0);
    StatusFromSocketStates();
    // The mask of the cycle is taken before any insertion test, so it records the modules that
    // were active as the cycle began, including those the test may drop.
    SystemSettings.CycleModuleMask = ModuleStatusMask(ModuleActive);

    // Only one of the three cases applies. An unattended loop does not meet the second condition,
    // so it falls through to the third and tests the insertion only when the general option asks
    // for it.
    int inserted = 1;
    if (brokenOffBefore) {
        OperationState.UserAbortFlag = 1;
    } else if (SystemSettings.MassProductionRunning != 0 &&
               SystemSettings.MassProductionLoopMode == OperatorMassProduction) {
        inserted = ConcurrentInsertion();
    } else if (const TOptionBlock* options = Options();
               options != nullptr && (options->CheckValues[OptionWordGeneral] & GeneralInsertionTest) != 0) {
        inserted = InsertionTest("Insertion Test Report", 0, 0, ModuleStatusMask(ModuleActive), SocketsSetUp);
    }
    // The mask is brought up to date before the result is looked at, so it is right for
    // EndOperation even when the insertion failed.
    UpdateActiveMask();
    if (!inserted) return 0;
    // A break returns 1 although no module code was downloaded and no module set up. Callers have
    // to look at UserAbortFlag before they run a step.
    if (OperationState.UserAbortFlag != 0) return 1;

    if (!DownloadModuleCode(imageChoice)) return 0;
    return SetUpModules();
}

// Besides answering, this closes the operation: when the start was not refused, operationOpen_ is
// cleared, so the next BeginOperation starts afresh.
bool TProgramableDevGroup::EndsRefusedStart() {
    if (startRefused_) return true;
    operationOpen_ = false;
    return false;
}

// Works in a fixed order: shut the modules down, settle their statuses, send the results, then
// report, play the sound and count. Success needs the caller's flag, a clean shutdown, no logged
// error and no break.
int TProgramableDevGroup::EndOperation(const char* operationName, int success) {
    if (EndsRefusedStart()) return 0;
    const char* name = operationName != nullptr ? operationName : "";
    // The half is determined once, before the statuses change below, so the commands before and
    // after the settling address the same modules.
    const std::uint8_t half = WorkingHalfMask();

    bool closed = false;
    // With the link already failed no command is sent at all. Otherwise the chain stops at the
    // first command that fails, and closed stays false.
    if (SystemSettings.LinkErrorFlag == 0) {
        closed = ModuleControlDF(half, false, SelectActiveInHalf) && ModuleControlC7(half, false, SelectActiveInHalf) &&
                 GroupPowerOff() && SendOperationMark(MarkOperationEnd, HalfBeingProgrammed);
    }

    // A break or link error takes precedence over a failure. If modules 0 and 2 are still active
    // and 1 has already failed when the operator breaks off, 0 and 2 become skipped and 1 stays
    // failed. After a clean end the active modules keep their status, which then stands for a
    // pass.
    if (OperationState.UserAbortFlag != 0 || SystemSettings.LinkErrorFlag != 0) {
        SettleUnfinishedModules(ModuleSkipped);
    } else if (!success || !closed) {
        SettleUnfinishedModules(ModuleFailed);
    }
    UpdateSocketStates();

    bool closingOk = false;
    if (closed) {
        // The result codes go out only after the statuses are settled, and only when the shutdown
        // succeeded.
        closingOk = ModuleControlC7(half, true, SelectActiveInHalf) && SendResultCodes() &&
                    ModuleControlC7(RestrictToActiveHalf(0xFF), false, SelectActiveInHalf);
    }

    // A step the operator broke off failed the link, but the unit did not time out.
    if (SystemSettings.LinkErrorFlag != 0 && LinkBrokenOff == 0) PrintMessage(MsgError, "System timer time out !");
    if (SystemSettings.PendingMessage != 0) LogPendingMessage(MsgError);

    if (closingOk && success && OperationState.ErrorFlag == 0 && OperationState.UserAbortFlag == 0)
        PrintMessage(MsgResult, "%s completed !", name);
    // The messages are not exclusive: a break whose shutdown also fails logs both this line and
    // the error line.
    if (OperationState.UserAbortFlag != 0) PrintMessage(MsgWarning, "%s Aborted !", name);
    if (!closingOk || OperationState.ErrorFlag != 0) PrintMessage(MsgError, "%s error found !", name);

    // A broken-off operation did not do its work: the operator hears the fail sound.
    if (closingOk && success && OperationState.ErrorFlag == 0 && OperationState.UserAbortFlag == 0)
        PlayPassSound();
    else
        PlayFailSound();

    // The argument is false after a break or a link error, since such a run gives no verdict on
    // the chips.
    CountOperationResults(OperationState.UserAbortFlag == 0 && SystemSettings.LinkErrorFlag == 0);
    FinishOperation();
    // An operation that logged an error or was broken off is no success, even
    // when the modules could be closed down cleanly.
    return closingOk && success && OperationState.ErrorFlag == 0 && OperationState.UserAbortFlag == 0 ? 1 : 0;
}

// --- power, init and reset ----------------------------------------------------------------------

int TProgramableDevGroup::PowerOn() {
    return RunEntry(FunPowerOn) && CheckLinkAlive();
}

int TProgramableDevGroup::PowerOff() {
    // The result is held back so that the module flags are updated even when the entry fails.
    const int result = RunEntry(FunPowerOff);
    UpdateModuleFlags();
    return result;
}

int TProgramableDevGroup::DevInit(const char* message, OperationCode operationCode, std::int32_t startAddress) {
    PrintMessage(MsgResult, "%s", message != nullptr ? message : "");
    // The variables are kept because the operation is already under way; BeginOperation cleared
    // them. The operation's cells have to be written before the entry runs, as the device code
    // tells the steps apart by them.
    SetOperation(operationCode, VariablesKept, startAddress);
    return CheckLinkAlive() && RunEntry(FunDevInit);
}

int TProgramableDevGroup::DevReset(const char* stepName, std::optional<std::uint8_t> passMask) {
    int ok = RunEntry(FunDevReset);
    // A set bit in passMask means the module passed. No mask, or 0xFF, means there is nothing to
    // report, and only the over-current check follows.
    if (ok && passMask && *passMask != 0xFF) ok = ReportFailingModules(stepName, *passMask);
    if (ok) ok = CheckOverCurrent(MsgError);
    UpdateModuleFlags();
    return ok;
}

// A clear bit in status marks a failed module, unless it is already inactive. With status 0xFA and
// InactiveModuleMask 0x01, passed is 0xFB: only module 2 is reported, and the inactive mask
// becomes 0x05. The result is 1 when the failing modules were dropped properly, so it does not
// mean that all of them passed.
int TProgramableDevGroup::DropFailingModules(std::uint8_t status, const std::function<void(int module)>& report,
                                             const std::function<int()>& readBack) {
    const int overCurrentChecked = CheckOverCurrent(MsgError);
    // Without what the step reads back its report would name modules without
    // their data: nothing is reported then.
    if (readBack && !(overCurrentChecked && readBack())) return 0;
    // A module the check found drawing over-current is already reported and dropped.
    const std::uint8_t passed = static_cast<std::uint8_t>(status | SystemSettings.InactiveModuleMask);
    for (int m = 0; m < ModuleCount; ++m) {
        if ((passed & (1u << m)) != 0) continue;
        report(m);
        SystemSettings.ModuleStatus[m] = ModuleFailed;
        SystemSettings.InactiveModuleMask = static_cast<std::uint8_t>(SystemSettings.InactiveModuleMask | (1u << m));
    }
    SystemSettings.ActiveModuleMask = static_cast<std::uint8_t>(~SystemSettings.InactiveModuleMask);
    int result = 0;
    // If the over-current check itself failed, the modules are still marked failed above, but no
    // further commands are sent and the result stays 0.
    if (overCurrentChecked) {
        const std::uint8_t off = RestrictToActiveHalf(SystemSettings.InactiveModuleMask);
        result = ModuleSwitch(off, false, SelectEachActiveInHalf) && ModuleControlDF(off, false, SelectActiveInHalf) &&
                         ResetModules()
                     ? 1
                     : 0;
    }
    UpdateModuleFlags();
    return result;
}

int TProgramableDevGroup::ResetModules() {
    return ParkModules();
}

int TProgramableDevGroup::ReportFailingModules(const char* stepName, std::uint8_t passMask) {
    return DropFailingModules(passMask, [&](int m) {
        PrintMessage(MsgError, "%s error on Module %x", stepName != nullptr ? stepName : "", static_cast<unsigned>(m));
    });
}

// --- configuration and parameters ---------------------------------------------------------------

void TProgramableDevGroup::Configure() {
    // The family's entries frame the dialog: one prepares the configuration, the other takes it
    // over. The dialogs' results are not looked at, so the second entry runs even when no dialog
    // could be shown.
    if (SystemSettings.HasConfiguration == 0) return;
    if (HasEntry(FunPreConfig)) RunEntry(FunPreConfig);

    shell::GroupDialogs* dialogs = shell::CurrentGroupDialogs();
    TOptionBlock* block = OperationState.ConfigBlock;
    if (dialogs != nullptr && block != nullptr && OwnedConfigDescriptors) {
        const TOptionPageTable* pages = nullptr;
        if (SystemSettings.UsesConfigBitSet != 0) {
            if (SystemSettings.ConfigBitSetEntry != nullptr) pages = SystemSettings.ConfigBitSetEntry->PageTable;
        } else if (SystemSettings.ConfigSetEntry != nullptr) {
            pages = SystemSettings.ConfigSetEntry->PageTable;
        }
        // A configuration set with a page table gets the tabbed sheet; without one, the plain
        // options dialog shows the same descriptors and block.
        if (pages != nullptr)
            dialogs->RunConfigurationSheet(*pages, *OwnedConfigDescriptors, *block);
        else
            dialogs->RunOptionsDialog(*OwnedConfigDescriptors, *block, "Configuration");
    }

    if (!HasEntry(FunPostConfig)) return;
    RunEntry(FunPostConfig);
    if (TBuffer* buffer = OperationState.MainBuffer.get()) {
        // The sum covers the device's own part of the buffer when the definition states a size,
        // else the whole buffer. The end address is inclusive, hence size - 1: 0x40000 bytes are
        // summed from 0 to 0x3FFFF.
        std::int64_t size = static_cast<std::int64_t>(buffer->Size());
        if (const auto* memory = dynamic_cast<const TMemDev*>(Definition)) size = memory->bufferSize;
        if (const auto* test = dynamic_cast<const TMemDevTest*>(Definition)) size = test->bufferSize;
        ShowChecksum(buffer->Checksum(0, size - 1));
        MarkChecksumSaved();
        RefreshDeviceView();
    }
}

int TProgramableDevGroup::EditParameters() {
    shell::GroupDialogs* dialogs = shell::CurrentGroupDialogs();
    if (dialogs == nullptr) return 0;
    const int count = RuntimeData.Header != nullptr ? RuntimeData.Header->ParameterCount : 0;
    return dialogs->RunParameterSheet(count, VarNames.get());
}

// --- project settings -------------------------------------------------------------------------------

bool TProgramableDevGroup::OptionValuesUsable(const TOptionBlock& options) const {
    if (OptionSet == nullptr) return true;
    // The limits the options dialog enforces: each number within its range,
    // each radio choice one of its group's.
    for (std::size_t i = 0; i < OptionSlotCount; ++i) {
        // Bit i of a mask says that slot i is in use. Slots not in use, and slots without a
        // descriptor, are not checked. A radio group with 3 choices accepts 0 to 2.
        if ((options.NumberMask >> i) & 1u) {
            const TNumberDesc* number = OptionSet->Number(i);
            if (number != nullptr && (options.Numbers[i] < number->Minimum || options.Numbers[i] > number->Maximum))
                return false;
        }
        if ((options.RadioMask >> i) & 1u) {
            const TRadioGroupDesc* radio = OptionSet->RadioGroup(i);
            if (radio != nullptr && options.RadioChoices[i] >= radio->ChoiceCount) return false;
        }
    }
    return true;
}

int TProgramableDevGroup::RestoreSettings(const TOptionBlock& options, const TOptionBlock& configuration,
                                          const TransferRecordBytes& transfer) {
    TOptionBlock* current = Options();
    if (current == nullptr || !Transfer) return 0;
    // All checks come before the first write, so a refused project leaves the present settings
    // untouched. Equal masks show that the stored block uses the same slots as this device's.
    if (!options.MasksEqual(*current)) return 0;
    TOptionBlock* config = OperationState.ConfigBlock;
    if (config != nullptr && !configuration.MasksEqual(*config)) return 0;
    if (!OptionValuesUsable(options)) return 0;

    *current = options;
    // These two choices also live in SystemSettings, so they have to be copied there whenever the
    // option block is replaced.
    SystemSettings.ConcurrentMode = current->RadioChoices[MassProductionRadio];
    SystemSettings.InsertionTimerEnabled = current->RadioChoices[InsertionTimerRadio];
    if (config != nullptr) *config = configuration;
    *Transfer = transfer;
    return 1;
}

void TProgramableDevGroup::SaveSettings(TOptionBlock& options, TOptionBlock& configuration,
                                        TransferRecordBytes& transfer,
                                        std::vector<ProjectParameterRecord>& parameters) {
    parameters.clear();
    const int count = RuntimeData.Header != nullptr ? RuntimeData.Header->ParameterCount : 0;
    for (int i = 0; i < count; ++i) {
        // A parameter that is not found still adds a default record, so that record i in the list
        // belongs to parameter i.
        ProjectParameterRecord record;
        if (const ParameterObject* p = Parameter(i)) {
            record.Kind = static_cast<std::int16_t>(p->kind);
            record.ParameterIndex = p->tableIndex;
            record.FlagWord = static_cast<std::int16_t>(p->flagWord & 0xFFFF);
            if (p->kind == ParameterTime) record.TimeUnit = static_cast<std::int16_t>(p->timeUnit);
            if (p->kind == ParameterVoltage) {
                record.Channel = static_cast<std::int16_t>(p->channel & 0xFF);
                record.Offset = static_cast<std::int16_t>(p->offset & 0xFF);
            }
            record.Value = p->value;
            record.ComputedValue = p->computedValue;
        }
        parameters.push_back(record);
    }

    if (const TOptionBlock* current = Options()) {
        options = *current;
        // The buffer size from the options is written into the group's own transfer record first,
        // because that record is copied out below.
        if (Transfer) Transfer->SetTransferSize(static_cast<std::uint32_t>(current->Numbers[BufferSizeNumber]));
    }
    if (const TOptionBlock* config = OperationState.ConfigBlock) configuration = *config;
    if (Transfer) transfer = *Transfer;
}

std::array<std::uint8_t, ProjectValueSize> TProgramableDevGroup::GetProjectValue() const {
    std::array<std::uint8_t, ProjectValueSize> bytes{};
    platform::PutLe32(bytes.data(), static_cast<std::uint32_t>(BufferRange.start));
    platform::PutLe32(bytes.data() + 4, static_cast<std::uint32_t>(BufferRange.end));
    platform::PutLe32(bytes.data() + 8, BufferRange.flags);
    return bytes;
}

void TProgramableDevGroup::SetProjectValue(std::uint64_t startAndEnd, std::uint32_t flags) {
    // The start lies in the low half and the end in the high half: 0x0000FFFF00000100 gives start
    // 0x100 and end 0xFFFF. That is the first eight bytes of GetProjectValue read as one
    // little-endian number.
    BufferRange.start = static_cast<std::int32_t>(static_cast<std::uint32_t>(startAndEnd & 0xFFFFFFFFu));
    BufferRange.end = static_cast<std::int32_t>(static_cast<std::uint32_t>(startAndEnd >> 32));
    BufferRange.flags = flags;
}

int TProgramableDevGroup::LoadMainBuffer(int fromRecentList, int recentIndex) {
    // An entry that fails before loading cancels the load, and the buffer is not touched by it.
    if (HasEntry(FunPreEditBuf) && !RunEntry(FunPreEditBuf)) return 0;
    TBuffer* buffer = OperationState.MainBuffer.get();
    const int loaded = fromRecentList != 0 ? LoadRecentFile(buffer, Transfer.get(), recentIndex, 1)
                                           : LoadFileDialog(buffer, Transfer.get());
    // Without a closing entry the load's own result is final. With one, it runs only after a
    // successful load, its result is returned, and the checksum is taken after it so that any
    // change it makes to the buffer is included.
    if (!HasEntry(FunPostEditBuf)) return loaded;
    if (!loaded) return 0;
    const int result = RunEntry(FunPostEditBuf);
    RefreshChecksum(true);
    RefreshDeviceView();
    return result;
}

void TProgramableDevGroup::RefreshChecksum(bool saved) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr) return;
    ShowChecksum(buffer->UpdateChecksum());
    if (saved) MarkChecksumSaved();
}
