#pragma once
// The numbers of the two codes a routine passes through: the wave commands a
// family file stores (one byte each, followed by operand bytes) and the
// runtime opcodes the translator makes of them (one word each, followed by
// operand words). Each number is named here once, with its operand count; the
// assembler that writes wave code, the translator and the interpreter all
// take them from here.

#include <cstdint>

// --- wave commands --------------------------------------------------------------
// Several commands share one runtime form and differ in where an operand
// comes from: AtVar and Var name a variable whose byte 0 holds the operand,
// Imm an immediate 32-bit value (four operand bytes, low byte first).
enum WaveCommand : std::uint8_t {
    WaveSetChannelParam = 1,
    WaveSetChannelCode = 2,
    WaveSetChannelVoltage = 3,
    WaveDelayParam = 4,
    WaveDelay = 5,
    WaveGetConfigValue = 6,
    WaveGetConfigValueAtVar = 7,
    WaveCopyBytes = 9,
    WaveCopyBytesDstOffsetVar = 10,
    WaveCopyBytesSrcOffsetVar = 11,
    WaveCopyBits = 12,
    WaveCopyBitsDstVar = 13,
    WaveCopyBitsSrcVar = 14,
    WaveCopyBitsAllVar = 15,
    WaveCopyBytesAllVar = 16,
    WaveMessage = 17,
    WaveReverseBits = 18,
    WaveSetConfigValue = 19,
    WaveSetConfigValueAtVar = 20,
    WaveSetPinDriver = 21,
    WaveSetPendingMessage = 22,
    WaveSetGroupDrivers = 23,
    WaveSetGroupPinDriver = 24,
    WaveIf = 40,
    WaveIfImm = 41,
    WaveElse = 42,
    WaveEndIf = 43,
    WaveWhile = 44,
    WaveWhileImm = 45,
    WaveEndWhile = 46,
    WaveRepeat = 47,
    WaveUntil = 48,
    WaveUntilImm = 49,
    WaveBreak = 50,
    WaveContinue = 51,
    WaveReturn = 52,
    WaveSaveRestoreActiveMask = 60,
    WaveSetActiveMask = 61,
    WaveByteLogic = 62,
    WaveArith = 63,
    WaveRunFunction = 64,
    WaveCheckOverCurrent = 65,
    WaveByteLogicImm = 66,
    WaveArithImm = 67,
    WaveDecrement = 68,
    WaveReadByte = 69,
    WaveReadByteAtVar = 70,
    WaveReadGroupPins = 71,
    WaveReadItem = 72,
    WaveReadItemAtVar = 73,
    WaveReadSystemItem = 74,
    WaveIncrement = 80,
    WaveSetBytes = 81,  // its count operand says how many data bytes follow
    WaveSetBitsImm = 82,
    WaveSetParamBytes = 83,
    WaveConnectGroupDac = 84,
    WaveConnectGroupDacParam = 85,
    WaveModuleCodeD6 = 86,
    WavePause = 87,
    WaveDownloadFpga = 88,
    WaveDownloadFpgaMark = 89,
    WaveSetPinChannel = 90,
    WaveSetGroupDriversBitsToFirstSet = 91,
    WaveSetGroupDriversBits = 92,
    WaveSetGroupDriversImm = 93,
    WaveSendFromVar = 94,
    WaveSendCommandFromVar = 95,
    WaveReadBufferAtVar = 96,
    WaveReadBuffer = 97,
    WaveLogBytes = 100,
    WaveLogBytesAtVar = 101,
    WaveSendPinCode = 102,
    WaveSendPinDac = 103,
    WaveSendCommand = 104,
    WaveSendData = 105,
    WaveFillBitsAtVar = 106,
    WaveFillBits = 107,
    WaveGroundPins = 108,
    WaveModuleIoLevel = 109,
    WaveModuleControl = 110,
    WaveModuleControlAlt = 111,
    WaveConnectPinDac = 112,
    WaveModuleCommand64 = 113,
    WaveModuleCommand64Var = 114,
    WaveConnectPinDacParam = 115,
    WaveSetTimeout = 116,
    WaveSetTimeoutVar = 117,
    WaveModuleLinesC7 = 118,
    WaveModuleLinesDF = 119,
    WaveModuleLinesSwitch = 120,
    WaveCommand56 = 121,
    WaveConnectGroupPinDac = 130,
    WaveConnectGroupPinDacParam = 131,
    WaveRamp = 150,
    WaveRampRestUp = 151,
    WaveRampRestDown = 152,
    WaveWriteBufferAtVar = 160,
    WaveWriteBuffer = 161,
};

// Operand bytes that follow the command byte (an immediate counts four);
// -1: not a wave command. The data bytes of WaveSetBytes come on top.
constexpr int WaveOperandBytes(std::uint8_t command) {
    switch (command) {
        case WaveElse:
        case WaveEndIf:
        case WaveEndWhile:
        case WaveRepeat:
        case WaveBreak:
        case WaveContinue:
        case WaveReturn:
        case WaveCheckOverCurrent:
            return 0;
        case WaveSetChannelParam:
        case WaveDelayParam:
        case WaveSetPendingMessage:
        case WaveSaveRestoreActiveMask:
        case WaveRunFunction:
        case WaveDecrement:
        case WaveIncrement:
        case WaveModuleCodeD6:
        case WavePause:
        case WaveDownloadFpgaMark:
        case WaveSendPinCode:
        case WaveSendCommand:
        case WaveSendData:
        case WaveGroundPins:
        case WaveModuleIoLevel:
        case WaveSetTimeout:
        case WaveSetTimeoutVar:
        case WaveModuleLinesC7:
        case WaveModuleLinesDF:
        case WaveModuleLinesSwitch:
        case WaveCommand56:
            return 1;
        case WaveSetChannelCode:
        case WaveSetChannelVoltage:
        case WaveMessage:
        case WaveReverseBits:
        case WaveSetPinDriver:
        case WaveSetGroupDrivers:
        case WaveSetActiveMask:
        case WaveReadByte:
        case WaveReadByteAtVar:
        case WaveReadSystemItem:
        case WaveDownloadFpga:
        case WaveSendFromVar:
        case WaveSendCommandFromVar:
        case WaveSendPinDac:
        case WaveModuleControl:
        case WaveModuleControlAlt:
        case WaveRampRestUp:
        case WaveRampRestDown:
            return 2;
        case WaveGetConfigValue:
        case WaveGetConfigValueAtVar:
        case WaveSetConfigValue:
        case WaveSetConfigValueAtVar:
        case WaveSetGroupPinDriver:
        case WaveIf:
        case WaveWhile:
        case WaveUntil:
        case WaveArith:
        case WaveReadGroupPins:
        case WaveReadItem:
        case WaveReadItemAtVar:
        case WaveSetBytes:
        case WaveConnectGroupDac:
        case WaveConnectGroupDacParam:
        case WaveSetGroupDriversBitsToFirstSet:
        case WaveSetGroupDriversBits:
        case WaveReadBufferAtVar:
        case WaveLogBytes:
        case WaveLogBytesAtVar:
        case WaveConnectPinDac:
        case WaveModuleCommand64:
        case WaveConnectPinDacParam:
        case WaveRamp:
        case WaveWriteBufferAtVar:
            return 3;
        case WaveByteLogic:
        case WaveSetParamBytes:
        case WaveSetPinChannel:
        case WaveFillBitsAtVar:
        case WaveFillBits:
        case WaveModuleCommand64Var:
        case WaveConnectGroupPinDac:
        case WaveConnectGroupPinDacParam:
            return 4;
        case WaveCopyBytes:
        case WaveCopyBytesDstOffsetVar:
        case WaveCopyBytesSrcOffsetVar:
        case WaveCopyBytesAllVar:
        case WaveCopyBits:
        case WaveCopyBitsDstVar:
        case WaveCopyBitsSrcVar:
        case WaveCopyBitsAllVar:
            return 5;
        case WaveIfImm:
        case WaveWhileImm:
        case WaveUntilImm:
        case WaveArithImm:
        case WaveSetGroupDriversImm:
        case WaveReadBuffer:
        case WaveWriteBuffer:
            return 6;
        case WaveByteLogicImm:
        case WaveSetBitsImm:
            return 7;
        case WaveDelay:
            return 4;
        default:
            return -1;
    }
}

// Comparison codes of the tests (IF, WHILE, UNTIL; the runtime tests).
enum class Cmp : std::uint8_t { Eq = 0, Ne = 1, Lt = 2, Le = 3, Gt = 4, Ge = 5, And = 6, Or = 7, NotMultiple = 8 };

// Kinds of the arithmetic on values (signed, wrapping) and of the logic on
// bytes (any other kind copies).
enum class ArithOp : std::uint8_t { Add = 0, Subtract = 1, Multiply = 2, Divide = 3, Modulo = 4 };
enum class LogicOp : std::uint8_t { Copy = 0, And = 1, Or = 2, Xor = 3 };

// Low nibbles of a module selector that stand for several module addresses
// (the module commands expand them over the active modules); any other low
// nibble makes the selector the one address itself.
enum ModuleSelector : int {
    SelectActive = 9,             // the active modules, a whole half or all eight as one address
    SelectEachActive = 10,        // each active module on its own
    SelectRunningHalf = 11,       // the half a concurrent production is programming, else all eight
    SelectActiveInHalf = 13,      // as SelectActive, within the running half
    SelectEachActiveInHalf = 14,  // as SelectEachActive, within the running half
};

// --- runtime opcodes ------------------------------------------------------------
// A "32-bit" operand is two words, low word first.
enum RuntimeOpcode : std::uint16_t {
    OpRunFunction = 13,
    OpCheckOverCurrent = 14,
    OpDelayParam = 15,
    OpDelay = 16,
    OpGetConfigValue = 18,
    OpGetConfigValueAtVar = 19,
    OpSetBytes = 22,  // its count operand says how many packed data words follow
    OpSetBitsImm = 23,
    OpSetParamBytes = 24,
    OpCopyBytesDstOffsetVar = 31,
    OpCopyBytesSrcOffsetVar = 32,
    OpCopyBytesAllVar = 33,
    OpCopyBit = 34,
    OpCopyBytes = 35,
    OpCopyBitField = 36,
    OpCopyBitFieldDstVar = 37,
    OpCopyBitFieldSrcVar = 38,
    OpCopyBitFieldAllVar = 39,
    OpPause = 40,
    OpMessage = 41,
    OpSetModuleChannel = 45,
    OpSendDataFromVar = 46,
    OpSendCommandFromVar = 47,
    OpReturn = 61,
    OpReadBufferAtVar = 63,
    OpReadBuffer = 64,
    OpReverseBits = 65,
    OpSetPendingMessage = 67,
    OpFillBitsAtVar = 69,
    OpFillBits = 70,
    OpSetBitAtVar = 71,
    OpSetBit = 72,
    OpSetConfigValue = 73,
    OpSetConfigValueAtVar = 74,
    OpWriteBufferAtVar = 75,
    OpWriteBuffer = 76,
    OpTest = 81,     // a test against a variable: continues when it holds, else skips
    OpTestImm = 82,  // the same against an immediate
    OpJump = 83,
    OpSaveRestoreActiveMask = 118,
    OpSetActiveMask = 119,
    OpByteLogic = 120,
    OpArith = 121,
    OpSetChannelVoltage = 122,
    OpSendCommand = 124,
    OpSendCommand2 = 125,
    OpSendCommand1 = 126,
    OpSendCommand1Each = 127,  // its count operand says how many data words follow
    OpByteLogicImm = 128,
    OpArithImm = 129,
    OpDecrement = 130,
    OpReadReplies = 131,  // its count operand says how many item words follow
    OpReadByte = 132,
    OpReadByteAtVar = 133,
    OpIncrement = 140,
    OpModuleCommand1 = 141,
    OpModuleCommand2 = 142,
    OpModuleCommand3 = 143,
    OpModuleCommand2Each = 144,    // its count operand says how many data words follow
    OpModuleBits = 145,            // likewise
    OpModuleBitsToFirstSet = 146,  // likewise
    OpModuleCommand3Var = 147,
    OpCurrentModuleCommand = 148,
    OpDownloadFpga = 149,
    OpOperationMark = 150,
    OpLogBytes = 160,
    OpLogBytesAtVar = 161,
    OpSetTimeout = 162,
    OpSetTimeoutVar = 163,
    OpModuleControlC7 = 164,
    OpModuleControlDF = 165,
    OpModuleSwitch = 166,
    OpRamp = 170,
    OpRampRestUp = 171,
    OpRampRestDown = 172,
    OpGatherReplyBits = 173,  // its count operand says how many word pairs follow, then the variable
    OpSendData = 174,
};

// Operand words of an opcode before any data it counts (those of
// OpGatherReplyBits include the variable after its pairs); -1: not an
// opcode the interpreter runs.
constexpr int OpcodeOperandWords(std::uint16_t opcode) {
    switch (opcode) {
        case OpCheckOverCurrent:
        case OpReturn:
            return 0;
        case OpRunFunction:
        case OpDelayParam:
        case OpPause:
        case OpSetPendingMessage:
        case OpJump:
        case OpSaveRestoreActiveMask:
        case OpSendCommand:
        case OpDecrement:
        case OpIncrement:
        case OpOperationMark:
        case OpSetTimeout:
        case OpSetTimeoutVar:
        case OpSendData:
            return 1;
        case OpDelay:
        case OpMessage:
        case OpSendDataFromVar:
        case OpSendCommandFromVar:
        case OpReverseBits:
        case OpSetActiveMask:
        case OpSetChannelVoltage:
        case OpSendCommand1:
        case OpSendCommand1Each:
        case OpReadReplies:
        case OpReadByte:
        case OpReadByteAtVar:
        case OpModuleCommand1:
        case OpDownloadFpga:
        case OpRampRestUp:
        case OpRampRestDown:
        case OpGatherReplyBits:
            return 2;
        case OpGetConfigValue:
        case OpGetConfigValueAtVar:
        case OpSetBytes:
        case OpSetBitAtVar:
        case OpSetBit:
        case OpSetConfigValue:
        case OpSetConfigValueAtVar:
        case OpReadBufferAtVar:
        case OpWriteBufferAtVar:
        case OpArith:
        case OpSendCommand2:
        case OpModuleCommand2:
        case OpModuleCommand2Each:
        case OpCurrentModuleCommand:
        case OpLogBytes:
        case OpLogBytesAtVar:
        case OpModuleControlC7:
        case OpModuleControlDF:
        case OpModuleSwitch:
        case OpRamp:
            return 3;
        case OpSetParamBytes:
        case OpCopyBit:
        case OpSetModuleChannel:
        case OpReadBuffer:
        case OpFillBitsAtVar:
        case OpFillBits:
        case OpWriteBuffer:
        case OpByteLogic:
        case OpArithImm:
        case OpModuleCommand3:
        case OpModuleBits:
        case OpModuleBitsToFirstSet:
            return 4;
        case OpSetBitsImm:
        case OpCopyBytesDstOffsetVar:
        case OpCopyBytesSrcOffsetVar:
        case OpCopyBytesAllVar:
        case OpCopyBytes:
        case OpCopyBitField:
        case OpCopyBitFieldDstVar:
        case OpCopyBitFieldSrcVar:
        case OpCopyBitFieldAllVar:
        case OpByteLogicImm:
        case OpModuleCommand3Var:
            return 5;
        case OpTest:
        case OpTestImm:
            return 6;
        default:
            return -1;
    }
}
