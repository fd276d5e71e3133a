#pragma once
// What the programmer knows about its eight module sockets, and what it is
// told about them: which modules are fitted, whether a chip sits in a socket,
// whether the unit still answers, the module LEDs, and the operator's module
// selection applied to the modules really present. Also the production-limit
// warnings shown before an operation.
//
// Every routine that talks to the programmer goes through the one link object
// (ProgrammerLink), restarts LinkTimeout with its own limit and clears
// LinkErrorFlag first. Results are 1 for success and 0 for a failed link step;
// after a failure LinkErrorFlag stays set for the caller. Every mask is 8 bits,
// bit i = module i.

#include <cstdint>
#include <span>

#include "foundation/SystemSettings.h"

// SocketState codes: the master module (+0 idle, +1 passed, +2 failed,
// +3 skipped), another selected module (the same offsets), or not in use.
inline constexpr std::uint8_t SocketMasterIdle = 0;
inline constexpr std::uint8_t SocketMasterPassed = 1;
inline constexpr std::uint8_t SocketMasterFailed = 2;
inline constexpr std::uint8_t SocketMasterSkipped = 3;
inline constexpr std::uint8_t SocketOtherIdle = 4;
inline constexpr std::uint8_t SocketOtherPassed = 5;
inline constexpr std::uint8_t SocketOtherFailed = 6;
inline constexpr std::uint8_t SocketOtherSkipped = 7;
inline constexpr std::uint8_t SocketNotInUse = 8;

// The device view's cell codes (SystemSettings.ViewModuleCodes): one per
// socket state of a module in use, the state's code from this first one on,
// and one for a module not in use.
inline constexpr std::uint8_t ViewCodeMasterIdle = 9;
inline constexpr std::uint8_t ViewCodeNotInUse = 17;
constexpr std::uint8_t ViewCodeForSocketState(std::uint8_t state) {
    return state <= SocketOtherSkipped ? static_cast<std::uint8_t>(ViewCodeMasterIdle + state) : ViewCodeNotInUse;
}

// A socket reading: bit 0 from sense line A, bit 1 from line B; this value
// when the module was not asked (or its exchange failed).
inline constexpr std::uint8_t SocketNotAsked = 4;

using ModuleBytes = std::span<std::uint8_t, ModuleCount>;
using ConstModuleBytes = std::span<const std::uint8_t, ModuleCount>;

// --- mask helpers --------------------------------------------------------------

// During a concurrent mass production the mask cut to the half being
// programmed (0x0F with ProgrammingHalf set, else 0xF0); otherwise unchanged.
std::uint8_t RestrictToActiveHalf(std::uint8_t mask);
// Bit i set when states[i] equals value.
std::uint8_t MaskOfModulesInState(ConstModuleBytes states, std::uint8_t value);

// --- programmer variables ---------------------------------------------------------

// A one-byte programmer variable, written as a download item.
int WriteProgrammerByte(std::uint16_t id, std::uint8_t value);
// The low three bytes of each of the four SocketPinMasks, then SocketSetting
// (OR 8 when flag is clear), as programmer variable 0x485A.
int SendSocketPinMasks(int flag);

// --- socket sensing ------------------------------------------------------------------

// Reads the sockets of the first mask under the plain socket setting and
// those of the second under the setting OR 8; a module in both gets the
// second reading. Modules not read keep SocketNotAsked.
int ReadSocketStates(std::uint8_t firstMask, std::uint8_t secondMask, ModuleBytes out);
// Sets the module indicators of the first mask from SocketState and leaves
// the sockets of both masks armed for the programmer's insertion detection.
int ArmInsertionDetection(std::uint8_t firstMask, std::uint8_t secondMask);
// One group exchange for the whole mask under the time-out the caller set.
int ReadGroupSocketStates(std::uint8_t mask, ModuleBytes out);

// --- modules -------------------------------------------------------------------------------

// Probes modules 7 down to 0; present is meaningful only when the result is 1.
int DetectPresentModules(std::uint16_t& present);
int CheckLinkAlive();
// Applies ModuleSelection to the modules present: ActiveModuleMask, its
// complement, CurrentModule, SocketState, UsableModuleMask and the module
// indicators on the programmer.
int ApplyModuleSelection();
// The selection as it stands (a restored one, say) taken into ActiveModuleMask,
// its complement, CurrentModule, SocketState and UsableModuleMask, and the
// view repainted, without asking the unit which modules are fitted: the cells
// show the modules the next operation will use before it runs.
void ShowModuleSelection();
// Module LEDs from SocketState: passed, failed or off. Results not checked.
void UpdateModuleLeds();

// --- production limits -------------------------------------------------------------------

// With the statistics alarm enabled, warns when the failure limit or the
// target is reached, or when the target is 8 or fewer devices away.
void CheckProductionLimits();
