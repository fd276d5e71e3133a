#pragma once
// Defined names: the names through which an operation group finds the
// routines, variables and parameters of a device's algorithm. The family
// file's "DefineName" collection maps each name to a number; the prefix says
// what the number indexes:
//   "_FUN_"  a routine index, kept in the shared FunctionIndexTable;
//   "_BUF_"  a runtime variable, bound as the address of its 32 bytes;
//   "_VAR_"  a parameter, bound as the address of its value cell.
//
// A name the collection does not hold, or whose number lies outside the
// current kernel's tables, is reported with one error box and bound to
// nothing usable: a routine entry stays -1 (the steps skip it), a variable or
// parameter binding points at a spare cell of its own, so the group's writes
// through it land nowhere that matters.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "runtime/Kernel.h"

class TDNCol;

// Entries of FunctionIndexTable, in table order.
enum FunctionIndexEntry : int {
    FunPowerOn,
    FunPowerOff,
    FunDevInit,
    FunDevReset,
    FunGetId,
    FunRead,
    FunReadCfg,
    FunBlkChk,
    FunBlkChkCfg,
    FunProg,
    FunProgVerify,
    FunProgEncryp,
    FunVerify,
    FunVerifyCfg,
    FunErase,
    FunProtect,
    FunPreUnprotect,
    FunUnprotect,
    FunUnlock,
    FunTest,
    FunPreConfig,
    FunPostConfig,
    FunPreEditBuf,
    FunPostEditBuf,
    FunDnldRead,
    FunDnldBlkChk,
    FunDnldProg,
    FunDnldProgVer,
    FunDnldVerify,
    FunDnldPreErase,
    FunDnldExtraLoop,
    // The second read entry: bound from "_FUN_READ" by the address-table
    // group, which then points it at the routine of the operation mode.
    ModeRoutine,
    FunDnldTest,
    FunXC5204Data,
    FunSecXC5204Data,
    FunctionIndexEntries
};

// One routine number per routine name, shared by all groups; -1: not bound.
extern std::array<std::int16_t, FunctionIndexEntries> FunctionIndexTable;
// The defined name of each entry; ModeRoutine has none of its own.
extern const std::array<const char*, FunctionIndexEntries> FunctionIndexNames;

// Every entry := -1; the _BUF_Mode binding goes back to its spare cell. The
// group constructor does this before its binding.
void ResetFunctionIndexTable();

// The _BUF_Mode binding: one cell shared by all groups, through which the
// operation mode is written.
extern RuntimeVariable* ModeVariable;

// The number of the exact name (byte comparison) in the sorted collection.
std::optional<std::uint16_t> LookupDefinedName(const TDNCol& names, const char* name);

// Shows "The internal defined name '%s' doesn't exist !" with the name.
void ReportMissingDefinedName(const char* name);

// Looks the name up only (names some groups ask for and bind to nothing);
// a missing one is reported. Returns whether it exists.
bool RequireDefinedName(const TDNCol* names, const char* name);

// A "_FUN_" name: its routine number, or -1 after the report.
std::int16_t BindFunctionName(const TDNCol* names, const char* name);
// Binds an entry of FunctionIndexTable by its own name.
void BindFunctionEntry(const TDNCol* names, FunctionIndexEntry entry);
// A "_BUF_" name: the variable's 32 bytes, or a spare variable after the report.
RuntimeVariable* BindBufferName(const TDNCol* names, const char* name);
// A "_VAR_" name: the parameter's value cell, or a spare cell after the report.
std::int32_t* BindParameterName(const TDNCol* names, const char* name);

// One name of a group's routine list: an entry of FunctionIndexTable bound
// by its own name, or a name the group only looks up.
struct RoutineName {
    RoutineName(FunctionIndexEntry bound) : entry(bound) {}
    RoutineName(const char* lookedUp) : required(lookedUp) {}
    FunctionIndexEntry entry = FunPowerOn;
    const char* required = nullptr;
};
// Binds (or looks up) the names in the order given; each missing one is
// reported and the binding goes on.
void BindRoutineNames(const TDNCol* names, std::initializer_list<RoutineName> list);
// The run every memory family binds after its operation routines:
// _FUN_ENGINEER, the configuration and editor routines, _FUN_DNLDGETID,
// _FUN_DNLDREAD, _FUN_DNLDREADCFG and _FUN_DNLDBLKCHK.
void BindConfigAndEditorRoutines(const TDNCol* names);
// The download names the memory families only look up: _FUN_DNLDERASE,
// _FUN_DNLDPROTECT, _FUN_DNLDUNPROTECT and _FUN_DNLDENGINEER.
void RequireDownloadNames(const TDNCol* names);
// _BUF_ManCode, _BUF_DevCode, _BUF_ExtCode, _BUF_ManDev, _BUF_DevDev,
// _BUF_ExtDev and _BUF_System into the seven cells given, in that order.
void BindIdentificationCells(const TDNCol* names, const std::array<RuntimeVariable**, 7>& cells);
// _VAR_VPP into vpp: only devices with a programming voltage have one; with
// reportMissing a missing name is reported, else it is passed over.
void BindVppName(const TDNCol* names, std::int32_t*& vpp, bool reportMissing);

// The spare cells unbound names point at.
RuntimeVariable* SpareVariable();
std::int32_t* SpareParameterValue();
