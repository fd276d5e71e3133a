/*
 * Resolves the names of a defined-name table to numbers and binds those to the kernel's routines,
 * variables and parameters. A failed lookup is normally reported and leaves a harmless default: -1
 * for a routine, a shared spare for a variable or parameter, so callers of the pointer-returning
 * binders need no null check. The results point into the current kernel, so names have to be bound
 * again once another one is loaded.
 */
#include "runtime/DefinedNames.h"

#include "foundation/CoreServices.h"
#include "foundation/FamilyRecords.h"

// Filled with -1 because 0 is a valid routine number; a zeroed table would make each unbound entry
// point at routine 0.
std::array<std::int16_t, FunctionIndexEntries> FunctionIndexTable = [] {
    std::array<std::int16_t, FunctionIndexEntries> table{};
    table.fill(-1);
    return table;
}();

// Indexed by FunctionIndexEntry, so the order must match that enumeration. Slot 31 has no name and
// is passed over when binding.
const std::array<const char*, FunctionIndexEntries> FunctionIndexNames = {
    "_FUN_POWERON",     "_FUN_POWEROFF",    "_FUN_DEVINIT",      "_FUN_DEVRESET",   "_FUN_GETID",
    "_FUN_READ",        "_FUN_READCFG",     "_FUN_BLKCHK",       "_FUN_BLKCHKCFG",  "_FUN_PROG",
    "_FUN_PROGVERIFY",  "_FUN_PROGENCRYP",  "_FUN_VERIFY",       "_FUN_VERIFYCFG",  "_FUN_ERASE",
    "_FUN_PROTECT",     "_FUN_PREUNPROTECT", "_FUN_UNPROTECT",   "_FUN_UNLOCK",     "_FUN_TEST",
    "_FUN_PRECONFIG",   "_FUN_POSTCONFIG",  "_FUN_PREEDITBUF",   "_FUN_POSTEDITBUF", "_FUN_DNLDREAD",
    "_FUN_DNLDBLKCHK",  "_FUN_DNLDPROG",    "_FUN_DNLDPROGVER",  "_FUN_DNLDVERIFY", "_FUN_DNLDPREERASE",
    "_FUN_DNLDEXTRALOOP", nullptr,          "_FUN_DNLDTEST",     "_FUN_XC5204Data", "_FUN_SECXC5204Data",
};

namespace {

// Every failed binding shares these two cells, so a value written through one unbound pointer is
// seen through the others.
RuntimeVariable spareVariable;
std::int32_t spareParameterValue = 0;

}  // namespace

RuntimeVariable* SpareVariable() { return &spareVariable; }
std::int32_t* SpareParameterValue() { return &spareParameterValue; }

RuntimeVariable* ModeVariable = &spareVariable;

void ResetFunctionIndexTable() {
    FunctionIndexTable.fill(-1);
    // The old binding points into the previous kernel's variables.
    ModeVariable = &spareVariable;
}

// Reports nothing, which lets a caller probe for an optional name. A null name or a null record
// counts as missing.
std::optional<std::uint16_t> LookupDefinedName(const TDNCol& names, const char* name) {
    std::int32_t index = 0;
    if (name == nullptr || !names.FindKey(name, index)) return std::nullopt;
    const TDN* dn = names.At(index);
    if (dn == nullptr) return std::nullopt;
    return dn->number;
}

void ReportMissingDefinedName(const char* name) {
    ShowErrorBox("The internal defined name '%s' doesn't exist !", name ? name : "");
}

namespace {

// The number of a name, reported when it is missing.
std::optional<std::uint16_t> Find(const TDNCol* names, const char* name) {
    std::optional<std::uint16_t> number;
    if (names != nullptr) number = LookupDefinedName(*names, name);
    if (!number) ReportMissingDefinedName(name);
    return number;
}

}  // namespace

bool RequireDefinedName(const TDNCol* names, const char* name) { return Find(names, name).has_value(); }

// With 40 routines the numbers 0 to 39 are accepted; 40 is reported like a missing name and gives
// -1.
std::int16_t BindFunctionName(const TDNCol* names, const char* name) {
    const auto number = Find(names, name);
    if (!number) return -1;
    // A number that indexes nothing in the kernel names nothing that exists.
    if (*number >= RoutineCount()) {
        ReportMissingDefinedName(name);
        return -1;
    }
    return static_cast<std::int16_t>(*number);
}

void BindFunctionEntry(const TDNCol* names, FunctionIndexEntry entry) {
    const char* name = FunctionIndexNames[static_cast<std::size_t>(entry)];
    if (name == nullptr) return;
    // A failed lookup stores -1 too, so no earlier binding survives in the slot.
    FunctionIndexTable[static_cast<std::size_t>(entry)] = BindFunctionName(names, name);
}

void BindRoutineNames(const TDNCol* names, std::initializer_list<RoutineName> list) {
    for (const RoutineName& item : list) {
        if (item.required != nullptr)
            RequireDefinedName(names, item.required);
        else
            BindFunctionEntry(names, item.entry);
    }
}

// The quoted names are just checked for presence; the Fun entries are also stored in
// FunctionIndexTable.
void BindConfigAndEditorRoutines(const TDNCol* names) {
    BindRoutineNames(names, {"_FUN_ENGINEER", FunPreConfig, FunPostConfig, FunPreEditBuf, FunPostEditBuf,
                             "_FUN_DNLDGETID", FunDnldRead, "_FUN_DNLDREADCFG", FunDnldBlkChk});
}

void RequireDownloadNames(const TDNCol* names) {
    for (const char* name : {"_FUN_DNLDERASE", "_FUN_DNLDPROTECT", "_FUN_DNLDUNPROTECT", "_FUN_DNLDENGINEER"})
        RequireDefinedName(names, name);
}

void BindIdentificationCells(const TDNCol* names, const std::array<RuntimeVariable**, 7>& cells) {
    constexpr std::array<const char*, 7> Names = {"_BUF_ManCode", "_BUF_DevCode", "_BUF_ExtCode", "_BUF_ManDev",
                                                  "_BUF_DevDev",  "_BUF_ExtDev",  "_BUF_System"};
    // Cells and Names are paired by position, so the caller's order must match. No cell pointer
    // may be null, and cells whose names are missing all end up on the same spare variable.
    for (std::size_t i = 0; i < Names.size(); ++i) *cells[i] = BindBufferName(names, Names[i]);
}

// Changes vpp only when both the name and its parameter exist; otherwise the caller's pointer
// stays, so it must hold a usable value beforehand.
void BindVppName(const TDNCol* names, std::int32_t*& vpp, bool reportMissing) {
    std::optional<std::uint16_t> number;
    if (names != nullptr) number = LookupDefinedName(*names, "_VAR_VPP");
    if (!number) {
        if (reportMissing) ReportMissingDefinedName("_VAR_VPP");
        return;
    }
    if (ParameterObject* parameter = Parameter(*number)) vpp = &parameter->value;
}

RuntimeVariable* BindBufferName(const TDNCol* names, const char* name) {
    const auto number = Find(names, name);
    if (!number) return &spareVariable;
    RuntimeVariable* variable = Variable(*number);
    // The name exists but its number has no variable in the kernel, which is reported just as a
    // missing name is.
    if (variable == nullptr) {
        ReportMissingDefinedName(name);
        return &spareVariable;
    }
    return variable;
}

std::int32_t* BindParameterName(const TDNCol* names, const char* name) {
    const auto number = Find(names, name);
    if (!number) return &spareParameterValue;
    ParameterObject* parameter = Parameter(*number);
    if (parameter == nullptr) {
        ReportMissingDefinedName(name);
        return &spareParameterValue;
    }
    // Points inside the parameter object, so it is valid only as long as that object lives.
    return &parameter->value;
}
