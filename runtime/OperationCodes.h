#pragma once
// The numbers a group passes when it starts an operation or a step, named
// once: the operation code every step writes to _BUF_Mode and to the
// current operation (the device code and the module bookkeeping tell the
// steps apart by it), the module image an operation start downloads, how
// the insertion test senses the sockets, and whether a step start clears
// the runtime variables first.
//
// The codes are plain enumerators, so an operation code still reads and
// compares as the number the device code sees.

enum OperationCode : int {
    OpBlankCheck = 0,
    OpRead = 1,
    OpProgram = 2,
    OpProgramVerify = 3,
    OpVerify = 4,
    OpErase = 7,
    OpProtect = 8,
    OpReadConfig = 10,
    OpUnprotect = 11,
    OpFunctionTest = 12,
    OpProgramEncryption = 13,
    OpUnlock = 14,
    OpExtraLoop = 15,
    OpBlankCheckConfig = 16,
    OpVerifyConfig = 17,
};

// The module configuration image BeginOperation downloads: the device's
// own first image (_FUN_XC5204Data) or its second (_FUN_SECXC5204Data),
// each in place of the built-in image when the device has a body for it.
enum ModuleImage : int {
    SecondModuleImage = 0,
    FirstModuleImage = 1,
};

// Whether an insertion test first sends the I/O level and the socket pin
// masks, or senses the sockets as they are set.
enum InsertionSetUp : int {
    SocketsAsSet = 0,
    SocketsSetUp = 1,
};

// Whether SetOperation clears the runtime variables before it writes the
// operation's cells.
enum VariableClearing : int {
    VariablesKept = 0,
    VariablesCleared = 1,
};

// How a mass-production loop runs: the operator's mass production waits
// for fresh chips before each cycle; the unattended loop runs its cycles
// without waiting for insertions.
enum MassProductionMode : int {
    OperatorMassProduction = 0,
    UnattendedLoop = 1,
};

// The last argument of a module-error report (ReportModuleErrors) is spare:
// no report reads it. The loops pass where the reported address comes from:
// the failing unit of a block or unit pass over the device's data, or the
// address a device routine ran at (a sector, a retried run over the device,
// an entry of the encryption array).
enum ReportedAddress : int {
    RoutineAddress = 0,
    FailingUnitAddress = 1,
};
