#pragma once
// The programmer's command set as both editions send it: command bytes, the
// guard bytes some of them carry, module addressing, the module control codes
// the system's own code uses and the ids of the programmer variables.

#include <array>
#include <cstddef>
#include <cstdint>

// --- command bytes ----------------------------------------------------------
inline constexpr std::uint8_t CmdEndTransfer = 0x00;       // end of a block/page transfer or loop
inline constexpr std::uint8_t CmdApplyModuleMask = 0x01;   // after 0x487C was written
inline constexpr std::uint8_t CmdReadMismatchData = 0x03;  // 8 x unit bytes, module 0 first
inline constexpr std::uint8_t CmdResumeStream = 0x0E;
inline constexpr std::uint8_t CmdHoldStream = 0x0F;
inline constexpr std::uint8_t CmdSetChannel = 0x10;              // channel, DAC code
inline constexpr std::uint8_t CmdRampChannel = 0x12;             // then a RampRecord block
inline constexpr std::uint8_t CmdSetIoLevel = 0x15;              // module address | level code
inline constexpr std::uint8_t CmdSetModuleChannel = 0x19;        // module address, channel, value
inline constexpr std::uint8_t CmdSetModuleChannelScaled = 0x1A;  // module address, channel, low byte; then high byte
inline constexpr std::uint8_t CmdGroupPower = 0x1E;              // group code | 0x20, level or ground code
inline constexpr std::uint8_t CmdModuleSwitch = 0x1F;            // module address (0x3n), 0x80 on / 0 off
inline constexpr std::uint8_t CmdSelectTestPin = 0x20;
inline constexpr std::uint8_t CmdProbeModule = 0x23;  // module | 0x10; reply low nibble 9 = present
inline constexpr std::uint8_t CmdEndLedUpdate = 0x24;
inline constexpr std::uint8_t CmdBeginLedUpdate = 0x25;      // then eight data bytes
inline constexpr std::uint8_t CmdSelectSocketReport = 0x2D;  // 0xAA, 0x55, selector; then 2-byte block read
inline constexpr std::uint8_t CmdTestRam = 0x34;             // 0xAA, 0x55; then 3-byte block read
inline constexpr std::uint8_t CmdSetModuleMode = 0x38;       // 0xAA, 0x55, mode
inline constexpr std::uint8_t CmdDownloadItem = 0x39;        // then DownloadItemHeader and body blocks
inline constexpr std::uint8_t CmdCallResident = 0x3B;        // then ResidentCallBlock; read result byte
inline constexpr std::uint8_t CmdModuleControl = 0x42;       // module address (0xDn), control code
inline constexpr std::uint8_t CmdEcho = 0x4C;                // b, 0; reply b
inline constexpr std::uint8_t CmdShortDelay = 0x4E;
inline constexpr std::uint8_t CmdLongDelay = 0x4F;
inline constexpr std::uint8_t CmdEndSelfTest = 0x50;
inline constexpr std::uint8_t CmdIdentify = 0x51;  // 0xAA, 0x55, 0; reply length n, then n bytes
inline constexpr std::uint8_t CmdByte56 = 0x56;
inline constexpr std::uint8_t CmdWriteModuleItem = 0x64;   // module address (0xEn), two bytes
inline constexpr std::uint8_t CmdReadModuleStatus = 0x65;  // module address (0xEn), item; read a byte
inline constexpr std::uint8_t CmdCheckAlive = 0x66;        // 0xAA, 0x55; read any byte

// Data bytes a command byte takes as its operands before it acts; the blocks
// some commands go on with (ramp records, download items, resident calls,
// block reads) are not operands. -1: not a command of this set. A unit, real
// or simulated, counts them to know where a block begins.
constexpr int CommandOperandCount(std::uint8_t cmd) {
    switch (cmd) {
        case CmdEndTransfer:
        case CmdApplyModuleMask:
        case CmdReadMismatchData:
        case CmdResumeStream:
        case CmdHoldStream:
        case CmdRampChannel:
        case CmdEndLedUpdate:
        case CmdDownloadItem:
        case CmdCallResident:
            return 0;
        case CmdSetIoLevel:
        case CmdSelectTestPin:
        case CmdProbeModule:
        case CmdShortDelay:
        case CmdByte56:
            return 1;
        case CmdSetChannel:
        case CmdGroupPower:
        case CmdModuleSwitch:
        case CmdTestRam:
        case CmdModuleControl:
        case CmdEcho:
        case CmdLongDelay:
        case CmdEndSelfTest:
        case CmdReadModuleStatus:
        case CmdCheckAlive:
            return 2;
        case CmdSetModuleChannel:
        case CmdSelectSocketReport:
        case CmdSetModuleMode:
        case CmdIdentify:
        case CmdWriteModuleItem:
            return 3;
        case CmdSetModuleChannelScaled:
            return 4;
        case CmdBeginLedUpdate:
            return 8;
        default:
            return -1;
    }
}

// Guard bytes that follow several command bytes and open the fixed blocks.
inline constexpr std::uint8_t GuardByte1 = 0xAA;
inline constexpr std::uint8_t GuardByte2 = 0x55;

// --- answers -------------------------------------------------------------------
// Low nibble of the CmdProbeModule reply of a fitted module that answers.
inline constexpr std::uint8_t ProbeReplyPresent = 0x09;
inline constexpr std::uint8_t CheckAliveReply = 0x5A;
inline constexpr std::array<std::uint8_t, 3> RamTestReply = {0xA5, 0x5A, 0xFF};
// A data byte sent outside a command: the unit answers with its latched
// status (bit i set: module i passed the last operation it ran).
inline constexpr std::uint8_t StatusPollByte = 0xFF;

// --- module addressing -------------------------------------------------------
// Low nibble of a module address: 0-7 one module, or one of these groups.
inline constexpr std::uint8_t ModulesLowHalf = 0x8;   // modules 0-3
inline constexpr std::uint8_t ModulesHighHalf = 0xC;  // modules 4-7
inline constexpr std::uint8_t ModulesAll = 0xF;       // all eight
// High nibble of the module addresses of these commands.
inline constexpr std::uint8_t ProbeAddress = 0x10;          // CmdProbeModule
inline constexpr std::uint8_t GroupPowerAddress = 0x20;     // CmdGroupPower
inline constexpr std::uint8_t ModuleSwitchAddress = 0x30;   // CmdModuleSwitch
inline constexpr std::uint8_t ModuleControlAddress = 0xD0;  // CmdModuleControl
inline constexpr std::uint8_t ModuleItemAddress = 0xE0;     // CmdWriteModuleItem, CmdReadModuleStatus

// Module modes sent with CmdSetModuleMode.
inline constexpr std::uint8_t ModeConfigDownload = 0x10;  // the configuration image follows
inline constexpr std::uint8_t ModeOperationStart = 0x20;  // | module group code
inline constexpr std::uint8_t ModeOperationEnd = 0x30;    // | module group code

inline constexpr std::size_t ModuleConfigImageSize = 8838;

// CmdReadModuleStatus items.
inline constexpr std::uint8_t ModuleStateItem = 0xF7;        // the module state byte
inline constexpr std::uint8_t ModuleLevelItemBase = 0xF0;    // + bank k: level byte of 8-pin bank k
inline constexpr std::uint8_t ModuleStateSwitchedOn = 0x01;  // in the state byte
inline constexpr std::uint8_t ModuleStateChipPresent = 0x02;
inline constexpr std::uint8_t ModuleStatePowerGood = 0x20;  // clear in the state byte: over-current

// Operand of CmdModuleSwitch that switches the module on (0: off).
inline constexpr std::uint8_t ModuleSwitchOn = 0x80;

// Power level of CmdGroupPower that switches the supply off.
inline constexpr std::uint8_t GroupPowerOffLevel = 64;

// Module control codes (CmdModuleControl) the system's own code sends.
inline constexpr std::uint8_t ControlC7On = 0xC7;
inline constexpr std::uint8_t ControlC7Off = 0xCF;
inline constexpr std::uint8_t ControlDFOn = 0xDF;
inline constexpr std::uint8_t ControlDFOff = 0xD7;
inline constexpr std::uint8_t ControlIndicatePass = 0xC9;
inline constexpr std::uint8_t ControlIndicateFail = 0xC8;
inline constexpr std::uint8_t ControlIndicateOff = 0xC0;
// What an operation's start tells each module before the active ones are
// switched on.
inline constexpr std::uint8_t ControlModuleReady = 0xCA;

// Socket report selectors of CmdSelectSocketReport: module i, the module's
// second report (SocketSelectorSecondReport + i), and groups of modules.
inline constexpr std::uint8_t SocketSelectorSecondReport = 16;
inline constexpr std::uint8_t SocketSelectorLowHalf = 24;
inline constexpr std::uint8_t SocketSelectorHighHalf = 28;
inline constexpr std::uint8_t SocketSelectorAll = 31;

// --- programmer variables (download items) ------------------------------------
inline constexpr std::uint16_t VarInactiveModuleMask = 0x487C;  // 1 byte
inline constexpr std::uint16_t VarCurrentModule = 0x487D;       // 1 byte
inline constexpr std::uint16_t VarCurrentModuleBit = 0x487E;    // 1 byte: 1 << CurrentModule
inline constexpr std::uint16_t VarModuleGroupCode = 0x487F;     // 1 byte
inline constexpr std::uint16_t VarSocketSetting = 0x4866;       // 1 byte (| 8 for the second mask)
inline constexpr std::uint16_t VarSocketPinMasks = 0x485A;      // 13 bytes
inline constexpr std::uint16_t VarModuleProbeSetting = 0x48A3;  // 2 bytes: 0x00, 0xE7

inline constexpr std::size_t SocketPinMasksLength = 13;
