/*
 * Operates logic devices whose fuse data are described by a list of POF packets, and moves the
 * fuse image between the main buffer and POF files. The constructor takes the packet list from the
 * device definition, sizes the main buffer to the image and binds the cells shared with the device
 * routines by name. An operation then runs through RunOperation, which powers the device, runs the
 * steps in order and powers it down. Data steps put WalkPofRecords between DevInit and DevReset;
 * the walk sets the address or the row, column and mask cells, and UnitAction runs one routine for
 * each unit. Flags in OperationState and module masks in SystemSettings carry aborts and failed
 * modules from step to step.
 */
#include "runtime/LogicGroups.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <ostream>

#include "foundation/CoreServices.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "runtime/DefinedNames.h"
#include "runtime/DeviceDisplay.h"
#include "runtime/Edition.h"
#include "runtime/GroupDialogs.h"
#include "runtime/GroupFactory.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "tables/OperationOptions.h"

using namespace grouploop;
using namespace logicoption;

namespace {

// The family code of the POF group in each edition.
constexpr std::uint16_t PofFamilyUsb = 5002;
constexpr std::uint16_t PofFamilyParallel = 5001;

// The largest fuse image a reference core code may ask the main buffer for
// (the largest buffer the operation options allow any device).
constexpr std::uint32_t MaxPofDataSize = 0x4000000;

constexpr std::size_t RecordStoreSize = 0x4000;
constexpr std::size_t RecordStorePageKB = 16;

// The file name comes first in the stored transfer record.
constexpr std::size_t TransferFileNameOffset = 0;
constexpr char PofFilePattern[] = "*.POF";

// Heads of the walked packets: electrical {u16 first column, u16 first
// row, u16 column count, u16 row count, u16 mask, u8 flags}, logical
// {u32 start address, u16, u32 count}; both kept as 12 bytes.
constexpr std::size_t DataHeadSize = 12;
// Bit in head byte 10: when set, each unit takes two bytes of the fuse image, otherwise one.
constexpr std::uint8_t ElectricalWideUnits = 0x01;
// Logical packets are walked in pieces of this many units, so that progress and window messages
// are served between pieces.
constexpr std::uint32_t LogicalPiece = 256;

// Not owned here and null until SetPofFileTransfer is called, so users of it test for null first.
shell::PofFileTransfer* pofTransfer = nullptr;

// A cell left on its spare object was never bound to a name, so it counts as unbound just like a
// null one.
bool Bound(const void* cell, const void* spare) {
    return cell != nullptr && cell != spare;
}

}  // namespace

namespace shell {
void SetPofFileTransfer(PofFileTransfer* transfer) {
    pofTransfer = transfer;
}
PofFileTransfer* CurrentPofFileTransfer() {
    return pofTransfer;
}
}  // namespace shell

// --- TLogicGroup ---------------------------------------------------------------------------------

TLogicGroup::TLogicGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TProgramableDevGroup(record, std::move(familyFile)) {
    // Set before the options are looked up, so a group without options still has its option set.
    OptionSet = &LogicOperationOptions;
    TOptionBlock* options = Loaded() ? Options() : nullptr;
    if (options == nullptr) {
        // Without an option block the seconds live in a member of the group, so the pointer still
        // has a target.
        InsertionSeconds = &spareInsertionSeconds_;
        return;
    }
    SystemSettings.ConcurrentMode = options->RadioChoices[MassProductionRadio];
    SystemSettings.InsertionTimerEnabled = options->RadioChoices[InsertionTimerRadio];
    // Construction resets the timer to 5. The pointer taken next leads into the option block
    // itself, so a later change to that number is seen through InsertionSeconds without copying.
    options->Numbers[LogicInsertionTimer] = 5;
    InsertionSeconds = &options->Numbers[LogicInsertionTimer];
}

int TLogicGroup::RestoreSettings(const TOptionBlock& options, const TOptionBlock& configuration,
                                 const TransferRecordBytes& transfer) {
    // When the base refuses the record, the two system settings below stay as they were.
    if (!TProgramableDevGroup::RestoreSettings(options, configuration, transfer)) return 0;
    // The base takes the memory options' radio groups (2 and 3), which here
    // are "Vector 'X's State" and "Mass Production".
    if (const TOptionBlock* current = Options()) {
        SystemSettings.ConcurrentMode = current->RadioChoices[MassProductionRadio];
        SystemSettings.InsertionTimerEnabled = current->RadioChoices[InsertionTimerRadio];
    }
    return 1;
}

// --- TPofGroup: construction ---------------------------------------------------------------------

TPofGroup::TPofGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TLogicGroup(record, std::move(familyFile)), Cells{SpareVariable(),       SpareVariable(),      SpareVariable(),
                                                        SpareVariable(),       SpareVariable(),      SpareVariable(),
                                                        SpareParameterValue(), SpareParameterValue()} {
    // Without a loaded family the cells stay on the spares from the initializer list, and neither
    // buffer nor display is touched.
    if (!Loaded()) return;

    const auto* device = dynamic_cast<const TPofDev*>(Definition);
    // Kept as a member because ReadyToOperate and WalkPofRecords name the same record in their
    // error messages. A definition that is not a TPofDev has no core key, so the device code is
    // used instead.
    referenceKey_ = device != nullptr ? ResourceKey(KindPofCore, device->pofCoreKey)
                                      : ResourceKey(KindDevice, DeviceRecord->DeviceCode);
    const auto* reference = device != nullptr ? dynamic_cast<const TPOFCoreCode*>(device->pofCoreCode.get()) : nullptr;
    // A reference without packets, or one that asks for a fuse image beyond
    // any buffer, cannot drive an operation.
    if (reference != nullptr && reference->Units && reference->DataSize <= MaxPofDataSize) {
        ReferenceCode = reference;
        // The limit tested above, 0x4000000, is far below the largest int32, so the cast keeps the
        // value.
        PofDataSize = static_cast<std::int32_t>(reference->DataSize);
    } else {
        ShowErrorBox("The family record '%s' is missing or damaged !", referenceKey_.c_str());
    }
    SetVectorCount(PofDataSize);

    const std::uint16_t family = CurrentEdition == Edition::Usb ? PofFamilyUsb : PofFamilyParallel;
    // Names are bound only when the family code fits the running edition, 5002 for USB and 5001
    // otherwise. For another family the cells remain on their spares.
    if (DeviceRecord->FamilyCode == family) BindDefinedNames();

    const TPinCode* pins = Definition->pinCode.get();
    PinCount = pins != nullptr ? pins->packagePinCount : 0;
    // WalkPofRecords prefers LoadedCode to the reference, so clearing it makes a new group start
    // from the reference packets.
    LoadedCode.reset();

    TBuffer* buffer = OperationState.MainBuffer.get();
    // UnitAction checks positions against PofDataSize, not against the buffer, so the buffer must
    // be given the same size here.
    if (buffer != nullptr) buffer->Resize(static_cast<std::size_t>(PofDataSize));
    SetRuntimeBuffer(1);

    RecordStore = std::make_unique<TBuffer>(RecordStoreSize, RecordStorePageKB);
    // The array is built on a reference to the store, so the store has to be created first and
    // released last.
    Records = std::make_unique<RecordArray>(pins != nullptr ? pins->firstByte : 0, *RecordStore);

    if (Transfer) {
        // The end of the array includes its terminating zero, so six bytes are copied and the name
        // in the record is terminated.
        std::copy(std::begin(PofFilePattern), std::end(PofFilePattern),
                  Transfer->Bytes.begin() + TransferFileNameOffset);
        Transfer->SetTransferSize(buffer != nullptr ? static_cast<std::uint32_t>(buffer->Size()) : 0);
    }

    // Comes after the resize, so that the selection covers the whole fuse image.
    SelectMainBuffer(*this, buffer != nullptr ? static_cast<std::int32_t>(buffer->Size()) : 0);
    if (shell::DeviceDisplay* view = shell::CurrentDeviceDisplay())
        view->ShowLogicDevice(*DeviceRecord, PinCount, static_cast<std::uint32_t>(PofDataSize),
                              OperationState.VccValue);
}

TPofGroup::~TPofGroup() {
    // Runs while the members of this class still exist; a base class destructor would come too
    // late for them. The qualified name states that this class's version is the one called.
    TPofGroup::Release();
}

void TPofGroup::Release() {
    // The main selection refers to this group, so it is dropped before the base tears the group
    // down.
    DropMainSelection(*this);
    TLogicGroup::Release();
    // The reference and the cells belonged to the kernel, which is gone.
    ReferenceCode = nullptr;
    // Same order as in the constructor: six variables first, then the two verify voltages, which
    // have a spare of another type.
    Cells = {SpareVariable(), SpareVariable(), SpareVariable(),       SpareVariable(),
             SpareVariable(), SpareVariable(), SpareParameterValue(), SpareParameterValue()};
    // The records go before the store they were built on.
    Records.reset();
    RecordStore.reset();
    LoadedCode.reset();
}

void TPofGroup::BindDefinedNames() {
    // The table is loaded just for the lookups below and is dropped at the end; without a family
    // file names is null.
    DefinedNames.reset(FamilyFile ? FamilyFile->Get<TDNCol>("DefineName") : nullptr);
    const TDNCol* names = DefinedNames.get();

    Cells.Address = BindBufferName(names, "_BUF_Address");
    Cells.Col = BindBufferName(names, "_BUF_Col");
    Cells.DataIn = BindBufferName(names, "_BUF_DataIn");
    Cells.DataOut = BindBufferName(names, "_BUF_DataOut");
    Cells.Mask = BindBufferName(names, "_BUF_Mask");
    ModeVariable = BindBufferName(names, "_BUF_Mode");
    Cells.Row = BindBufferName(names, "_BUF_Row");
    // Bound as a pointer to the shared supply value. VerifyStep writes through it to verify at
    // other voltages, and the device display is handed the same pointer.
    OperationState.VccValue = BindParameterName(names, "_VAR_VCC");
    // The two verify voltages are optional: VerifyStep recognises a missing one by its spare.
    Cells.VerVcc0 = BindParameterName(names, "_VAR_VerVCC0");
    Cells.VerVcc1 = BindParameterName(names, "_VAR_VerVCC1");
    // Only the presence of this name matters here; no cell is kept for it.
    RequireDefinedName(names, "_BUF_FuseType");

    for (FunctionIndexEntry entry : {FunPowerOn, FunPowerOff, FunDevInit, FunDevReset, FunGetId, FunRead, FunReadCfg,
                                     FunBlkChk, FunProg, FunVerify, FunErase, FunProtect, FunUnprotect}) {
        BindFunctionEntry(names, entry);
    }
    BindConfigAndEditorRoutines(names);
    BindFunctionEntry(names, FunDnldProg);
    BindFunctionEntry(names, FunDnldVerify);
    RequireDownloadNames(names);
    BindFunctionEntry(names, FunXC5204Data);

    // The local names pointer came from this holder, so no lookup may follow the reset.
    DefinedNames.reset();
}

// --- helpers ------------------------------------------------------------------------------------------

bool TPofGroup::ReadyToOperate() const {
    // Either packet list is enough, since the walk takes LoadedCode when there is one and falls
    // back to the reference.
    if (ReferenceCode == nullptr && !LoadedCode) {
        PrintMessage(MsgError, "The family record '%s' is missing or damaged !", referenceKey_.c_str());
        return false;
    }
    // The status byte and the data of every unit pass through these.
    return NamedCellsBound(
        {{Cells.DataIn, "_BUF_DataIn"}, {Cells.DataOut, "_BUF_DataOut"}, {ModeVariable, "_BUF_Mode"}});
}

// The result holds plain pointers to data of the group, so it must not be kept beyond the call it
// is made for.
shell::PofDevice TPofGroup::DeviceFiles() const {
    return {Records.get(), ReferenceCode, OperationState.DeviceOptions};
}

void TPofGroup::SetOperation(OperationCode operationCode, int clearVariables, std::int32_t startAddress) {
    // Clearing has to come first, or it could wipe the address and mode written below.
    if (clearVariables != 0) ClearVariables();
    Cells.Address->SetValue(static_cast<std::uint32_t>(startAddress));
    ModeVariable->SetValue(static_cast<std::uint32_t>(operationCode));
    SystemSettings.CurrentOperation = static_cast<std::int16_t>(operationCode);
}

// --- the walk -------------------------------------------------------------------------------------------

int TPofGroup::CheckStatus(const char* title, std::int64_t position) {
    // A set bit means that the module passed. Inactive modules are forced to 1 so that they cannot
    // fail: with inactive mask 0xF0, a status byte of 0x0D becomes 0xFD, and only the module of
    // bit 1 is reported. The value 0xFF means that no active module failed.
    const auto status = static_cast<std::uint8_t>(Cells.DataIn->Bytes[0] | SystemSettings.InactiveModuleMask);
    if (status == 0xFF) return 1;
    return ReportModuleErrors(title, status, position, FailingUnitAddress);
}

// Handles one unit at a byte position of the fuse image and returns 0 to stop the walk. The walker
// must have set the address or the row, column and mask cells before the call, because the
// routines run here get the place from those cells, not from position.
int TPofGroup::UnitAction(const char* title, int mode, std::int64_t position, int width, const std::uint32_t* mask) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr) return 0;
    // The packets of the reference describe more units than the fuse image
    // holds: the device data do not fit together, and a unit beyond the
    // image has no data to program or place to read into.
    if (position < 0 || position + width > PofDataSize) {
        // The end of the unit counts, not just its start: in an image of 100 bytes, a two-byte
        // unit at 99 would end at 101 and is refused, while a one-byte unit there is accepted.
        PrintMessage(MsgError, "%s error : POF data beyond the buffer at %sh !", title, Hex(position).c_str());
        return 0;
    }
    const auto count = static_cast<std::size_t>(width);
    std::uint8_t bytes[2] = {0, 0};
    switch (mode) {
        case OpBlankCheck:
            // The routine gets the value of an erased cell through DataOut; without a definition
            // this is 0xFF. The main buffer is not used in this mode.
            Cells.DataOut->SetValue(Definition != nullptr ? Definition->blankValue : 0xFF);
            if (!RunEntry(FunBlkChk)) return 0;
            return CheckStatus("Blank Checking", position);
        case OpRead: {
            if (!RunEntry(FunRead)) return 0;
            // Here DataIn carries the data that were read, not pass bits, so CheckStatus is not
            // called after a read.
            std::uint32_t value = Cells.DataIn->Value();
            if (mask != nullptr) value &= *mask;
            // Stored low byte first, as program and verify fetch it. With mask 0x0FFF a value of
            // 0x1234 becomes 0x0234 and is stored as 34 02; a one-byte unit stores just the 34.
            bytes[0] = static_cast<std::uint8_t>(value);
            bytes[1] = static_cast<std::uint8_t>(value >> 8);
            buffer->Write(bytes, position, count);
            return 1;
        }
        case OpProgram:
        case OpVerify: {
            buffer->Read(bytes, position, count);
            std::uint32_t value = count == 2 ? platform::GetLe16(bytes) : bytes[0];
            // Bits outside the mask go out as 0, just as a read stores them, so a read image and a
            // verify of it treat those bits alike.
            if (mask != nullptr) value &= *mask;
            Cells.DataOut->SetValue(value);
            if (mode == OpProgram) {
                if (!RunEntry(FunProg)) return 0;
                return CheckStatus("Programming", position);
            }
            if (!RunEntry(FunVerify)) return 0;
            return CheckStatus("Verifing", position);
        }
        default:
            // Other modes run no routine and let the walk go on.
            return 1;
    }
}

// Walks a grid of units, columns outside and rows inside. The caller must have checked that the
// packet holds a full head. The position is shared by all packets of a walk: 3 columns of 8 rows
// with wide units move it on by 48 bytes.
int TPofGroup::WalkElectrical(const TPOFUnit& unit, const char* title, int mode, std::int64_t& position) {
    const std::uint8_t* head = unit.Data.data();
    const std::uint16_t firstColumn = platform::GetLe16(head);
    const std::uint16_t firstRow = platform::GetLe16(head + 2);
    const std::uint16_t columns = platform::GetLe16(head + 4);
    const std::uint16_t rows = platform::GetLe16(head + 6);
    const std::uint32_t mask = platform::GetLe16(head + 8);
    const int width = (head[10] & ElectricalWideUnits) != 0 ? 2 : 1;

    Cells.Col->SetValue(firstColumn);
    Cells.Mask->SetValue(mask);
    int ok = 1;
    for (std::uint32_t c = 0; c < columns && ok && FlagsClear(); ++c) {
        // Every column starts again at the first row, since the inner loop has moved the row cell
        // past the last one.
        Cells.Row->SetValue(firstRow);
        // The user abort flag is not tested in this loop, so a column that has been started is
        // finished unless a unit fails or no module is left.
        for (std::uint32_t r = 0; r < rows && ok && OperationState.NoModuleLeftFlag == 0; ++r) {
            ok = UnitAction(title, mode, position, width, &mask);
            Cells.Row->SetValue(Cells.Row->Value() + 1);
            position += width;
        }
        SetProgressPosition(static_cast<long>(position));
        // Messages are pumped once per column, which is the only place in this walk where a user
        // break is picked up.
        if (PumpMessages()) OperationState.UserAbortFlag = 1;
        Cells.Col->SetValue(Cells.Col->Value() + 1);
    }
    return ok;
}

// Walks units of one byte at consecutive addresses, without a mask. The address cell starts at the
// packet's own start address, while the position continues from the packet before, so the two can
// differ.
int TPofGroup::WalkLogical(const TPOFUnit& unit, const char* title, int mode, std::int64_t& position) {
    const std::uint8_t* head = unit.Data.data();
    const std::uint32_t start = platform::GetLe32(head);
    const std::uint32_t count = platform::GetLe32(head + 6);
    // The packet's own data bound the units, whatever its head claims.
    const std::uint32_t data = unit.Length >= DataHeadSize ? unit.Length - static_cast<std::uint32_t>(DataHeadSize) : 0;
    // With a Length of 1012 there are 1000 data bytes, so a head that claims 2000 units still
    // gives 1000. A Length below the head size gives 0, and nothing is walked.
    std::uint32_t left = std::min(data, count);

    Cells.Address->SetValue(start);
    int ok = 1;
    while (left > 0 && ok && FlagsClear()) {
        // 600 units are walked as 256, 256 and 88.
        const std::uint32_t piece = std::min(left, LogicalPiece);
        for (std::uint32_t k = 0; k < piece && ok && OperationState.NoModuleLeftFlag == 0; ++k) {
            ok = UnitAction(title, mode, position, 1, nullptr);
            Cells.Address->SetValue(Cells.Address->Value() + 1);
            position += 1;
        }
        left -= piece;
        SetProgressPosition(static_cast<long>(Cells.Address->Value()));
        if (PumpMessages()) OperationState.UserAbortFlag = 1;
    }
    return ok;
}

int TPofGroup::WalkPofRecords(const char* title, int mode) {
    const char* name = title != nullptr ? title : "";
    // A loaded packet list replaces the reference for the whole walk.
    const TPOFCoreCode* code = LoadedCode ? LoadedCode.get() : ReferenceCode;
    if (code == nullptr || !code->Units) {
        PrintMessage(MsgError, "The family record '%s' is missing or damaged !", referenceKey_.c_str());
        return 0;
    }
    // Offset into the fuse image, running on over all data packets. Skipped packets do not move
    // it, so the order of the data packets decides which image bytes belong to which packet.
    std::int64_t position = 0;
    int ok = 1;
    {
        // The inner scope closes the progress frame before the user break message is printed.
        ProgressFrame progress(name, PinCount, PofDataSize, 1);
        const std::int32_t units = code->Units->GetCount();
        for (std::int32_t i = 0; i < units && ok && FlagsClear(); ++i) {
            const TPOFUnit* unit = code->Units->At(i);
            const std::uint16_t tag = unit != nullptr ? unit->Tag : 0;
            // In this switch, continue goes on to the next packet, while break falls through to
            // the failure code below it. A new tag that may be ignored therefore needs a continue.
            switch (tag) {
                case PofTagText1:
                case PofTagDeviceText:
                case PofTagText3:
                case PofTagSkipped4:
                case PofTagSecurity:
                case PofTagTerminator:
                case PofTagSkipped9:
                case PofTagFixedRecords:
                case PofTagSkipped14:
                case PofTagSkipped16:
                    continue;
                case PofTagElectricalData:
                case PofTagLogicalData17:
                    // A head shorter than its fixed size cannot be walked.
                    if (unit->Data.size() >= DataHeadSize) {
                        ok = tag == PofTagElectricalData ? WalkElectrical(*unit, name, mode, position)
                                                         : WalkLogical(*unit, name, mode, position);
                        continue;
                    }
                    break;
                default:
                    break;
            }
            // A packet this group cannot walk: the device cannot be served,
            // and the operation must not end as a success.
            OperationState.NoModuleLeftFlag = 1;
            PrintMessage(MsgWarning, "Unexpected code reached !");
            ok = 0;
        }
        progress.MoveTo(PofDataSize);
        // A user break ends the loop but leaves ok at 1, so the end command is still sent then.
        // After a failed unit or packet it is not sent, and the 0 is kept.
        if (ok) ok = RuntimeLink().SendCommand(CmdEndTransfer);
    }
    if (OperationState.UserAbortFlag != 0)
        PrintMessage(MsgInfo, "%s%sh", "User Break On Buffer Address ", Hex(position).c_str());
    return ok;
}

int TPofGroup::ReportModuleErrors(const char* title, std::uint8_t status, std::int64_t, int) {
    // The position is not printed, as the message names only the module. The helper calls back
    // with the number of each module it drops.
    return DropFailingModules(status, [&](int m) {
        PrintMessage(MsgError, "%s error on Module %s", title != nullptr ? title : "", ModuleDigit(m).c_str());
    });
}

// --- steps --------------------------------------------------------------------------------------------------

int TPofGroup::CheckDeviceID(OperationCode) {
    // Both flags start clear, so a break or a lost module of an earlier run cannot stop this one.
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    // With the check switched off or no ID routine in the family, the step counts as passed.
    if ((CheckValue(OptionWordGeneral) & GeneralDeviceIdCheck) == 0 || !HasEntry(FunGetId)) return 1;
    if (!RunEntry(FunGetId)) {
        PrintMessage(MsgResult, "Funtion GetID not initialed yet !");
        return 0;
    }
    // Same convention as in CheckStatus: a set bit is a module that passed, and inactive ones are
    // forced to 1.
    const auto status = static_cast<std::uint8_t>(Cells.DataIn->Bytes[0] | SystemSettings.InactiveModuleMask);
    if (status == 0xFF) return 1;
    PrintMessage(MsgResult, "Device ID Code unmatched !");
    for (int m = 0; m < ModuleCount; ++m) {
        if ((status & Bit(m)) != 0) continue;
        SystemSettings.ModuleStatus[m] = ModuleFailed;
        PrintMessage(MsgInfo, "Module %s", ModuleDigit(m).c_str());
    }
    // The status already has the inactive bits set, so its complement holds just the new failures.
    // With inactive mask 0xF0 and status 0xFD, it is 0x02, giving an inactive mask of 0xF2 and an
    // active mask of 0x0D.
    SystemSettings.InactiveModuleMask |= static_cast<std::uint8_t>(~status);
    SystemSettings.ActiveModuleMask = static_cast<std::uint8_t>(~SystemSettings.InactiveModuleMask);
    // The masks must be updated before this, as the switch is set from them. A mismatch does not
    // fail the step by itself: its result is that of the switching and the reset.
    const int ok = ModuleSwitch(SystemSettings.InactiveModuleMask, false, SelectEachActiveInHalf) &&
                   ModuleControlDF(SystemSettings.InactiveModuleMask, false, SelectActiveInHalf) && ResetModules();
    // Runs even if the switching failed, so the flags follow the new masks.
    UpdateModuleFlags();
    return ok;
}

// Shared by BlankCheck, Program and Erase. The chain stops at the first part that fails, so
// DevReset is not reached after a failed walk; the power-down in RunOperation still follows.
int TPofGroup::BlankCheckStep() {
    if (!HasEntry(FunBlkChk)) {
        PrintMessage(MsgResult, "Funtion BlankCheck not initialed yet !");
        return 0;
    }
    return DevInit("Blank Checking .....", OpBlankCheck, 0) && WalkPofRecords("Blank Checking .....", OpBlankCheck) &&
           DevReset("Blank Checking", std::nullopt);
}

int TPofGroup::EraseStep() {
    if (!HasEntry(FunErase)) {
        PrintMessage(MsgResult, "Funtion Erase not initialed yet");
        return 0;
    }
    // One call of the routine does the whole step, so no packets are walked.
    return DevInit("Erasing .....", OpErase, 0) && RunEntry(FunErase) && DevReset("Erasing", std::nullopt);
}

int TPofGroup::ProtectStep() {
    if (!HasEntry(FunProtect)) {
        PrintMessage(MsgResult, "Funtion MemProt not initialed yet !");
        return 0;
    }
    return DevInit("Erasing .....", OpProtect, 0) && RunEntry(FunProtect) && DevReset("Protecting", std::nullopt);
}

int TPofGroup::VerifyStep() {
    if (!HasEntry(FunVerify)) {
        PrintMessage(MsgResult, "Funtion DnLdVerify not initialed yet !");
        return 0;
    }
    // A voltage that the family file does not define is still on its spare and is left out.
    const bool level0 = Bound(Cells.VerVcc0, SpareParameterValue());
    const bool level1 = Bound(Cells.VerVcc1, SpareParameterValue());
    // Without special voltages, one pass at the present supply value is enough.
    if (!level0 && !level1) {
        return DevInit("Verifing .....", OpVerify, 0) && WalkPofRecords("Verifing .....", OpVerify) &&
               DevReset("Verifing", std::nullopt);
    }
    // Unused places hold 0, which the loop below skips, so a single bound voltage gives a single
    // pass.
    VerifyLevels = {level0 ? *Cells.VerVcc0 : 0, level1 ? *Cells.VerVcc1 : 0, 0, 0};
    std::int32_t* vcc = OperationState.VccValue;
    if (vcc == nullptr) return 0;
    // The loop overwrites the shared supply value. It leaves only by break, never by return, so
    // the old value is put back after a failed level too.
    const std::int32_t kept = *vcc;
    int ok = 1;
    for (std::int32_t level : VerifyLevels) {
        if (level == 0) continue;
        // A failed or aborted level ends the verify; the other voltage is not tried.
        if (!ok || !FlagsClear()) break;
        // Levels are in hundredths of a volt: 450 is 4.5 V and 1200 is 12 V.
        const double volts = level / 100.0;
        char text[ShortTextSize];
        // Three significant digits: 4.50V, 5.50V, 12.0V.
        if (volts < 10.0)
            FormatShortText(text, "Verifying at %.2fV", volts);
        else if (volts < 100.0)
            FormatShortText(text, "Verifying at %.1fV", volts);
        else
            FormatShortText(text, "Verifying at %.0fV", volts);
        *vcc = level;
        ok = DevInit(text, OpVerify, 0) && WalkPofRecords(text, OpVerify) && DevReset(text, std::nullopt);
    }
    *vcc = kept;
    return ok;
}

// --- operations ---------------------------------------------------------------------------------------------

template <typename Steps>
int TPofGroup::RunOperation(OperationCode operationCode, const char* name, Steps steps) {
    // Cleared before the start, because the walks and the error test at the end rely on these
    // flags describing this run alone.
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    // If the start is refused, no step runs and the device is not powered, but EndOperation is
    // still called with the 0.
    int result = BeginOperation(operationCode, FirstModuleImage);
    if (result) {
        StartOperationClock();
        StepSequence sequence;
        bool powered = false;
        sequence([&] {
            // Set before PowerOn is called, so the device is powered down even when powering it on
            // failed half way.
            powered = true;
            return PowerOn();
        });
        // The caller adds its steps to the sequence that already holds the power-on, so one result
        // covers both.
        steps(sequence);
        result = sequence.Result();
        // The device's own power-down runs after a failed step too; only a
        // dead link is not talked to again.
        if (powered && SystemSettings.LinkErrorFlag == 0 && !PowerOff() && result) result = 0;
        LogElapsedTime();
    }
    // A step that failed without a failing module (a missing routine, a
    // packet that cannot be walked) still makes the operation an error.
    if (!result && !StartRefused() && SystemSettings.LinkErrorFlag == 0 && OperationState.UserAbortFlag == 0)
        OperationState.ErrorFlag = 1;
    return EndOperation(name, result);
}

int TPofGroup::Read() {
    if (!HasEntry(FunRead)) {
        PrintMessage(MsgResult, "Funtion Read not initialed yet !");
        return 0;
    }
    if (!ReadyToOperate()) return 0;
    const int result = RunOperation(OpRead, "Read", [&](StepSequence& s) {
        s([&] { return CheckDeviceID(OpRead); })([&] {
            return DevInit("Reading .....", OpRead, 0) && WalkPofRecords("Reading .....", OpRead) &&
                   DevReset("Reading", std::nullopt);
        });
    });
    // Done after a failed read as well, since the walk writes each unit into the buffer as it
    // comes and may have changed part of the image.
    RefreshChecksum(false);
    RefreshDeviceView();
    return result;
}

// A missing routine is not noticed here but in BlankCheckStep, after power-on and the ID check,
// and then ends the operation as an error.
int TPofGroup::BlankCheck() {
    if (!ReadyToOperate()) return 0;
    return RunOperation(OpBlankCheck, "Blank Check", [&](StepSequence& s) {
        s([&] { return CheckDeviceID(OpBlankCheck); })([&] { return BlankCheckStep(); });
    });
}

int TPofGroup::Program() {
    if (!HasEntry(FunProg)) {
        PrintMessage(MsgResult, "Funtion Program not initialed yet !");
        return 0;
    }
    if (!ReadyToOperate()) return 0;
    // The options are read once, so a change made while messages are pumped cannot alter a running
    // operation.
    const std::uint32_t program = CheckValue(OptionWordProgram);
    const std::uint32_t erase = CheckValue(OptionWordErase);
    const bool autoErase = (program & ProgramAutoErase) != 0;
    // Applies to the erase that follows programming: either blank check option is enough there.
    const bool blankAfterErase = (program & ProgramBlankCheck) != 0 || (erase & EraseBlankCheck) != 0;
    return RunOperation(OpProgram, "Program", [&](StepSequence& s) {
        s([&] { return CheckDeviceID(OpProgram); });
        if (autoErase) s([&] { return EraseStep(); });
        // The blank check option for erasing counts here only if an erase has just run. With it
        // set, auto erase off and the program option off, no check comes before programming, but
        // one still follows a final erase.
        if ((program & ProgramBlankCheck) != 0 || ((erase & EraseBlankCheck) != 0 && autoErase))
            s([&] { return BlankCheckStep(); });
        if (program & ProgramProgram) {
            s([&] {
                return DevInit("Programming .....", OpProgram, 0) && WalkPofRecords("Programming .....", OpProgram) &&
                       DevReset("Programming", std::nullopt);
            });
        }
        if (program & ProgramVerify) s([&] { return VerifyStep(); });
        // Protection has to follow the verify, because a protected logic device may no longer give
        // its data back.
        if (program & ProgramSecure) s([&] { return ProtectStep(); });
        if (program & ProgramEraseAfter) {
            s([&] { return EraseStep(); });
            if (blankAfterErase) s([&] { return BlankCheckStep(); });
        }
    });
}

int TPofGroup::Verify() {
    if (!ReadyToOperate()) return 0;
    return RunOperation(OpVerify, "Verify", [&](StepSequence& s) {
        s([&] { return CheckDeviceID(OpVerify); })([&] { return VerifyStep(); });
    });
}

int TPofGroup::Erase() {
    if (!ReadyToOperate()) return 0;
    const bool blankCheck = (CheckValue(OptionWordErase) & EraseBlankCheck) != 0;
    return RunOperation(OpErase, "Erase", [&](StepSequence& s) {
        s([&] { return CheckDeviceID(OpErase); })([&] { return EraseStep(); });
        // Runs after the erase in the same powered session, so the option adds no second start or
        // ID check.
        if (blankCheck) s([&] { return BlankCheckStep(); });
    });
}

int TPofGroup::ProgramProtection() {
    if (!ReadyToOperate()) return 0;
    return RunOperation(OpProtect, "Secu", [&](StepSequence& s) {
        s([&] { return CheckDeviceID(OpProtect); })([&] { return ProtectStep(); });
    });
}

// --- files, editor and options ---------------------------------------------------------------------------

int TPofGroup::PofFileStep(FileStep step, TBuffer* buffer, TransferRecordBytes* record, int recentIndex, bool show) {
    // One callback serves load and save. It fails without a file service or reference packets,
    // because a POF file cannot be matched to the device without them. The index and the show flag
    // matter only to LoadRecent, so the other callers pass 0 and false.
    auto transfer = [&](TBuffer& data, TransferRecordBytes& settings, std::string& fileName) {
        shell::PofFileTransfer* files = shell::CurrentPofFileTransfer();
        if (files == nullptr || ReferenceCode == nullptr) return false;
        switch (step) {
            case FileStep::LoadRecent:
                return files->LoadRecent(data, settings, DeviceFiles(), recentIndex, show, fileName);
            case FileStep::LoadWithDialog:
                return files->LoadWithDialog(data, settings, DeviceFiles(), fileName);
            case FileStep::SaveWithDialog:
                return files->SaveWithDialog(data, settings, DeviceFiles(), fileName);
        }
        return false;
    };
    // A saved POF file only shows its name.
    return RunFileStep(buffer, record, transfer, [&](const TBuffer&) {
        // A load has changed the buffer, so the views must follow; a save leaves it as it was.
        if (step != FileStep::SaveWithDialog) RefreshAfterFileStep(*this);
    });
}

int TPofGroup::LoadFile(int fromRecentList, int recentIndex) {
    return LoadMainBuffer(fromRecentList, recentIndex);
}

int TPofGroup::LoadFileDialog(TBuffer* buffer, TransferRecordBytes* record) {
    return PofFileStep(FileStep::LoadWithDialog, buffer, record, 0, false);
}

int TPofGroup::LoadRecentFile(TBuffer* buffer, TransferRecordBytes* record, int recentIndex, int show) {
    return PofFileStep(FileStep::LoadRecent, buffer, record, recentIndex, show != 0);
}

void TPofGroup::SaveFile() {
    SaveFileDialog(OperationState.MainBuffer.get(), Transfer.get());
}

void TPofGroup::SaveFileDialog(TBuffer* buffer, TransferRecordBytes* record) {
    PofFileStep(FileStep::SaveWithDialog, buffer, record, 0, false);
}

bool TPofGroup::LoadBufferFromStream(std::istream& stream) {
    shell::PofFileTransfer* files = shell::CurrentPofFileTransfer();
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (files == nullptr || buffer == nullptr || ReferenceCode == nullptr) return false;
    // The checksum and the device view are refreshed only after a successful read.
    if (!files->ReadPof(stream, *buffer, DeviceFiles())) return false;
    RefreshChecksum(false);
    RefreshDeviceView();
    return true;
}

void TPofGroup::SaveBufferToStream(std::ostream& stream) {
    shell::PofFileTransfer* files = shell::CurrentPofFileTransfer();
    TBuffer* buffer = OperationState.MainBuffer.get();
    // Returns without writing anything and without a message, so the caller cannot tell this from
    // a finished save.
    if (files == nullptr || buffer == nullptr || ReferenceCode == nullptr) return;
    files->WritePof(stream, *buffer, DeviceFiles());
}

void TPofGroup::EditBuffer() {
    // The editor shows erased cells as the device's erased value, the value
    // the blank check expects.
    EditMainBuffer(*this, Definition != nullptr ? Definition->blankValue : ErasedByte, EditRefresh::Always);
}

void TPofGroup::OperationOptions() {
    TOptionBlock* options = Options();
    shell::GroupDialogs* dialogs = shell::CurrentGroupDialogs();
    if (options == nullptr || OptionSet == nullptr) return;
    if (dialogs != nullptr) dialogs->RunOptionsDialog(*OptionSet, *options, "Device Operation Option");
    // Copied even when no dialog service is set, so the system settings match the option block
    // after every call that finds one.
    SystemSettings.ConcurrentMode = options->RadioChoices[MassProductionRadio];
    SystemSettings.InsertionTimerEnabled = options->RadioChoices[InsertionTimerRadio];
}

// --- registration -----------------------------------------------------------------------------------------

void RegisterLogicGroupClasses() {
    // Registers the constructor under the class name as text, so the string has to change together
    // with any name that looks it up.
    RegisterGroupClass("TPofGroup", &ConstructGroup<TPofGroup>);
}
