/*
 * Runs the operations of devices whose routines handle one address at a time. The constructors
 * bind the family file's defined names to shared cells and to FunctionIndexTable, provided the
 * family code lies in the range of the class. Read and Program clear the stop flags, check that
 * the needed routine and the memory cells are bound, and then hand over to the common flows.
 * Programming, blank check and verify end up in AddressLoop, which takes its routine from the mode
 * cell, so the mode must be in place before it is called; reading goes to ReadUnits instead.
 */
#include "groups/McuGroups.h"

#include <algorithm>
#include <array>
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
#include "groups/UnitLoops.h"
#include "link/CDrvBase.h"
#include "link/ProgrammerCommands.h"
#include "runtime/DeviceDisplay.h"
#include "runtime/GroupFactory.h"
#include "runtime/GroupHelpers.h"
#include "runtime/Interpreter.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"

using namespace grouploop;

namespace {

// BindNamesInOrder works through this list from the front, so moving an entry changes the order in
// which missing names are reported. A name that has no cell and no function entry still has an
// effect here: it is looked up.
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
    // The size counts on _FUN_PROGVERIFY standing in the list exactly once. With no such entry the
    // loop would write past the array, which a constant expression rejects at compile time; with
    // two, the last element would stay null.
    std::array<const char*, std::size(McuNames) - 1> names{};
    std::size_t k = 0;
    for (const char* name : McuNames)
        if (std::string_view(name) != "_FUN_PROGVERIFY") names[k++] = name;
    return names;
}();

}  // namespace

// The header's extern declarations give these two const spans external linkage. They view static
// arrays and own nothing, so they stay valid for the whole run.
const std::span<const char* const> McuGroupNames(McuNames);
const std::span<const char* const> McuSNGroupNames(McuSNNames);

void BindNamesInOrder(TMemGroup& group, std::span<const char* const> list, RuntimeVariable** progVer) {
    // The name collection is held just for the time of the binding. Without a family file the
    // pointer is null, and the binding helpers are still called with it.
    group.DefinedNames.reset(group.FamilyFile ? group.FamilyFile->Get<TDNCol>("DefineName") : nullptr);
    const TDNCol* names = group.DefinedNames.get();

    struct Cell {
        std::string_view name;
        RuntimeVariable** cell;
    };
    // The table is built anew on each call because half of its entries are addresses of members of
    // the group passed in.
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
            // The name is looked up even when the caller gave no progVer, so leaving out the
            // pointer does not leave out the lookup.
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
            // Three outcomes: no collection or no such name is reported, a number without a
            // parameter object is passed over silently, and otherwise the cell points at the
            // parameter's own value. In the first two MemCells.VppValue keeps what it had before.
            std::optional<std::uint16_t> vpp;
            if (names != nullptr) vpp = LookupDefinedName(*names, name);
            if (!vpp)
                ReportMissingDefinedName(name);
            else if (ParameterObject* p = Parameter(*vpp))
                MemCells.VppValue = &p->value;
            continue;
        }
        // The position found is used directly as the FunctionIndexEntry, so FunctionIndexNames and
        // the enumeration must keep the same order. Null slots in the table are skipped, since
        // comparing with them would read through a null pointer.
        const auto entry = std::find_if(FunctionIndexNames.begin(), FunctionIndexNames.end(),
                                        [&](const char* n) { return n != nullptr && wanted == n; });
        if (entry != FunctionIndexNames.end())
            BindFunctionEntry(names, static_cast<FunctionIndexEntry>(entry - FunctionIndexNames.begin()));
        else
            RequireDefinedName(names, name);  // names the groups ask for and bind to nothing
    }

    // From here on the local names pointer dangles, so no lookup may follow this line.
    group.DefinedNames.reset();
    if (shell::DeviceDisplay* view = shell::CurrentDeviceDisplay())
        view->ShowSupplies(OperationState.VccValue, MemCells.VppValue);
}

// Maps a mode to the number stored in FunctionIndexTable. Read is among the modes that give -1, as
// reading does not pass through AddressLoop.
std::int16_t McuModeRoutine(std::uint32_t mode, bool withProgramVerify) {
    switch (mode) {
        case OpBlankCheck:
            return FunctionIndexTable[FunBlkChk];
        case OpProgram:
            return FunctionIndexTable[FunProg];
        case OpProgramVerify:
            return withProgramVerify ? FunctionIndexTable[FunProgVerify] : -1;
        case OpVerify:
            return FunctionIndexTable[FunVerify];
        default:
            return -1;
    }
}

// --- TMCUMemGroup ----------------------------------------------------------------------------------

TMCUMemGroup::TMCUMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TMemGroup(record, std::move(familyFile)) {
    // This constructor also runs first for a TMCUMemSNGroup. The two family ranges do not overlap,
    // so one device is never bound by both constructors.
    if (Loaded() && FamilyInRange(DeviceRecord->FamilyCode, 702, 722)) BindNamesInOrder(*this, McuGroupNames);
}

bool TMCUMemGroup::ProgramVerifyPresent() const {
    return RoutinePresent(FunProgVerify);
}

int TMCUMemGroup::Read() {
    OperationState.NoModuleLeftFlag = 0;
    OperationState.UserAbortFlag = 0;
    // The checks come before the flow, so a missing routine or cell ends the command with 0 before
    // RunReadFlow has started anything.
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
    // Both ends are copied once, so the program pass and the program-and-verify pass cover the
    // same addresses.
    const std::int32_t start = *ProgramStart;
    const std::int32_t end = *ProgramEnd;
    // The chain stops at the first step that returns 0, and DevReset is then left out. After a
    // break AddressLoop can still return 1, so DevReset does run in that case.
    if (!DevInit("Programming .....", OpProgram, start) || !AddressLoop("Programming", start, end) ||
        !DevReset("Programming", std::nullopt))
        return 0;
    // The program-and-verify pass belongs to programming: it runs only where
    // the program step ran, so an operator who asked for no programming gets
    // none.
    if (!ProgramVerifyPresent() || !FlagsClear()) return 1;
    return DevInit("Programming and Verifying .....", OpProgramVerify, start) &&
           AddressLoop("Program Verifying", start, end) && DevReset("Program Verifying", std::nullopt);
}

int TMCUMemGroup::BlankCheckRange(std::int32_t start, std::int32_t end) {
    // The lambda calls the virtual AddressLoop, so a derived class that overrides the loop changes
    // blank check and verify along with programming.
    return UnitBlankCheck(
        *this, MsgError, start, end,
        [this](const char* title, std::int32_t first, std::int32_t last) { return AddressLoop(title, first, last); });
}

int TMCUMemGroup::VerifyDevice() {
    return UnitVerify(*this, MsgError, [this](const char* title, std::int32_t first, std::int32_t last) {
        return AddressLoop(title, first, last);
    });
}

int TMCUMemGroup::ReadLoop() {
    return ReadUnits(*this, nullptr);
}

int TMCUMemGroup::AddressLoop(const char* title, std::int32_t start, std::int32_t end) {
    const bool programVerify = ProgramVerifyPresent();
    // The mode is read once and kept for the whole pass, so the routine and the closing rule below
    // cannot disagree. For OpProgram the routine is FunctionIndexTable[FunProg].
    const std::uint32_t mode = ModeVariable->Value();
    AddressPass pass;
    pass.title = title;
    pass.start = start;
    pass.end = end;
    pass.routine = McuModeRoutine(mode, programVerify);
    // The program pass leaves its transfer open for the program-and-verify
    // pass, but only when that pass will run; a pass stopped by a break or
    // by the loss of the last module is closed here.
    pass.closeTransfer = [&] { return !(mode == OpProgram && programVerify && FlagsClear()); };
    // The closing rule captures locals by reference and tests the stop flags when it is called,
    // not when it is set up. The pass must therefore not be used after this function returns.
    return RunAddressPass(*this, pass);
}

// --- TMCUMemSNGroup --------------------------------------------------------------------------------

TMCUMemSNGroup::TMCUMemSNGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile)
    : TMCUMemGroup(record, std::move(familyFile)) {
    // The shorter list spares these families a report about a program-and-verify routine that the
    // class does not run.
    if (Loaded() && FamilyInRange(DeviceRecord->FamilyCode, 2602, 2622)) BindNamesInOrder(*this, McuSNGroupNames);
}

void RegisterMcuGroupClasses() {
    // The strings are the keys under which the classes are found, so they must match the class
    // names used by the factory table exactly.
    RegisterGroupClass("TMCUMemGroup", &ConstructGroup<TMCUMemGroup>);
    RegisterGroupClass("TMCUMemSNGroup", &ConstructGroup<TMCUMemSNGroup>);
}
