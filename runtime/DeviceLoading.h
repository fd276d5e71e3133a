#pragma once
// Loading a device's definition into the current kernel: the definition
// record ("D" + device code), its pin code ("P"), which places the package
// in the programmer's 48-pin socket, its family code ("M") with the
// parameters and the wave codes ("W") of its routines, the option block,
// the configuration, and the variable names ("BVarName").
//
// A family file is outside input. Every record a device names must be there
// and be of its class; a pin code must fit the socket. When one is not, the
// load is refused with one error box naming the record's key, before the
// kernel's parameter and routine tables take anything from the records, so
// no part of the runtime is left pointing at a record that was never loaded
// or has been freed.

#include <cstdint>

#include "foundation/FamilyRecords.h"

class TKernel;
class TResourceFile;
class TStreamable;

// The record under "DMPFWNAX"[kind position] + code in the current family
// file, or null. The caller owns it.
TStreamable* GetFamilyRecord(int kindPosition, int code);

// Fills the socket pin map of the current kernel and the socket masks of
// SystemSettings from the pin code. Roles and groups beyond the kernel's
// tables have no place to go and are left out (commands naming them fail).
// False, with nothing changed, for a package of more than 48 pins or a pin
// outside the socket.
bool BuildSocketPinMap(const TPinCode& pinCode);

// Binds the family code's parameters, translates its wave items (their wave
// codes are read here and kept in the items), copies its option block into
// the kernel header and selects its configuration. False, with the kernel's
// parameter and routine tables untouched, when a wave code is missing or a
// parameter cannot be bound; the error names the wave code's key or the
// family code's own key (the record does not carry it).
bool LoadFamilyCode(TFamCode& famCode, std::uint16_t familyCodeKey);

// Loads the records a definition depends on (pin code, family code and, for
// a logic device, its POF core code) and keeps them in it.
bool LoadDependents(TDev& device);

// The load a group constructor performs: configuration pointers cleared,
// current family file set, the definition read and its dependents loaded,
// the record kept by the kernel, the variable names read. False when the
// load was refused; the kernel then holds no definition.
bool LoadDeviceDefinition(TKernel& kernel, std::uint16_t deviceCode, TResourceFile& familyFile);
