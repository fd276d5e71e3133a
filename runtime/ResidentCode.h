#pragma once
// What the interpreter's module, channel, mask and log opcodes do, and what
// the operation groups call directly around every operation: downloads of
// resident items and of the module configuration image, resident calls,
// operation marks, module control, channel settings and ramps, the
// over-current check and parking of the modules.
//
// Each operation restarts LinkTimeout with its own limit and clears
// LinkErrorFlag before it talks to the programmer. None retries: a failed
// step returns 0 with LinkErrorFlag set, and the caller ends its step.

#include <array>
#include <cstdint>
#include <span>

#include "foundation/FamilyRecords.h"
#include "runtime/RuntimeCode.h"

class CDrvBase;

// The one link object the runtime talks through; while none is installed, a
// stand-in whose every step fails, so nothing is reported as done.
CDrvBase& RuntimeLink();
// Lets the link's waits report the operator's break to the running
// operation: a break seen while the link waits marks the operation as
// broken off, as a break between blocks does. Start-up installs it, and
// every operation start installs it again.
void ReportLinkBreaksToOperation();
// An operation's start and very end: in between, a break the operation has
// taken ends every later wait of the link at its first look for a break.
void MarkOperationRunning(bool running);

// --- downloads and resident calls ---------------------------------------------------

// item: {u16 id, u16 length, then the body}. Sends CmdDownloadItem, the header
// block and length bytes of body; returns the result of the body write. An
// item that holds fewer body bytes than its length says (or more than one
// block can carry) is refused before anything is sent.
int DownloadItem(std::span<const std::uint8_t> item);
// A one-byte programmer variable (such as 0x487C) written as a download item.
int DownloadProgrammerByte(std::uint16_t id, std::uint8_t value);
// Every routine body of kind 4, by ascending index; 0 at the first failure.
int DownloadResidentFunctions();
// Calls the resident routine a body was downloaded as (its first u16) with
// the argument byte, which receives the routine's result byte.
int CallResidentFunction(std::span<const std::uint8_t> body, std::uint8_t* argument);
// Mode 0 or 1 becomes a module group code (1: the other half during a
// concurrent mass production); then CmdSetModuleMode and the 8838-byte image.
// A body shorter than the image is refused before anything is sent.
int DownloadFpgaData(std::span<const std::uint8_t> body, int mode);
// The marks SendOperationMark turns into a module mode with the group code
// (any other mode byte is sent unchanged), and whose group code a mark
// carries during a concurrent mass production.
enum OperationMark : int { MarkOperationStart = 0, MarkOperationEnd = 1 };
enum MarkedHalf : int { HalfBeingProgrammed = 0, OtherHalf = 1 };
// Starts or ends an operation on the module group.
int SendOperationMark(int mode, int otherHalf);

// The module group code: 15 outside a concurrent mass production, else the
// half being programmed (8 or 12), or the other half when asked for.
std::uint8_t ModuleGroupCode(bool otherHalf);

// --- masks and logging --------------------------------------------------------------------

// The modes the device code passes: keep the active mask, or make the kept
// one active again; any other mode only sends the inactive mask.
enum ActiveMaskMode : int { ActiveMaskSave = 0, ActiveMaskRestore = 1 };
int SaveRestoreActiveMask(int mode);
// b := byte 0 of the variable; the type the device code passes sets the
// active mask to b, to its complement, or ANDs it with b.
enum ActiveMaskType : int { ActiveMaskSet = 0, ActiveMaskSetComplement = 1, ActiveMaskAnd = 2 };
// Returns 0 without a step for a variable index outside the kernel.
int SetActiveMaskFromVar(int type, int variable);
// "<name> : " and bytes start + count - 1 down to start, as "%02x ". Bytes
// beyond the variable's 32 are not logged.
void LogVariableBytes(int variable, int count, int start);

// --- channels and ramps ---------------------------------------------------------------------

int SetModuleChannel(int selector, int channel, ParameterObject& parameter);
int RampChannel(ParameterObject& p1, ParameterObject& p2, ParameterObject& p3);
int RampChannelRest(ParameterObject& p1, ParameterObject& p2, bool up);

// --- module control ----------------------------------------------------------------------------

// selector: the low nibble that addresses the modules of the mask, a
// ModuleSelector (runtime/RuntimeCode.h) or one module address.
int ModuleControlC7(std::uint8_t mask, bool flag, int selector);
int ModuleControlDF(std::uint8_t mask, bool flag, int selector);
int ModuleSwitch(std::uint8_t mask, bool flag, int selector);
int ModuleControlCode(std::uint8_t mask, int code);

// --- over-current -------------------------------------------------------------------------------

// The state byte (item 0xF7) of every module, module 0 first; 1 when all
// sixteen steps succeeded. On a failure the bytes not read keep their value.
int ReadModuleStatus(std::array<std::uint8_t, 8>& stateBytes);
int CheckOverCurrent(std::int16_t level);
int ParkModules();
