#pragma once
// Writes wave code, the byte program a family file stores per routine, one
// named emitter per wave command. Every operand is checked when it is
// emitted: a variable, parameter, routine, pin role or pin group outside the
// kernel the routine is written for, a byte operand outside 0 to 255, a
// comparison code the interpreter does not know, and control structures that
// are not properly nested (ELSE without IF, BREAK outside a loop, an
// unclosed block at the end, more open entries than the translator's fix-up
// stack holds) are build errors. So a routine that assembles translates.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/RuntimeCode.h"

namespace tools {

// The kernel a routine is written for: indexes must lie below these counts.
struct WaveLimits {
    int variables = 256;
    int parameters = 256;
    int routines = 256;
    int pinRoles = 256;
    int pinGroups = 256;
};

// The codes the operands of the tests and the value and byte operations take.
using ::ArithOp;
using ::Cmp;
using ::LogicOp;

class WaveAssembler {
public:
    explicit WaveAssembler(std::string routineName, WaveLimits limits = {});

    // --- channels, delays, messages ---
    WaveAssembler& SetChannelParam(int p);                        // 1
    WaveAssembler& SetChannelCode(int channel, int code);         // 2
    WaveAssembler& SetChannelVoltage(int channel, int p);         // 3
    WaveAssembler& DelayParam(int p);                             // 4
    WaveAssembler& Delay(std::uint32_t microseconds);             // 5
    WaveAssembler& GetConfigValue(int kind, int index, int dst);  // 6
    WaveAssembler& GetConfigValueAtVar(int kind, int indexVar, int dst);  // 7
    WaveAssembler& SetConfigValue(int kind, int index, int src);          // 19
    WaveAssembler& SetConfigValueAtVar(int kind, int indexVar, int src);  // 20
    WaveAssembler& Message(int message, int level);                        // 17
    WaveAssembler& SetPendingMessage(int n);                               // 22
    WaveAssembler& Pause(int n);                                           // 87
    WaveAssembler& SetTimeout(int seconds);                                // 116
    WaveAssembler& SetTimeoutVar(int v);                                   // 117

    // --- variable data ---
    WaveAssembler& CopyBytes(int dst, int doff, int src, int soff, int n);               // 9
    WaveAssembler& CopyBytesDstOffsetVar(int dst, int doffVar, int src, int soff, int n);  // 10
    WaveAssembler& CopyBytesSrcOffsetVar(int dst, int doff, int src, int soffVar, int n);  // 11
    WaveAssembler& CopyBytesAllVar(int dst, int doffVar, int src, int soffVar, int nVar);  // 16
    WaveAssembler& CopyBits(int dst, int dbit, int src, int sbit, int n);                // 12
    WaveAssembler& CopyBitsDstVar(int dst, int dbitVar, int src, int sbit, int nVar);     // 13
    WaveAssembler& CopyBitsSrcVar(int dst, int dbit, int src, int sbitVar, int nVar);     // 14
    WaveAssembler& CopyBitsAllVar(int dst, int dbitVar, int src, int sbitVar, int nVar);  // 15
    WaveAssembler& ReverseBits(int v, int n);                                            // 18
    WaveAssembler& ByteLogic(LogicOp kind, int dst, int src, int n);                         // 62
    WaveAssembler& Arith(ArithOp kind, int dst, int src);                                // 63
    WaveAssembler& ByteLogicImm(LogicOp kind, int dst, std::uint32_t data, int n);           // 66
    WaveAssembler& ArithImm(ArithOp kind, int dst, std::uint32_t value);                 // 67
    WaveAssembler& Decrement(int v);                                                     // 68
    WaveAssembler& Increment(int v);                                                     // 80
    WaveAssembler& SetBytes(int dst, int offset, std::initializer_list<std::uint8_t> data);  // 81
    WaveAssembler& SetBytes(int dst, int offset, const std::vector<std::uint8_t>& data);
    WaveAssembler& SetBitsImm(int dst, int bit, std::uint32_t value, int n);  // 82
    WaveAssembler& SetParamBytes(int dst, int offset, int n, int p);          // 83
    WaveAssembler& FillBitsAtVar(int v, int bitVar, int value, int n);        // 106
    WaveAssembler& FillBits(int v, int bit, int value, int n);                // 107
    WaveAssembler& LogBytes(int v, int n, int start);                         // 100
    WaveAssembler& LogBytesAtVar(int v, int n, int startVar);                 // 101
    WaveAssembler& ReadBufferAtVar(int addressVar, int dst, int n);           // 96
    WaveAssembler& ReadBuffer(std::uint32_t address, int dst, int n);         // 97
    WaveAssembler& WriteBufferAtVar(int addressVar, int src, int n);          // 160
    WaveAssembler& WriteBuffer(std::uint32_t address, int src, int n);        // 161

    // --- programmer commands and replies ---
    WaveAssembler& SendCommand(int command);             // 104
    WaveAssembler& SendData(int byte);                   // 105
    WaveAssembler& SendDataFromVar(int v, int offset);     // 94
    WaveAssembler& SendCommandFromVar(int v, int offset);  // 95
    WaveAssembler& ReadByte(int v, int offset);          // 69
    WaveAssembler& ReadByteAtVar(int v, int offsetVar);  // 70
    WaveAssembler& ReadItem(int module, int v, int offset);          // 72
    WaveAssembler& ReadItemAtVar(int module, int v, int offsetVar);  // 73
    WaveAssembler& ReadSystemItem(int item, int v);                  // 74
    WaveAssembler& Command56(int byte);                              // 121

    // --- modules and masks ---
    WaveAssembler& SaveRestoreActiveMask(int mode);        // 60
    WaveAssembler& SetActiveMask(int type, int v);         // 61
    WaveAssembler& CheckOverCurrent();                     // 65
    WaveAssembler& ModuleCodeD6(int x);                    // 86
    WaveAssembler& ModuleIoLevel(int selector);            // 109
    WaveAssembler& ModuleControl(int selector, int code);  // 110
    WaveAssembler& ModuleControlAlt(int selector, int code);          // 111
    WaveAssembler& ModuleCommand64(int x, int b1, int b2);            // 113
    WaveAssembler& ModuleCommand64Var(int x, int b, int v, int offset);  // 114
    WaveAssembler& ModuleControlC7Lines(int x);                          // 118
    WaveAssembler& ModuleControlDFLines(int x);                          // 119
    WaveAssembler& ModuleSwitchLines(int x);                             // 120

    // --- pins ---
    WaveAssembler& SetPinDriver(int x, int role);                       // 21
    WaveAssembler& SetGroupDrivers(int x, int group);                   // 23
    WaveAssembler& SetGroupPinDriver(int x, int group, int k);          // 24
    WaveAssembler& ReadGroupPins(int x, int group, int dst);            // 71
    WaveAssembler& ConnectGroupDac(int group, int channel, int x);      // 84
    WaveAssembler& ConnectGroupDacParam(int group, int p, int x);       // 85
    WaveAssembler& SetPinChannel(int selector, int role, int p, int offset);  // 90
    WaveAssembler& SetGroupDriversBitsToFirstSet(int x, int group, int v);    // 91
    WaveAssembler& SetGroupDriversBits(int x, int group, int v);              // 92
    WaveAssembler& SetGroupDriversImm(int x, int group, std::uint32_t bits);  // 93
    WaveAssembler& SendPinCode(int role);                                     // 102
    WaveAssembler& SendPinDac(int role, int p);                               // 103
    WaveAssembler& GroundPins(int x);                                         // 108
    WaveAssembler& ConnectPinDac(int role, int channel, int x);               // 112
    WaveAssembler& ConnectPinDacParam(int role, int p, int x);                // 115
    WaveAssembler& ConnectGroupPinDac(int group, int k, int channel, int x);  // 130
    WaveAssembler& ConnectGroupPinDacParam(int group, int k, int p, int x);   // 131

    // --- routines, downloads, ramps ---
    WaveAssembler& RunFunction(int routine);            // 64
    WaveAssembler& DownloadFpga(int routine, int mode);  // 88
    WaveAssembler& OperationMark(int mode);              // 89
    WaveAssembler& Ramp(int p1, int p2, int p3);         // 150
    WaveAssembler& RampRestUp(int p1, int p2);           // 151
    WaveAssembler& RampRestDown(int p1, int p2);         // 152

    // --- control structures ---
    WaveAssembler& If(int a, Cmp cmp, int b);                  // 40
    WaveAssembler& IfImm(int a, Cmp cmp, std::uint32_t b);     // 41
    WaveAssembler& Else();                                     // 42
    WaveAssembler& EndIf();                                    // 43
    WaveAssembler& While(int a, Cmp cmp, int b);               // 44
    WaveAssembler& WhileImm(int a, Cmp cmp, std::uint32_t b);  // 45
    WaveAssembler& EndWhile();                                 // 46
    WaveAssembler& Repeat();                                   // 47
    WaveAssembler& Until(int a, Cmp cmp, int b);               // 48
    WaveAssembler& UntilImm(int a, Cmp cmp, std::uint32_t b);  // 49
    WaveAssembler& Break();                                    // 50
    WaveAssembler& Continue();                                 // 51
    WaveAssembler& Return();                                   // 52

    // The wave bytes; every structure must be closed.
    std::vector<std::uint8_t> Bytes() const;

private:
    enum class Block { If, Else, While, Repeat };
    struct Open {
        Block kind;
        int pendingJumps = 0;  // BREAK and CONTINUE waiting for this loop
    };

    [[noreturn]] void Fail(const std::string& what) const;
    std::uint8_t Byte(int value, const char* what) const;
    std::uint8_t Index(int value, int limit, const char* what) const;
    std::uint8_t Var(int v) const { return Index(v, limits_.variables, "variable"); }
    std::uint8_t Param(int p) const { return Index(p, limits_.parameters, "parameter"); }
    std::uint8_t Role(int r) const { return Index(r, limits_.pinRoles, "pin role"); }
    std::uint8_t Group(int g) const { return Index(g, limits_.pinGroups, "pin group"); }
    std::uint8_t Compare(Cmp cmp) const;
    // Each command is checked against the operand table when the next one
    // starts and when the bytes are taken.
    void CheckLastCommand() const;
    void Emit(WaveCommand command, std::initializer_list<std::uint8_t> operands, int extraWords = 0);
    void Put32(std::uint32_t value);
    int FixupEntries() const;
    void PushBlock(Block kind);
    void CloseIfPart(const char* command);
    void PendingJump(const char* command);

    std::string name_;
    WaveLimits limits_;
    std::vector<std::uint8_t> bytes_;
    std::size_t lastCommandAt_ = SIZE_MAX;  // none yet
    std::vector<Open> open_;
    long words_ = 0;  // an upper bound of the runtime words the translation emits
};

}  // namespace tools
