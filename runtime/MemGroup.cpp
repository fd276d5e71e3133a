/*
 * Sets up a memory device from its definition record and runs its operations as chains of steps.
 * The constructor derives address count, cell width and buffer size, binds the runtime cells and
 * device routines by name for some families, and sets the option numbers to the whole device.
 * Operations read their ranges back through pointers into those numbers. Each first checks that
 * its cells are bound, because SetOperation writes through them untested, then powers on and
 * checks the device identification, which may take modules out before the main steps run.
 * MemCells, SystemSettings and OperationState are shared with the rest of the program, so values
 * left by an earlier device or operation are reset where they matter.
 */
#include "runtime/MemGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <istream>
#include <optional>
#include <ostream>

#include "foundation/CoreServices.h"
#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "link/CDrvBase.h"
#include "link/ModuleState.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "runtime/BlockLoops.h"
#include "runtime/DeviceDisplay.h"
#include "runtime/Edition.h"
#include "runtime/GroupDialogs.h"
#include "runtime/GroupFactory.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/MemorySteps.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "runtime/SectorLoops.h"
#include "tables/ConfigSets.h"
#include "tables/DeviceTextTable.h"
#include "tables/OperationOptions.h"
#include "tables/engsect.h"

using namespace grouploop;
using namespace memoption;

// Until names are bound the cells point at the spare variable, so that a write through them has a
// target; VppValue alone starts as null.
TMemCells MemCells = {SpareVariable(), SpareVariable(), SpareVariable(), SpareVariable(),
                      SpareVariable(), SpareVariable(), nullptr};

// Points the cells back at the spare variable, so that later writes no longer reach the variables
// bound for the released device.
void ResetMemCells() {
    MemCells = {SpareVariable(), SpareVariable(), SpareVariable(), SpareVariable(),
                SpareVariable(), SpareVariable(), nullptr};
}

namespace {

// The upper limit for one block. GetBlockSize rounds it down to whole cells, so with 3-byte cells
// it becomes 8190.
constexpr std::int32_t MaxBlockBytes = 8192;
// 1 GiB. The definition's unsigned buffer size is capped to this before it is cast to a signed
// 32-bit number, so the result cannot turn negative.
constexpr std::int32_t MaxBufferSizeOption = 0x40000000;
constexpr int MaxUnitBytes = 4;  // the widest cell the block transfers carry (32 bits)

// The identification lists of the device text table.
bool TableIdList(std::uint16_t idNameIndex, DeviceIdList& list) {
    const DeviceIdEntry* entry = DeviceIdEntryAt(idNameIndex);
    if (entry == nullptr) return false;
    // The count is cut to the size of the address array, since the same index reads both the codes
    // and the addresses.
    const int count = std::min<int>(entry->CodeCount(), static_cast<int>(entry->Addresses.size()));
    // Entries are appended to the three lists together, so one index fits all of them. The caller
    // must hand in an empty list.
    for (int i = 0; i < count; ++i) {
        list.Codes.push_back(entry->Code(i));
        list.Addresses.push_back(entry->Addresses[static_cast<std::size_t>(i)]);
        list.Captions.emplace_back(entry->Caption(i));
    }
    return true;
}

// Passing null to InstallDeviceIdListLookup puts this default back instead of leaving the pointer
// null.
DeviceIdListLookup idListLookup = &TableIdList;
// Not owned. While it is null, TransferMemoryFile reports failure and SaveBufferToStream writes
// nothing.
shell::MemoryFileTransfer* fileTransfer = nullptr;

// The geometry of a memory definition record (the test records carry the
// same fields).
struct MemGeometry {
    bool valid = false;
    // Counted in addresses, not bytes; it becomes AddressCount.
    std::uint32_t size = 0;
    std::uint16_t dataWidth = 0;
    std::uint32_t normalLayout = 0;
    std::uint32_t configLayout = 0;
    // Counted in bytes; the main buffer is resized to it.
    std::uint32_t bufferSize = 0;
};

// A null definition, or one of another type, gives all zeros. The constructor then computes a cell
// of 0 bytes and reports the data width as not supported.
MemGeometry GeometryOf(const TDev* definition) {
    MemGeometry g;
    if (const auto* mem = dynamic_cast<const TMemDev*>(definition)) {
        g = {true, mem->size, mem->dataWidth, mem->normalSectorLayout, mem->configSectorLayout, mem->bufferSize};
    } else if (const auto* test = dynamic_cast<const TMemDevTest*>(definition)) {
        g = {true, test->size, test->dataWidth, test->normalSectorLayout, test->configSectorLayout, test->bufferSize};
    }
    return g;
}

}  // namespace

// Splits the inclusive range start to end into blocks of about one hundredth of its bytes, but at
// least one cell and at most the block limit. For 0 to 0xFFFF with 2-byte cells, total is 131072
// and block is 1310; 100 blocks cover 131000 bytes, so the caller must handle a shorter last block
// of 72.
BlockSize GetBlockSize(std::int64_t start, std::int64_t end, int unitBytes) {
    BlockSize size;
    // Keeps the remainder operations below from dividing by zero.
    const std::int64_t unit = std::max(unitBytes, 1);
    // Worked out in 64 bits, because a large address count times a 4-byte cell does not fit in 32.
    size.total = (end - start + 1) * unit;
    // With 0 to 49 and 4-byte cells this is 200 / 100 = 2, less than a cell, so the block becomes
    // 4. With 0 to 0xFFFFF and 1-byte cells it is 10485, and the limit of 8192 applies.
    const std::int64_t q = size.total / 100;
    // Whole units only, also at the 8192-byte limit: a block never ends
    // inside a cell.
    const std::int64_t limit = MaxBlockBytes - MaxBlockBytes % unit;
    std::int64_t block;
    if (q > limit)
        block = limit;
    else if (q < unit)
        block = unit;
    else
        block = q - q % unit;
    size.block = static_cast<std::int32_t>(block);
    return size;
}

// Replaces the source of the identification lists that CheckDeviceID walks; null returns to the
// device text table.
void InstallDeviceIdListLookup(DeviceIdListLookup lookup) {
    idListLookup = lookup != nullptr ? lookup : &TableIdList;
}

namespace shell {
// Only the pointer is kept, so the object must outlive its registration; null takes it out again.
void SetMemoryFileTransfer(MemoryFileTransfer* transfer) {
    fileTransfer = transfer;
}
MemoryFileTransfer* CurrentMemoryFileTransfer() {
    return fileTransfer;
}
}  // namespace shell

// --- construction ----------------------------------------------------------------------------

TMemGroup::TMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TProgramableDevGroup(record, std::move(familyFile)) {
    // A group whose load failed has no option block of its own.
    TOptionBlock* options = Loaded() ? Options() : nullptr;
    // The range pointers lead into the option block or, without one, into the group's own spare
    // array. They are therefore valid to read even when the load failed and the constructor
    // returns early.
    std::int32_t* numbers = options != nullptr ? options->Numbers : spareNumbers_.data();
    ProgramStart = &numbers[MemoryStartAddress];
    ProgramEnd = &numbers[MemoryEndAddress];
    EraseStart = &numbers[MemoryStartErase];
    EraseEnd = &numbers[MemoryEndErase];
    BufferSizeOption = &numbers[MemoryBufferSize];
    if (!Loaded()) return;
    // Both supplies are cleared before the names are bound. Otherwise a device whose names are not
    // bound here would be displayed with the supplies of the device before it.
    OperationState.VccValue = nullptr;
    MemCells.VppValue = nullptr;

    const MemGeometry geometry = GeometryOf(Definition);
    // Capped so that the signed count cannot become negative. It must be set before the names are
    // bound, because the end addresses taken there are checked against it.
    AddressCount = static_cast<std::int32_t>(std::min<std::uint32_t>(geometry.size, 0x7FFFFFFF));
    OptionSet = &MemoryOperationOptions;

    const bool usb = CurrentEdition == Edition::Usb;
    const std::uint16_t family = DeviceRecord->FamilyCode;
    // Only these family codes have their names bound here. During construction the call reaches
    // TMemGroup's own BindDefinedNames, even when a derived group is being built.
    if (family < (usb ? 602 : 601) || family == (usb ? 802 : 801)) BindDefinedNames();

    PinCount = Definition->pinCode ? Definition->pinCode->packagePinCount : 0;
    BlankValue = Definition->blankValue;
    // Bits are rounded up to whole bytes: 8 bits give 1, 12 bits give 2, and 33 bits give 5, which
    // is refused below.
    int unit = (geometry.dataWidth + 7) / 8;
    if (unit < 1 || unit > MaxUnitBytes) {
        // A cell the block transfers cannot carry; the loops would divide by
        // it or overrun their block buffers.
        ShowErrorBox("Data width of %d bits not supported !", static_cast<int>(geometry.dataWidth));
        unit = std::clamp(unit, 1, MaxUnitBytes);
    }
    UnitBytes = static_cast<std::int16_t>(unit);
    // A device programmed along a segment list uses only its segments, which
    // the group places in the buffer: its address span may exceed the buffer.
    const bool segmented = dynamic_cast<const TAddTabMemDev*>(Definition) != nullptr;
    // A device that does not fit ends the construction here, before the range numbers, sector
    // layouts and main buffer are set up for it.
    if (!segmented &&
        !DeviceFitsBuffer(geometry.size, UnitBytes, std::min<std::uint32_t>(geometry.bufferSize, MaxBufferSizeOption)))
        return;

    // The default waiting time in seconds. InsertionTest reads it through InsertionSeconds when it
    // starts and returns its count-down to that value whenever a socket reading changes.
    numbers[MemoryInsertionTimer] = 5;
    InsertionSeconds = &numbers[MemoryInsertionTimer];

    const std::int32_t bufferSize =
        static_cast<std::int32_t>(std::min<std::uint32_t>(geometry.bufferSize, MaxBufferSizeOption));
    numbers[MemoryStartAddress] = 0;
    // Range ends are inclusive: a device of 65536 addresses ends at 65535.
    numbers[MemoryEndAddress] = AddressCount - 1;
    numbers[MemoryStartErase] = numbers[MemoryStartAddress];
    numbers[MemoryEndErase] = numbers[MemoryEndAddress];
    numbers[MemoryBufferSize] = bufferSize;

    // The layout codes are kept as plain numbers besides the decoded tables; Read uses the
    // configuration code to decide whether there is configuration to read.
    NormalSectorSize = static_cast<std::int32_t>(geometry.normalLayout);
    ConfigSectorSize = static_cast<std::int32_t>(geometry.configLayout);
    NormalLayout = LoadSectorLayout(geometry.normalLayout);
    ConfigLayout = LoadSectorLayout(geometry.configLayout);

    // The mass-production loop and the insertion test read these two choices from SystemSettings,
    // not from the option block, so they are copied over for the new device.
    if (options != nullptr) {
        SystemSettings.ConcurrentMode = options->RadioChoices[MassProductionRadio];
        SystemSettings.InsertionTimerEnabled = options->RadioChoices[InsertionTimerRadio];
    }

    // The descriptors are one table outside the group, so their limits must be rewritten for each
    // device. The address maxima become the last address, and the buffer size may range from the
    // definition's value up to the cap.
    for (int n : {MemoryStartAddress, MemoryEndAddress, MemoryStartErase, MemoryEndErase})
        MemoryOperationNumbers[n].Maximum = numbers[MemoryEndAddress];
    MemoryOperationNumbers[MemoryBufferSize].Minimum = bufferSize;
    MemoryOperationNumbers[MemoryBufferSize].Maximum = MaxBufferSizeOption;

    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer != nullptr) buffer->Resize(static_cast<std::size_t>(bufferSize));
    SetRuntimeBuffer(UnitBytes);

    if (Transfer) {
        Transfer->SetTransferSize(static_cast<std::uint32_t>(bufferSize));
        Transfer->SetClearMode(1);
    }

    SelectMainBuffer(*this, bufferSize);
    if (shell::DeviceDisplay* view = shell::CurrentDeviceDisplay())
        view->ShowMemoryDevice(*DeviceRecord, PinCount, geometry.size, geometry.dataWidth, OperationState.VccValue,
                               MemCells.VppValue);
}

// The qualified call runs this class's Release; the derived parts of the object are already gone
// at this point.
TMemGroup::~TMemGroup() {
    TMemGroup::Release();
}

void TMemGroup::Release() {
    // The cells are shared, so they are reset only while this group's kernel is the current one;
    // otherwise the release of an old group would unbind the cells of the group now in use. This
    // is asked before the base class releases its part.
    if (GroupKernel && GroupKernel->IsCurrent()) ResetMemCells();
    DropMainSelection(*this);
    NormalLayout.clear();
    ConfigLayout.clear();
    // The identification cells belong to this group, so they are cleared whether or not its kernel
    // is current.
    ManCodeCell = DevCodeCell = ExtCodeCell = ManDevCell = DevDevCell = ExtDevCell = SystemCell = nullptr;
    TProgramableDevGroup::Release();
}

// An empty binding takes the default flags and no callbacks, which gives the standard memory names
// and routines.
void TMemGroup::BindDefinedNames() {
    BindMemoryGroupNames(*this, {});
}

namespace {

// The memory group's routine names, with the family's differences.
void BindMemoryRoutines(const TDNCol* names, const MemoryNameBinding& binding) {
    if (binding.modeRoutine) FunctionIndexTable[ModeRoutine] = BindFunctionName(names, "_FUN_READ");
    for (FunctionIndexEntry entry : {FunPowerOn, FunPowerOff, FunDevInit, FunDevReset, FunGetId, FunRead, FunReadCfg,
                                     FunBlkChk, FunBlkChkCfg, FunProg}) {
        BindFunctionEntry(names, entry);
    }
    if (binding.progVerify) BindFunctionEntry(names, FunProgVerify);
    for (FunctionIndexEntry entry :
         {FunVerify, FunVerifyCfg, FunErase, FunProtect, FunPreUnprotect, FunUnprotect, FunUnlock}) {
        BindFunctionEntry(names, entry);
    }
    BindConfigAndEditorRoutines(names);
    BindRoutineNames(names, {"_FUN_DNLDBLKCHKCFG", FunDnldProg});
    // Binding this entry is what lets ProgramPlan offer the combined program and verify pass,
    // since it asks HasRoutine for it.
    if (binding.dnldProgVer) BindFunctionEntry(names, FunDnldProgVer);
    BindRoutineNames(names, {FunDnldVerify, "_FUN_DNLDVERIFYCFG", FunDnldPreErase});
    RequireDownloadNames(names);
    BindFunctionEntry(names, FunXC5204Data);
}

}  // namespace

// Looks up the cells, supplies and routines in the family's "DefineName" record and stores them in
// the shared tables and the group. Flags in the binding switch single names on or off, and its
// callbacks run at fixed points between the standard names. The optional bufAddress and page cells
// are handed back in the result, because the group has no place for them here.
MemoryNameCells BindMemoryGroupNames(TMemGroup& group, const MemoryNameBinding& binding) {
    MemoryNameCells cells;
    // Without a family file the name record is null, and that null is passed on to the bind
    // helpers and callbacks.
    group.DefinedNames.reset(group.FamilyFile ? group.FamilyFile->Get<TDNCol>("DefineName") : nullptr);
    const TDNCol* names = group.DefinedNames.get();

    if (binding.bufAddress) cells.bufAddress = BindBufferName(names, "_BUF_BufAddress");
    MemCells.Address = BindBufferName(names, "_BUF_Address");
    MemCells.DataIn = BindBufferName(names, "_BUF_DataIn");
    MemCells.DataOut = BindBufferName(names, "_BUF_DataOut");
    ModeVariable = BindBufferName(names, "_BUF_Mode");
    MemCells.ChipSize = BindBufferName(names, "_BUF_ChipSize");
    if (binding.afterChipSize) binding.afterChipSize(names);
    MemCells.IdCount = BindBufferName(names, "_BUF_IDCnt");
    MemCells.IdNumber = BindBufferName(names, "_BUF_IDNum");
    if (binding.afterIdNumber) binding.afterIdNumber(names);
    OperationState.VccValue = BindParameterName(names, "_VAR_VCC");
    BindVppName(names, MemCells.VppValue, binding.reportMissingVpp);
    if (binding.endAddresses) {
        // The device's own end of the program and erase ranges, where its
        // parameters compute one. A value outside the device would send the
        // loops beyond it; the defaults stay then.
        auto takeEnd = [&](const char* name, std::int32_t* option, std::int32_t first) {
            // A name missing from the record is reported, while a name that leads to no parameter
            // keeps the default silently.
            const auto number = names != nullptr ? LookupDefinedName(*names, name) : std::nullopt;
            if (!number) {
                ReportMissingDefinedName(name);
                return;
            }
            const ParameterObject* parameter = Parameter(*number);
            if (parameter == nullptr || option == nullptr) return;
            const std::int32_t value = parameter->computedValue;
            // With 0x10000 addresses and a start of 0, a computed end of 0xFFFF is taken, while
            // 0x10000 or a negative value leaves the option as it was.
            if (value >= first && value < group.AddressCount) *option = value;
        };
        takeEnd("_VAR_EndAddr", group.ProgramEnd, group.ProgramStart != nullptr ? *group.ProgramStart : 0);
        takeEnd("_VAR_EndErase", group.EraseEnd, group.EraseStart != nullptr ? *group.EraseStart : 0);
    }
    if (binding.page) cells.page = BindParameterName(names, "_VAR_Page");
    if (binding.beforeIdCells) binding.beforeIdCells(names);
    BindIdentificationCells(names, {&group.ManCodeCell, &group.DevCodeCell, &group.ExtCodeCell, &group.ManDevCell,
                                    &group.DevDevCell, &group.ExtDevCell, &group.SystemCell});

    // A family's own callback replaces the whole standard routine set; it does not add to it.
    if (binding.routines)
        binding.routines(names);
    else
        BindMemoryRoutines(names, binding);

    // The name record is needed only during binding and is dropped here, so a callback must not
    // keep the pointer it was given.
    group.DefinedNames.reset();
    if (shell::DeviceDisplay* view = shell::CurrentDeviceDisplay())
        view->ShowSupplies(OperationState.VccValue, MemCells.VppValue);
    return cells;
}

// --- small helpers ---------------------------------------------------------------------------

bool TMemGroup::HasRoutine(FunctionIndexEntry entry) {
    return HasEntry(entry);
}

int TMemGroup::RunRoutine(FunctionIndexEntry entry) {
    return RunEntry(entry);
}

// Lists the cells an operation cannot do without; SetOperation, for one, writes the size, address
// and mode cells without a test. Every operation asks this before it begins, so a refusal leaves
// nothing to undo.
bool TMemGroup::CellsBound() const {
    return NamedCellsBound({{MemCells.Address, "_BUF_Address"},
                            {MemCells.DataIn, "_BUF_DataIn"},
                            {MemCells.DataOut, "_BUF_DataOut"},
                            {ModeVariable, "_BUF_Mode"},
                            {MemCells.ChipSize, "_BUF_ChipSize"},
                            {SystemCell, "_BUF_System"}});
}

std::uint32_t TMemGroup::DeviceAddress() const {
    return MemCells.Address->Value();
}

// The cell holds 32 bits, so only the low 32 bits of the address arrive: 0x100000000 would be
// written as 0.
void TMemGroup::SetDeviceAddress(std::int64_t address) {
    MemCells.Address->SetValue(static_cast<std::uint32_t>(address));
}

// Gives the exact width in bits, which UnitBytes has lost: a 12-bit device has 2-byte cells, but
// the file transfer is told 12.
int TMemGroup::DataWidthBits() const {
    return GeometryOf(Definition).dataWidth;
}

// Clearing comes first, since it would wipe the values set after it. The operation code is stored
// twice, in the mode cell for the device routines and in SystemSettings for the program itself.
// The chip size is given in addresses, not bytes.
void TMemGroup::SetOperation(OperationCode operationCode, int clearVariables, std::int32_t startAddress) {
    if (clearVariables != 0) ClearVariables();
    MemCells.ChipSize->SetValue(static_cast<std::uint32_t>(AddressCount));
    MemCells.Address->SetValue(static_cast<std::uint32_t>(startAddress));
    ModeVariable->SetValue(static_cast<std::uint32_t>(operationCode));
    SystemSettings.CurrentOperation = static_cast<std::int16_t>(operationCode);
}

// --- steps -----------------------------------------------------------------------------------------

int TMemGroup::CheckDeviceID(OperationCode operationCode) {
    // A program run with automatic erase counts as erasing too, and StartIdCheck is told so. When
    // that call declines the check, or the device has no GetID routine, the operation goes on
    // unchecked with result 1.
    const bool erasing = operationCode == OpErase ||
                         (operationCode == OpProgram && (CheckValue(OptionWordProgram) & ProgramAutoErase) != 0);
    if (!memsteps::StartIdCheck(*this, *DeviceRecord, erasing)) return 1;
    if (!HasRoutine(FunGetId)) {
        PrintMessage(MsgResult, "Funtion GetID not initialed yet !");
        return 1;
    }

    // Codes are logged with at least two bytes, also for devices with one-byte cells.
    const std::size_t width = static_cast<std::size_t>(std::max<int>(2, UnitBytes));
    std::uint8_t failing = 0;
    // A miss is said once; each module whose bit is clear in the pass mask
    // fails and is logged with its codes.
    auto markFailing = [&failing](std::uint8_t pass, const std::function<void(int module)>& logCodes) {
        if (pass == 0xFF) return;
        PrintMessage(MsgResult, "Device ID Code unmatched !");
        for (int m = 0; m < ModuleCount; ++m) {
            // A pass mask of 0xFB has only bit 2 clear, so module 2 alone fails and is logged.
            if ((pass & Bit(m)) != 0) continue;
            failing |= Bit(m);
            SystemSettings.ModuleStatus[m] = ModuleFailed;
            logCodes(m);
        }
    };
    int ok = 1;
    // Without an identification list a single run of the routine leaves a pass mask in byte 0 of
    // each code cell. With a list the routine runs once for each entry.
    if (DeviceRecord->IdNameIndex == 0) {
        ok = RunRoutine(FunGetId);
        if (ok) {
            // Byte 4 tells whether the extended code counts. If it is not 1, the value 0xFF leaves
            // the other two masks unchanged in the AND below.
            const std::uint8_t ext = ExtCodeCell->Bytes[4] == 1 ? ExtCodeCell->Bytes[0] : 0xFF;
            // A module must match in every code. Inactive modules are added as passed, so they are
            // not failed or logged here: masks 0xFF, 0x7E and 0xFF with inactive mask 0x80 give
            // 0xFE, and only module 0 fails.
            const auto pass = static_cast<std::uint8_t>((ManCodeCell->Bytes[0] & DevCodeCell->Bytes[0] & ext) |
                                                        SystemSettings.InactiveModuleMask);
            markFailing(pass, [&](int m) {
                // The codes read from the chips lie four bytes apart for each module, so those of
                // module 3 start at byte 12.
                const std::size_t slot = static_cast<std::size_t>(4 * m);
                const std::string man = BytesToHexText(ManDevCell->Bytes.data() + slot, width);
                const std::string dev = BytesToHexText(DevDevCell->Bytes.data() + slot, width);
                if (ExtCodeCell->Bytes[4] == 1) {
                    PrintMessage(MsgInfo, "Module %s ManCode %s DevCode %s ExtCode %s", ModuleDigit(m).c_str(),
                                 man.c_str(), dev.c_str(),
                                 BytesToHexText(ExtDevCell->Bytes.data() + slot, width).c_str());
                } else {
                    PrintMessage(MsgInfo, "Module %s ManCode %s DevCode %s", ModuleDigit(m).c_str(), man.c_str(),
                                 dev.c_str());
                }
            });
        }
    } else {
        DeviceIdList list;
        if (idListLookup == nullptr || !idListLookup(DeviceRecord->IdNameIndex, list)) {
            // Without the list nothing can be checked, and nothing passes unchecked.
            PrintMessage(MsgError, "Device ID Code unmatched !");
            return 0;
        }
        // The lookup can be replaced from outside, so the shortest of the three lists sets how
        // many entries are used.
        const std::size_t count = std::min({list.Codes.size(), list.Addresses.size(), list.Captions.size()});
        // The loop keeps its state in the runtime cells: IdNumber holds the entries still to check
        // and IdCount the current index. Three entries run as 3, 2, 1 and 0, 1, 2.
        MemCells.IdNumber->SetValue(static_cast<std::uint32_t>(count));
        MemCells.IdCount->SetValue(0);
        while (ok && OperationState.NoModuleLeftFlag == 0 && MemCells.IdNumber->Value() >= 1) {
            const std::size_t i = MemCells.IdCount->Value();
            // The index comes from a cell that device routines can reach, so it is checked before
            // it is used on the lists.
            if (i >= count) break;
            // The cell carries the expected code into the routine and the pass mask out of it, so
            // it must be loaded again for every entry.
            DevCodeCell->SetValue(list.Codes[i]);
            SetDeviceAddress(list.Addresses[i]);
            // Cleared so that the log cannot show codes left from the entry before.
            DevDevCell->Bytes.fill(0);
            ok = RunRoutine(FunGetId);
            if (!ok) break;
            // Modules that already missed an earlier entry are added as passed, so each is logged
            // once. They stay in the failing mask, which means a module must match every entry.
            const auto pass =
                static_cast<std::uint8_t>(DevCodeCell->Bytes[0] | SystemSettings.InactiveModuleMask | failing);
            markFailing(pass, [&](int m) {
                PrintMessage(MsgInfo, "Module %s %s %s", ModuleDigit(m).c_str(), list.Captions[i].c_str(),
                             BytesToHexText(DevDevCell->Bytes.data() + 4 * static_cast<std::size_t>(m),
                                            static_cast<std::size_t>(UnitBytes))
                                 .c_str());
            });
            MemCells.IdNumber->SetValue(MemCells.IdNumber->Value() - 1);
            MemCells.IdCount->SetValue(static_cast<std::uint32_t>(i + 1));
        }
    }
    // When the routine itself fails, the module masks stay as they were.
    if (!ok) return 0;
    // Failing modules leave the active set for the steps that follow. With inactive mask 0x80 and
    // module 1 failing, the masks become 0x82 and 0x7D.
    SystemSettings.InactiveModuleMask |= failing;
    SystemSettings.ActiveModuleMask = static_cast<std::uint8_t>(~SystemSettings.InactiveModuleMask);
    // The programmer gets the new mask as well. The first command that fails skips the rest, but
    // the module flags are brought up to date in either case.
    ok = ModuleSwitch(SystemSettings.InactiveModuleMask, false, SelectEachActiveInHalf) &&
         ModuleControlDF(SystemSettings.InactiveModuleMask, false, SelectActiveInHalf) && ResetModules();
    UpdateModuleFlags();
    return ok;
}

// Pre-erasing programs every cell of the device, not just the chosen range, with the inverse of
// its blank value: 0x00 where blank is 0xFF. The callback holds this group's pointer, so the style
// must not outlive the group.
memsteps::MemoryStepStyle TMemGroup::StepStyle() {
    return {MsgError, MemCells.Address, [this] {
                return ProgramLoop("PreErasing", ProgramReport::ModuleErrors, ProgramSource::FillByte,
                                   static_cast<std::uint8_t>(BlankValue ^ 0xFF), 0, AddressCount - 1);
            }};
}

int TMemGroup::BlankCheckRange(std::int32_t start, std::int32_t end) {
    // The loop takes the range the step hands it, not the start and end given to this method.
    return memsteps::BlankCheckRangeStep(*this, StepStyle(), start, end, [this](std::int32_t first, std::int32_t last) {
        return BlankCheckLoop(first, last);
    });
}

int TMemGroup::EraseDevice() {
    return memsteps::EraseStep(*this, StepStyle());
}

int TMemGroup::WriteProtection(Protection step) {
    return memsteps::ProtectionStep(*this, StepStyle(), step);
}

int TMemGroup::Unlock() {
    return memsteps::UnlockStep(*this, StepStyle());
}

int TMemGroup::VerifyDevice() {
    // A missing verify routine fails the step, unlike a missing GetID routine, so data is not
    // reported as verified without a comparison.
    if (!HasRoutine(FunDnldVerify)) {
        PrintMessage(MsgError, "Funtion DnLdVerify not initialed yet !");
        return 0;
    }
    // VerifyAtEachLevel supplies the text for each pass; the pass itself compares the program
    // range with the buffer.
    return memsteps::VerifyAtEachLevel(*this, {"Verifying at ", memsteps::LevelDigits::Fixed},
                                       [this](const char* text) {
                                           return ProgramLoop(text, ProgramReport::DataMismatch, ProgramSource::Buffer,
                                                              BlankValue, *ProgramStart, *ProgramEnd);
                                       });
}

// --- operations ------------------------------------------------------------------------------------

int TMemGroup::Read() {
    if (!HasRoutine(FunDnldRead)) {
        PrintMessage(MsgError, "Funtion DnLdRead not initialed yet !");
        return 0;
    }
    if (!CellsBound()) return 0;
    // Flags left from the last operation must not act on this one: a set NoModuleLeftFlag would
    // end the list loop in CheckDeviceID before its first entry.
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    int result = BeginOperation(OpRead, FirstModuleImage);
    if (result) {
        StartOperationClock();
        StepSequence s;
        // The identification check needs a powered chip and may take modules out, so it stands
        // between power on and the reading steps.
        s([&] { return PowerOn(); })([&] { return CheckDeviceID(OpRead); });
        memsteps::AddReadSteps(*this, s, memsteps::ReadsConfiguration(ConfigSectorSize));
        s([&] { return PowerOff(); });
        result = s.Result();
        LogElapsedTime();
        // Refreshed before the checksum is printed below, so that the message speaks of the data
        // just read.
        RefreshChecksum(false);
        RefreshDeviceView();
    }
    // Called also when the operation could not begin, with the failed result passed on.
    const int ended = EndOperation("Read", result);
    // A read that never started has read nothing to give a checksum of.
    if (TBuffer* buffer = OperationState.MainBuffer.get(); buffer != nullptr && !StartRefused())
        PrintMessage(MsgResult, "Read Checksum = %s ", FormatChecksum(buffer->LastChecksum()).c_str());
    return ended;
}

int TMemGroup::BlankCheck() {
    if (!CellsBound()) return 0;
    // The range checked is the program range, even when the erase range is larger.
    return RunMemoryOperation(*this, OpBlankCheck, "Blank Check", [&](StepSequence& s) {
        s([&] { return PowerOn(); })([&] { return CheckDeviceID(OpBlankCheck); })(
            [&] { return BlankCheckRange(*ProgramStart, *ProgramEnd); });
    });
}

int TMemGroup::ProgramRange() {
    // The steps form a chain in which each needs the one before: unlock, initialise with mode and
    // start address, program, reset. After a failure the remaining ones, the reset included, are
    // skipped.
    return Unlock() && DevInit("Programming .....", OpProgram, *ProgramStart) &&
           ProgramLoop("Programming", ProgramReport::ModuleErrors, ProgramSource::Buffer, BlankValue, *ProgramStart,
                       *ProgramEnd) &&
           DevReset("Programming", std::nullopt);
}

memsteps::ProgramStepPlan TMemGroup::ProgramPlan() {
    memsteps::ProgramStepPlan plan;
    plan.program = [this] { return ProgramRange(); };
    // Both passes run the same loop over the same buffer range; the operation code given to
    // DevInit sets them apart. Without the routine the combined pass stays empty in the plan.
    if (HasRoutine(FunDnldProgVer)) {
        plan.programAndVerify = [this] {
            return Unlock() && DevInit("Programming and Verifying ...", OpProgramVerify, *ProgramStart) &&
                   ProgramLoop("Programming and Verifying", ProgramReport::ModuleErrors, ProgramSource::Buffer,
                               BlankValue, *ProgramStart, *ProgramEnd) &&
                   DevReset("Programming and Verifying", std::nullopt);
        };
    }
    return plan;
}

// Asked before anything is begun. MassProductionLoop depends on that: when Program returns here,
// the markers it placed in ModuleStatus are still there, and it ends the run instead of repeating
// a refused cycle.
bool TMemGroup::ProgramReady() const {
    if (!HasRoutine(FunDnldProg)) {
        PrintMessage(MsgError, "Funtion DnLdProgram not initialed yet !");
        return false;
    }
    return CellsBound();
}

int TMemGroup::Program() {
    if (!ProgramReady()) return 0;
    return RunMemoryOperation(*this, OpProgram, "Program", [&](StepSequence& s) {
        s([&] { return PowerOn(); })([&] { return CheckDeviceID(OpProgram); });
        memsteps::AddProgramSteps(*this, s, ProgramPlan());
    });
}

int TMemGroup::Verify() {
    if (!CellsBound()) return 0;
    return RunMemoryOperation(*this, OpVerify, "Verify", [&](StepSequence& s) {
        s([&] { return PowerOn(); })([&] { return CheckDeviceID(OpVerify); })([&] { return VerifyDevice(); });
    });
}

int TMemGroup::Erase() {
    if (!CellsBound()) return 0;
    return RunMemoryOperation(*this, OpErase, "Erase", [&](StepSequence& s) {
        s([&] { return PowerOn(); })([&] { return CheckDeviceID(OpErase); });
        memsteps::AddEraseSteps(*this, s);
    });
}

int TMemGroup::ProgramProtection() {
    if (!CellsBound()) return 0;
    // Existing protection is removed before the configured protection is written.
    return RunMemoryOperation(*this, OpProtect, "Writing configured protection option", [&](StepSequence& s) {
        s([&] { return PowerOn(); })([&] { return CheckDeviceID(OpProtect); })(
            [&] { return WriteProtection(Protection::Remove); })([&] { return WriteProtection(Protection::Write); });
        // Verifying the configuration is added only for devices that have the routine; for others
        // the operation ends with the write.
        if (HasRoutine(FunVerifyCfg)) {
            s([&] {
                return DevInit("Verifying Configuration .....", OpVerifyConfig, *ProgramStart) &&
                       ConfigSectorLoop("Verifying Configuration", 0, FunctionIndexTable[FunVerifyCfg],
                                        SectorFlags{}) &&
                       DevReset("Verifying Configuration", std::nullopt);
            });
        }
    });
}

int TMemGroup::ProgramAndCompare() {
    // Works in two phases: all active modules are programmed together, then each module still
    // active is read back alone and compared with the buffer.
    if (!ProgramReady()) return 0;
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    int result = BeginOperation(OpProgram, FirstModuleImage);
    if (!result) return EndOperation("Compare", 0);
    StartOperationClock();
    StepSequence s;
    s([&] { return PowerOn(); })([&] { return CheckDeviceID(OpProgram); });
    memsteps::ProgramStepPlan plan;
    // This plan leaves the combined program and verify pass empty, even for a device that has the
    // routine, and turns the configuration passes off.
    plan.program = [this] { return ProgramRange(); };
    plan.configurationPasses = false;
    plan.closingBlankCheckAsFirst = true;
    memsteps::AddProgramSteps(*this, s, plan);
    // Power goes off before the compare phase, where each module is powered on again by itself.
    s([&] { return PowerOff(); });
    result = s.Result();
    // After a failure or a raised flag there is no compare phase, and the operation ends with the
    // result so far.
    if (!result || !FlagsClear()) {
        LogElapsedTime();
        return EndOperation("Compare", result);
    }

    // The compare phase: each module that passed reads its chip back alone,
    // as the master module.
    const TModuleSelection keptSelection = SystemSettings.ModuleSelection;
    // Each read-back below begins an operation of its own, which rebuilds module state. Selection,
    // cycle mask and statuses are therefore kept here and put back at the end.
    const std::uint8_t keptCycle = SystemSettings.CycleModuleMask;
    std::array<std::uint8_t, ModuleCount> keptStatus{};
    std::copy_n(SystemSettings.ModuleStatus, ModuleCount, keptStatus.begin());
    // Taken after programming, so modules that dropped out on the way are not read back.
    const std::uint8_t keptActive = SystemSettings.ActiveModuleMask;
    if (!HasRoutine(FunDnldRead)) {
        PrintMessage(MsgError, "Funtion DnLdRead not initialed yet !");
        result = 0;
    } else {
        SystemSettings.ModuleSelection.ActiveMask = keptActive;
        for (int j = 0; j < ModuleCount && result; ++j) {
            if ((keptActive & Bit(j)) == 0) continue;
            SystemSettings.ModuleSelection.MasterModule = static_cast<std::uint16_t>(j);
            result = ApplyModuleSelection() && BeginOperation(OpRead, FirstModuleImage) && PowerOn();
            if (result) {
                char text[ShortTextSize];
                FormatShortText(text, "Compareing Module %d .....", j);
                result = DevInit(text, OpRead, *ProgramStart) && CompareLoop(text) && DevReset(text, std::nullopt) &&
                         PowerOff();
            }
            // Only the compared module's status is taken over, also when its read failed; the
            // other modules keep their programming result.
            keptStatus[static_cast<std::size_t>(j)] = SystemSettings.ModuleStatus[j];
            // A flag raised while one module was compared must not carry over into the next
            // module's round.
            OperationState.NoModuleLeftFlag = 0;
            OperationState.UserAbortFlag = 0;
        }
    }
    SystemSettings.ModuleSelection = keptSelection;
    // After a link error the selection is restored in memory only, and no further commands go to
    // the programmer.
    if (SystemSettings.LinkErrorFlag == 0) ApplyModuleSelection();
    // Put back before the flags are updated and the operation ends, so that both work with the
    // results of all modules and not just those of the last one compared.
    std::copy(keptStatus.begin(), keptStatus.end(), SystemSettings.ModuleStatus);
    SystemSettings.CycleModuleMask = keptCycle;
    LogElapsedTime();
    UpdateModuleFlags();
    return EndOperation("Compare", result);
}

// --- files, editor and options ----------------------------------------------------------------------

bool TransferMemoryFile(FileStep step, TBuffer& buffer, TransferRecordBytes& record, std::uint8_t blankValue,
                        int dataWidth, int recentIndex, bool show, std::string& fileName) {
    shell::MemoryFileTransfer* files = shell::CurrentMemoryFileTransfer();
    if (files == nullptr) return false;
    // The lowest bit of the blank value decides: 0xFF means erased cells read as ones, 0x00 that
    // they do not.
    const bool erasedIsFF = (blankValue & 1) != 0;
    switch (step) {
        case FileStep::LoadRecent:
            return files->LoadRecent(buffer, record, recentIndex, show, erasedIsFF, dataWidth, fileName);
        case FileStep::LoadWithDialog:
            return files->LoadWithDialog(buffer, record, erasedIsFF, dataWidth, fileName);
        case FileStep::SaveWithDialog:
            return files->SaveWithDialog(buffer, record, erasedIsFF, dataWidth, fileName);
    }
    return false;
}

// The first callback moves the data, the second refreshes the display afterwards. recentIndex and
// show matter only when a recent file is loaded; the dialog steps pass 0 and false.
int TMemGroup::MemoryFileStep(FileStep step, TBuffer* buffer, TransferRecordBytes* record, int recentIndex, bool show) {
    return RunFileStep(
        buffer, record,
        [&](TBuffer& data, TransferRecordBytes& settings, std::string& fileName) {
            return TransferMemoryFile(step, data, settings, BlankValue, DataWidthBits(), recentIndex, show, fileName);
        },
        [&](const TBuffer& data) {
            RefreshAfterFileStep(*this);
            // The checksum is announced only for loads, where the buffer has new contents.
            if (step != FileStep::SaveWithDialog)
                PrintMessage(MsgResult, "file Checksum = %s ", FormatChecksum(data.LastChecksum()).c_str());
        });
}

int TMemGroup::LoadFile(int fromRecentList, int recentIndex) {
    return LoadMainBuffer(fromRecentList, recentIndex);
}

int TMemGroup::LoadFileDialog(TBuffer* buffer, TransferRecordBytes* record) {
    return MemoryFileStep(FileStep::LoadWithDialog, buffer, record, 0, false);
}

int TMemGroup::LoadRecentFile(TBuffer* buffer, TransferRecordBytes* record, int recentIndex, int show) {
    return MemoryFileStep(FileStep::LoadRecent, buffer, record, recentIndex, show != 0);
}

void TMemGroup::SaveFile() {
    SaveFileDialog(OperationState.MainBuffer.get(), Transfer.get());
}

void TMemGroup::SaveFileDialog(TBuffer* buffer, TransferRecordBytes* record) {
    MemoryFileStep(FileStep::SaveWithDialog, buffer, record, 0, false);
}

void TMemGroup::EditBuffer() {
    EditMainBuffer(*this, BlankValue, EditRefresh::AfterPostEdit);
}

bool TMemGroup::OptionValuesUsable(const TOptionBlock& options) const {
    if (!TProgramableDevGroup::OptionValuesUsable(options)) return false;
    const std::int64_t start = options.Numbers[MemoryStartAddress];
    const std::int64_t end = options.Numbers[MemoryEndAddress];
    const std::int64_t eraseStart = options.Numbers[MemoryStartErase];
    const std::int64_t eraseEnd = options.Numbers[MemoryEndErase];
    // Start may equal end, which selects a single cell, but an end below its start is refused.
    if (end < start || eraseEnd < eraseStart) return false;
    // Ends are inclusive, so with 0x10000 addresses the highest legal end is 0xFFFF.
    if (start < 0 || eraseStart < 0 || end >= AddressCount || eraseEnd >= AddressCount) return false;
    // Only the erase range is checked against the sectors; the program range may start and end
    // anywhere in the device.
    return RangeOnSectors(NormalShape(), eraseStart, eraseEnd);
}

// Runs the option dialog until its values are accepted or the operator gives up. The refusal
// callback returns null for legal values and otherwise the warning to show. False means there was
// nothing to edit or no dialog; true is returned also when the old values were kept.
bool EditMemoryOptions(const TOptionDescriptors* set,
                       const std::function<const char*(const TOptionBlock& edited)>& refusal) {
    TOptionBlock* options = Options();
    shell::GroupDialogs* dialogs = shell::CurrentGroupDialogs();
    if (options == nullptr || dialogs == nullptr || set == nullptr) return false;
    // The dialog works on a copy: nothing is taken over until the values are
    // legal. An operator who closes the dialog without a change keeps the
    // values in force.
    TOptionBlock edited = *options;
    for (;;) {
        // Remembers what this round starts with, so that closing the dialog unchanged can be told
        // from a new attempt.
        const TOptionBlock shown = edited;
        dialogs->RunOptionsDialog(*set, edited, "Device Operation Option");
        const char* refused = refusal(edited);
        if (refused == nullptr) {
            *options = edited;
            break;
        }
        // A refused end of 0x10000 is warned about and shown again. If the operator then closes
        // the dialog without touching it, the loop ends here and the option block keeps its
        // earlier values.
        if (std::equal(std::begin(edited.Numbers), std::end(edited.Numbers), std::begin(shown.Numbers)) &&
            std::equal(std::begin(edited.CheckValues), std::end(edited.CheckValues), std::begin(shown.CheckValues)) &&
            std::equal(std::begin(edited.RadioChoices), std::end(edited.RadioChoices), std::begin(shown.RadioChoices)))
            break;
        ShowWarningBox("%s", refused);
    }
    // Copied from the block in force, whether or not the edit was taken over, because mass
    // production reads them from SystemSettings.
    SystemSettings.ConcurrentMode = options->RadioChoices[MassProductionRadio];
    SystemSettings.InsertionTimerEnabled = options->RadioChoices[InsertionTimerRadio];
    return true;
}

void TMemGroup::OperationOptions() {
    if (!EditMemoryOptions(OptionSet, [this](const TOptionBlock& edited) {
            return OptionValuesUsable(edited) ? nullptr : IllegalRangeText;
        }))
        return;
    // The start address is turned into a byte position and rounded down to a multiple of 16:
    // address 0x123 with 2-byte cells gives 0x246, then 0x240.
    EditorPosition = (*ProgramStart * UnitBytes) & ~0xF;
}

bool TMemGroup::LoadBufferFromStream(std::istream& stream) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr || !ReadBufferImage(stream, *buffer, static_cast<std::uint32_t>(*BufferSizeOption)))
        return false;
    // The checksum is renewed before it is printed; a failed read returns earlier and leaves
    // checksum and display alone.
    RefreshChecksum(false);
    RefreshDeviceView();
    PrintMessage(MsgResult, "file Checksum = %s ", FormatChecksum(buffer->LastChecksum()).c_str());
    return true;
}

void TMemGroup::SaveBufferToStream(std::ostream& stream) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr || shell::CurrentMemoryFileTransfer() == nullptr) return;
    // The image size comes from the buffer size option, the same number LoadBufferFromStream uses,
    // so the option must have the same value when the image is read back.
    WriteBufferImage(stream, *buffer, static_cast<std::uint32_t>(*BufferSizeOption));
    RefreshDeviceView();
}

// --- registration ------------------------------------------------------------------------------------

void RegisterMemGroupClass() {
    // The text is the key under which the factory finds the constructor, so it must match the
    // class name the factory is asked for.
    RegisterGroupClass("TMemGroup", &ConstructGroup<TMemGroup>);
}
