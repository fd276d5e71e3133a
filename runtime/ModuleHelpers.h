#pragma once
// The small module helpers every operation group uses: masks and counts over
// the per-module codes of SystemSettings, the module bookkeeping before and
// after an operation, the report of failing modules, and the programmer steps
// shared by the start and end of every operation (module configuration,
// I/O level, group power-off). The report of failing modules belongs to the
// group (it parks the modules through the group's own ResetModules).
//
// Module codes (one byte per module 0 to 7): ModuleStatus 0 active or
// passing, 1 error, 2 over-current, 3 idle, 4 absent or not selected,
// 5 skipped; SocketState 0-3 the master module, 4-7 another selected module
// (+0 idle, +1 passed, +2 failed, +3 skipped), 8 not selected.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "link/ProgrammerCommands.h"
#include "runtime/OperationCodes.h"

// --- masks and counts --------------------------------------------------------------

// Bit i set when module i's SocketState (resp. ModuleStatus) equals the value.
std::uint8_t SocketStateMask(std::uint8_t value);
std::uint8_t ModuleStatusMask(std::uint8_t value);

// ActiveModuleMask := the modules with ModuleStatus 0; InactiveModuleMask :=
// its complement.
void UpdateActiveMask();

// Before an operation: the statuses from the socket states (a read runs on
// the master module only, the other selected modules idle).
void StatusFromSocketStates();
// The modules an operation with the code would work on, as the socket states
// stand: the master alone for a read, else every module in use.
std::uint8_t ModulesTakingPart(OperationCode operationCode);
// An operation no module would take part in does not start: the operator is
// told and hears the fail sound, and the unit is not spoken to. True when it
// was refused.
bool RefuseWithoutModules(OperationCode operationCode);
// After an operation: the socket states of the modules in CycleModuleMask
// from their statuses; the others keep theirs.
void UpdateSocketStates();
// The device view's module cells from the socket states.
void UpdateViewStates();
// A new device: every module keeps its place in the selection (master,
// other selected module, not in use) but not the results of the previous
// device's operations, which say nothing about the chips of this one.
void ForgetSocketResults();

int CountPassedModules();
int CountFailedModules();

// The closing of an operation, after its result line and sound: an operation
// that ran to its end (counted) adds its modules to the production counts and
// checks the production limits; the device view is repainted either way.
void CountOperationResults(bool counted);
// The very end of an operation: a failed link counts as a break, the module
// indicators show the results, and a looping mass production pauses before
// its next device.
void FinishOperation();

// The module group code: 15, or the half being programmed (8 or 12) during a
// concurrent mass production.
std::uint8_t CurrentModuleGroupCode();
// 0xFF, or the half being programmed (0x0F or 0xF0) during a concurrent mass
// production.
std::uint8_t WorkingHalfMask();

// MassProductionRunning is set for exactly as long as a mass-production loop
// runs, also on an early way out.
class MassProductionRunningScope {
public:
    MassProductionRunningScope();
    ~MassProductionRunningScope();
    MassProductionRunningScope(const MassProductionRunningScope&) = delete;
    MassProductionRunningScope& operator=(const MassProductionRunningScope&) = delete;
};

// --- programmer steps ------------------------------------------------------------------------

// The I/O level of the modules from the _VAR_VCC supply value.
int SetIoLevel(std::uint8_t groupCode);
// The I/O level code of a supply voltage in 1/100 V.
std::uint8_t IoLevelCode(std::int32_t centivolts);
// Switches the working modules on, powers the group down, switches them off.
int GroupPowerOff();
// The resident routines, then the module configuration image.
int DownloadModuleCode(int imageChoice);
// The device's own module configuration image when it has one for the
// choice, else the built-in image.
int DownloadFpgaImage(int imageChoice);

// How the module set-up treats the modules: the control code each gets by
// its ModuleStatus, whether the master's bit goes to the programmer beside
// its number, and what runs just before the active modules are switched on.
struct ModuleSetUp {
    std::uint8_t activeCode = ControlModuleReady;
    std::uint8_t idleCode = ControlModuleReady;
    std::uint8_t skippedCode = ControlModuleReady;
    std::uint8_t absentCode = ControlModuleReady;
    bool masterBit = true;
    std::function<void()> beforeSwitchOn;
};
// The module set-up of an operation once the module code is in: the
// operation-start mark, the inactive mask, the master and the module group
// code to the programmer, each module's control code by its status, then
// the active modules switched on and the I/O level set. 0 at the first step
// that fails.
int SetUpModules(const ModuleSetUp& setUp = {});

// The built-in module configuration image (8838 bytes), supplied with the
// build and installed by the program's start-up (or a test). While none is
// installed, the download is refused before anything is sent.
void InstallModuleConfigImage(std::span<const std::uint8_t> image);
std::span<const std::uint8_t> BuiltInModuleConfigImage();

// --- texts ---------------------------------------------------------------------------------------

inline constexpr std::size_t ShortTextSize = 30;
// printf-style formatting into a 30-byte text, always terminated and cut to fit.
void FormatShortText(char (&text)[ShortTextSize], const char* format, ...) __attribute__((format(printf, 2, 3)));
