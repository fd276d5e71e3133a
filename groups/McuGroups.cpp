#include "groups/McuGroups.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "groups/FullPageGroup.h"
#include "groups/PageGroups.h"
#include "link/CDrvBase.h"
#include "link/ProgrammerCommands.h"
#include "runtime/GroupFactory.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"

using namespace grouploop;

namespace {

// Seconds the closing command of a loop may take.
constexpr std::int16_t EndTransferSeconds = 2;

constexpr const char* McuNames[] = {
    "_BUF_Address",      "_BUF_DataIn",        "_BUF_DataOut",     "_BUF_Mode",          "_BUF_ChipSize",
    "_BUF_IDCnt",        "_BUF_IDNum",         "_VAR_VCC",         "_VAR_VPP",           "_BUF_ManCode",
    "_BUF_DevCode",      "_BUF_ExtCode",       "_BUF_ManDev",      "_BUF_DevDev",        "_BUF_ExtDev",
    "_BUF_System",       "_FUN_POWERON",       "_FUN_POWEROFF",    "_FUN_DEVINIT",       "_FUN_DEVRESET",
    "_FUN_GETID",        "_FUN_READ",          "_FUN_READCFG",     "_FUN_BLKCHK",        "_FUN_BLKCHKCFG",
    "_FUN_PROG",         "_FUN_PROGVERIFY",    "_FUN_VERIFY",      "_FUN_VERIFYCFG",     "_FUN_ERASE",
    "_FUN_PROTECT",      "_FUN_UNPROTECT",     "_FUN_ENGINEER",    "_FUN_PRECONFIG",     "_FUN_POSTCONFIG",
    "_FUN_PREEDITBUF",   "_FUN_POSTEDITBUF",   "_FUN_DNLDGETID",   "_FUN_DNLDREAD",      "_FUN_DNLDREADCFG",
    "_FUN_DNLDBLKCHK",   "_FUN_DNLDBLKCHKCFG", "_FUN_DNLDPROG",    "_FUN_DNLDVERIFY",    "_FUN_DNLDVERIFYCFG",
    "_FUN_DNLDPREERASE", "_FUN_DNLDERASE",     "_FUN_DNLDPROTECT", "_FUN_DNLDUNPROTECT", "_FUN_DNLDENGINEER",
    "_FUN_XC5204Data",
};

static_assert(std::size(McuNames) == 51);

// The same list without _FUN_PROGVERIFY.
constexpr auto McuSNNames = [] {
    std::array<const char*, std::size(McuNames) - 1> names{};
    std::size_t k = 0;
    for (const char* name : McuNames)
        if (std::string_view(name) != "_FUN_PROGVERIFY") names[k++] = name;
    return names;
}();

TProgramableDevGroup* ConstructMcuGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> file) {
    return new TMCUMemGroup(record, std::move(file));
}
TProgramableDevGroup* ConstructMcuSNGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> file) {
    return new TMCUMemSNGroup(record, std::move(file));
}

}  // namespace

const std::span<const char* const> McuGroupNames(McuNames);
const std::span<const char* const> McuSNGroupNames(McuSNNames);

void BindNamesInOrder(TMemGroup& group, std::span<const char* const> list, RuntimeVariable** progVer) {
    group.DefinedNames.reset(group.FamilyFile ? group.FamilyFile->Get<TDNCol>("DefineName") : nullptr);
    const TDNCol* names = group.DefinedNames.get();

    struct Cell {
        std::string_view name;
        RuntimeVariable** cell;
    };
    const Cell cells[] = {
        {"_BUF_Address", &MemCells.Address},   {"_BUF_DataIn", &MemCells.DataIn},
        {"_BUF_DataOut", &MemCells.DataOut},   {"_BUF_Mode", &ModeVariable},
        {"_BUF_ChipSize", &MemCells.ChipSize}, {"_BUF_IDCnt", &MemCells.IdCount},
        {"_BUF_IDNum", &MemCells.IdNumber},    {"_BUF_ManCode", &group.ManCodeCell},
        {"_BUF_DevCode", &group.DevCodeCell},  {"_BUF_ExtCode", &group.ExtCodeCell},
        {"_BUF_ManDev", &group.ManDevCell},    {"_BUF_DevDev", &group.DevDevCell},
        {"_BUF_ExtDev", &group.ExtDevCell},    {"_BUF_System", &group.SystemCell},
    };

    for (const char* name : list) {
        const std::string_view wanted(name);
        if (wanted == "_BUF_ProgVer") {
            RuntimeVariable* cell = BindBufferName(names, name);
            if (progVer != nullptr) *progVer = cell;
            continue;
        }
        const auto cell =
            std::find_if(std::begin(cells), std::end(cells), [&](const Cell& c) { return c.name == wanted; });
        if (cell != std::end(cells)) {
            *cell->cell = BindBufferName(names, name);
            continue;
        }
        if (wanted == "_VAR_VCC") {
            OperationState.VccValue = BindParameterName(names, name);
            continue;
        }
        if (wanted == "_VAR_VPP") {
            std::optional<std::uint16_t> vpp;
            if (names != nullptr) vpp = LookupDefinedName(*names, name);
            if (!vpp)
                ReportMissingDefinedName(name);
            else if (ParameterObject* p = Parameter(*vpp))
                MemCells.VppValue = &p->value;
            continue;
        }
        const auto entry = std::find_if(FunctionIndexNames.begin(), FunctionIndexNames.end(),
                                        [&](const char* n) { return n != nullptr && wanted == n; });
        if (entry != FunctionIndexNames.end())
            BindFunctionEntry(names, static_cast<FunctionIndexEntry>(entry - FunctionIndexNames.begin()));
        else
            RequireDefinedName(names, name);  // names the groups ask for and bind to nothing
    }

    group.DefinedNames.reset();
}

std::int16_t McuModeRoutine(std::uint32_t mode, bool withProgramVerify) {
    switch (mode) {
        case 0:
            return FunctionIndexTable[FunBlkChk];
        case 2:
            return FunctionIndexTable[FunProg];
        case 3:
            return withProgramVerify ? FunctionIndexTable[FunProgVerify] : -1;
        case 4:
            return FunctionIndexTable[FunVerify];
        default:
            return -1;
    }
}

// --- TMCUMemGroup ----------------------------------------------------------------------------------

TMCUMemGroup::TMCUMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TMemGroup(record, std::move(familyFile)) {
    if (Loaded() && FamilyInRange(DeviceRecord->FamilyCode, 702, 722)) BindNamesInOrder(*this, McuGroupNames);
}

bool TMCUMemGroup::ProgramVerifyPresent() const {
    return RoutinePresent(FunProgVerify);
}

int TMCUMemGroup::Read() {
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    if (!RequireRoutines({FunRead}, MsgError, "Funtion Read not initialed yet !")) return 0;
    if (!MemoryCellsBound()) return 0;
    return RunReadFlow(*this, RoutinePresent(FunReadCfg));
}

int TMCUMemGroup::Program() {
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    if (!RequireRoutines({FunProg}, MsgError, "Funtion Program or not initialed yet !")) return 0;
    if (!MemoryCellsBound()) return 0;
    return RunProgramFlow(*this, [this] { return ProgramStep(); });
}

int TMCUMemGroup::ProgramStep() {
    const std::int32_t start = *ProgramStart;
    const std::int32_t end = *ProgramEnd;
    if (!DevInit("Programming .....", 2, start) || !AddressLoop("Programming", start, end) ||
        !DevReset("Programming", std::nullopt))
        return 0;
    // The program-and-verify pass belongs to programming: it runs only where
    // the program step ran, so an operator who asked for no programming gets
    // none.
    if (!ProgramVerifyPresent() || !FlagsClear()) return 1;
    return DevInit("Programming and Verifying .....", 3, start) && AddressLoop("Program Verifying", start, end) &&
           DevReset("Program Verifying", std::nullopt);
}

int TMCUMemGroup::BlankCheckRange(std::int32_t start, std::int32_t end) {
    if (!RequireRoutines({FunBlkChk}, MsgError, "Funtion BlankCheck not initialed yet !")) return 0;
    return DevInit("Blank Checking .....", 0, start) && AddressLoop("Blank Checking", start, end) &&
           DevReset("Blank Checking", std::nullopt);
}

int TMCUMemGroup::VerifyDevice() {
    if (!RequireRoutines({FunVerify}, MsgError, "Funtion Verify not initialed yet !")) return 0;
    std::int32_t* vcc = OperationState.VccValue;
    if (vcc == nullptr) return 0;
    const std::int32_t kept = *vcc;
    const int levels = SetVerifyLevels();
    int ok = 1;
    for (int i = 0; i < levels && ok && FlagsClear(); ++i) {
        const std::int32_t level = VerifyLevels[static_cast<std::size_t>(i)];
        char text[ShortTextSize];
        // At most three significant digits: 4.5V, 5V, 12.5V.
        FormatShortText(text, "Verifing at %.3gV", level / 100.0);
        *vcc = level;
        ok = DevInit(text, 4, *ProgramStart) && AddressLoop(text, *ProgramStart, *ProgramEnd) &&
             DevReset(text, std::nullopt);
    }
    *vcc = kept;
    return ok;
}

int TMCUMemGroup::ReadLoop() {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr) return 0;
    const std::int32_t start = *ProgramStart;
    const std::size_t unit = static_cast<std::size_t>(std::max<int>(UnitBytes, 1));
    const BlockSize size = GetBlockSize(start, *ProgramEnd, static_cast<int>(unit));
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size.block) + unit, BlankValue);
    std::int64_t bufferAddress = static_cast<std::int64_t>(start) * static_cast<std::int64_t>(unit);
    int ok = 1;
    {
        ProgressDialogScope progress("Reading", PinCount);
        SetProgressRange(static_cast<long>(size.total), size.block);
        SetDeviceAddress(start);
        for (std::int64_t left = size.total; left > 0 && ok && FlagsClear();) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size.block, left));
            std::size_t done = 0;
            while (done < n) {
                if (!RunFunction(FunctionIndexTable[FunRead])) {
                    PrintMessage(MsgError, "%s error on Device Address %sh", "Reading", Hex(DeviceAddress()).c_str());
                    ok = 0;
                    break;
                }
                std::memcpy(block.data() + done, MemCells.DataIn->Bytes.data(), unit);
                done += unit;
                SetDeviceAddress(static_cast<std::int64_t>(DeviceAddress()) + 1);
            }
            // Only the units actually read reach the buffer; after a failed
            // routine the rest of the block keeps what the buffer held.
            buffer->Write(block.data(), bufferAddress, done);
            if (!ok) break;
            AdvanceProgress(static_cast<long>(n));
            if (PumpMessages()) OperationState.UserAbortFlag = 1;
            bufferAddress += static_cast<std::int64_t>(n);
            left -= static_cast<std::int64_t>(n);
        }
        // After a failed routine the transfer is left as it is; its failure
        // stays on record for the operation's end.
        if (ok) ok = EndTransfer(EndTransferSeconds);
    }
    if (OperationState.UserAbortFlag != 0)
        LogHexValue("User Break On Buffer Address ", static_cast<std::uint32_t>(bufferAddress));
    return ok;
}

int TMCUMemGroup::AddressLoop(const char* title, std::int32_t start, std::int32_t end) {
    const char* name = title != nullptr ? title : "";
    const bool programVerify = ProgramVerifyPresent();
    const std::uint32_t mode = ModeVariable->Value();
    const std::int16_t routine = McuModeRoutine(mode, programVerify);
    if (routine < 0 || FunctionBody(routine) == nullptr) {
        // A mode the device code wrote itself, or a pass whose routine is
        // missing: nothing to run, and nothing may pass unchecked.
        PrintMessage(MsgError, "%s error : no routine for mode %u !", name, static_cast<unsigned>(mode));
        return 0;
    }
    const std::size_t unit = static_cast<std::size_t>(std::max<int>(UnitBytes, 1));
    const BlockSize size = GetBlockSize(start, end, static_cast<int>(unit));
    // Four spare bytes: the last unit's four-byte window of _BUF_DataOut.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size.block) + 4, BlankValue);
    const TBuffer* buffer = OperationState.MainBuffer.get();
    std::int64_t bufferAddress = static_cast<std::int64_t>(start) * static_cast<std::int64_t>(unit);
    int ok = 1;
    {
        ProgressDialogScope progress(name, PinCount);
        SetProgressRange(static_cast<long>(size.total), size.block);
        SetDeviceAddress(start);
        for (std::int64_t left = size.total; left > 0 && ok && FlagsClear();) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size.block, left));
            // A blank check keeps the blank-filled block: the device code gets
            // the blank value as the expected data. Elsewhere the part beyond
            // the main buffer, and the window behind the block's data, carry
            // the blank value, never what an earlier block left there.
            std::size_t got = 0;
            if (mode != 0 && buffer != nullptr && bufferAddress >= 0)
                got = buffer->Read(block.data(), bufferAddress, n);
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), BlankValue);
            for (std::size_t i = 0; i < n && ok && OperationState.NoModuleLeftFlag == 0; i += unit) {
                std::copy_n(block.data() + i, 4, MemCells.DataOut->Bytes.data());
                if (!RunFunction(routine)) {
                    PrintMessage(MsgError, "%s error on Device Address %sh", name, Hex(DeviceAddress()).c_str());
                    ok = 0;
                    break;
                }
                const std::uint8_t status = MemCells.DataIn->Bytes[0];
                if (static_cast<std::uint8_t>(status | SystemSettings.InactiveModuleMask) != 0xFF) {
                    const std::int64_t address = DeviceAddress();
                    if (ModeVariable->Value() == 4)
                        ok = ReportDataMismatch(status, address * static_cast<std::int64_t>(unit), address,
                                                MemCells.DataOut->Bytes.data());
                    else
                        // Whatever the mode, a cleared bit is a failing
                        // module: it is reported and dropped, never passed.
                        ok = ReportModuleErrors(name, status, address, 1);
                }
                SetDeviceAddress(static_cast<std::int64_t>(DeviceAddress()) + 1);
            }
            if (!ok) break;
            AdvanceProgress(static_cast<long>(n));
            if (PumpMessages()) OperationState.UserAbortFlag = 1;
            bufferAddress += static_cast<std::int64_t>(n);
            left -= static_cast<std::int64_t>(n);
        }
        // The program pass leaves its transfer open for the program-and-verify
        // pass, but only when that pass will run; a pass stopped by a break or
        // by the loss of the last module is closed here.
        const bool passFollows = mode == 2 && programVerify && FlagsClear();
        if (ok && !passFollows) ok = EndTransfer(EndTransferSeconds);
    }
    if (OperationState.UserAbortFlag != 0)
        LogHexValue("User Break On Buffer Address ", static_cast<std::uint32_t>(bufferAddress));
    return ok;
}

// --- TMCUMemSNGroup --------------------------------------------------------------------------------

TMCUMemSNGroup::TMCUMemSNGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TMCUMemGroup(record, std::move(familyFile)) {
    if (Loaded() && FamilyInRange(DeviceRecord->FamilyCode, 2602, 2622)) BindNamesInOrder(*this, McuSNGroupNames);
}

void RegisterMcuGroupClasses() {
    RegisterGroupClass("TMCUMemGroup", &ConstructMcuGroup);
    RegisterGroupClass("TMCUMemSNGroup", &ConstructMcuSNGroup);
}
