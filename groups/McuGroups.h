#pragma once
// The operation groups of microcontrollers whose device code handles one
// address at a time. Instead of streaming blocks to a loop on the
// programmer, the group runs the step's routine once per device address:
// the address goes into _BUF_Address and the unit's data into _BUF_DataOut,
// and after the routine the first byte of _BUF_DataIn is the module status
// byte (bit i set: module i passed) or, when reading, the unit's data.
// When the device code has a program-and-verify routine, programming is
// followed by a pass that programs and verifies in one go.
//
//   TMCUMemGroup     the MCU families;
//   TMCUMemSNGroup   further family codes; never runs the program-and-verify
//                    pass.
//
// Erase, protection, configuration passes, files and projects are the
// memory group's.

#include <cstdint>
#include <span>

#include "runtime/DefinedNames.h"
#include "runtime/MemGroup.h"

// The defined names of the MCU families, in their lookup order.
extern const std::span<const char* const> McuGroupNames;
extern const std::span<const char* const> McuSNGroupNames;

// Binds the names in the order given: "_BUF_" cells to the memory cells
// and the group's identification cells, "_VAR_VCC" and "_VAR_VPP",
// "_FUN_" names that have a FunctionIndexTable entry to that entry; any other
// "_FUN_" name is only looked up. "_BUF_ProgVer" goes to progVer when one is
// given. Each missing name is reported once and the binding goes on.
void BindNamesInOrder(TMemGroup& group, std::span<const char* const> names, RuntimeVariable** progVer = nullptr);

// Loops of one routine run per device address leave a module status byte in
// byte 0 of _BUF_DataIn. The routine that a mode value runs; -1 for a mode
// that has none.
std::int16_t McuModeRoutine(std::uint32_t mode, bool withProgramVerify);

class TMCUMemGroup : public TMemGroup {
public:
    TMCUMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

    int Read() override;
    int Program() override;
    int BlankCheckRange(std::int32_t start, std::int32_t end) override;
    int VerifyDevice() override;
    int ReadLoop() override;

    // --- after the memory group's operations ---
    // Runs the routine of the current _BUF_Mode once per device address from
    // start to end; the title names the progress dialog and the error lines.
    // 1 when the loop ran to its end, or stopped on a break or because no
    // module was left, with every routine, report and closing command
    // successful; else 0.
    virtual int AddressLoop(const char* title, std::int32_t start, std::int32_t end);

protected:
    // Whether the program step is followed by the program-and-verify pass.
    virtual bool ProgramVerifyPresent() const;
    // The program step of the Program flow: the program pass and, when the
    // device has one, the program-and-verify pass.
    int ProgramStep();
};

class TMCUMemSNGroup : public TMCUMemGroup {
public:
    TMCUMemSNGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

protected:
    bool ProgramVerifyPresent() const override { return false; }
};

// Registers the two classes under the class names the factory table uses.
void RegisterMcuGroupClasses();
