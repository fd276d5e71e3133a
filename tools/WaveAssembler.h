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
    WaveAssembler& SetChannelParam(int p);
    WaveAssembler& SetChannelCode(int channel, int code);
    WaveAssembler& SetChannelVoltage(int channel, int p);
    WaveAssembler& DelayParam(int p);
    WaveAssembler& Delay(std::uint32_t microseconds);
    WaveAssembler& GetConfigValue(int kind, int index, int dst);
    WaveAssembler& GetConfigValueAtVar(int kind, int indexVar, int dst);
    WaveAssembler& SetConfigValue(int kind, int index, int src);
    WaveAssembler& SetConfigValueAtVar(int kind, int indexVar, int src);
    WaveAssembler& Message(int message, int level);
    WaveAssembler& SetPendingMessage(int n);
    WaveAssembler& Pause(int n);
    WaveAssembler& SetTimeout(int seconds);
    WaveAssembler& SetTimeoutVar(int v);

    // --- variable data ---
    WaveAssembler& CopyBytes(int dst, int doff, int src, int soff, int n);
    WaveAssembler& CopyBytesDstOffsetVar(int dst, int doffVar, int src, int soff, int n);
    WaveAssembler& CopyBytesSrcOffsetVar(int dst, int doff, int src, int soffVar, int n);
    WaveAssembler& CopyBytesAllVar(int dst, int doffVar, int src, int soffVar, int nVar);
    WaveAssembler& CopyBits(int dst, int dbit, int src, int sbit, int n);
    WaveAssembler& CopyBitsDstVar(int dst, int dbitVar, int src, int sbit, int nVar);
    WaveAssembler& CopyBitsSrcVar(int dst, int dbit, int src, int sbitVar, int nVar);
    WaveAssembler& CopyBitsAllVar(int dst, int dbitVar, int src, int sbitVar, int nVar);
    WaveAssembler& ReverseBits(int v, int n);
    WaveAssembler& ByteLogic(LogicOp kind, int dst, int src, int n);
    WaveAssembler& Arith(ArithOp kind, int dst, int src);
    WaveAssembler& ByteLogicImm(LogicOp kind, int dst, std::uint32_t data, int n);
    WaveAssembler& ArithImm(ArithOp kind, int dst, std::uint32_t value);
    WaveAssembler& Decrement(int v);
    WaveAssembler& Increment(int v);
    WaveAssembler& SetBytes(int dst, int offset, std::initializer_list<std::uint8_t> data);
    WaveAssembler& SetBytes(int dst, int offset, const std::vector<std::uint8_t>& data);
    WaveAssembler& SetBitsImm(int dst, int bit, std::uint32_t value, int n);
    WaveAssembler& SetParamBytes(int dst, int offset, int n, int p);
    WaveAssembler& FillBitsAtVar(int v, int bitVar, int value, int n);
    WaveAssembler& FillBits(int v, int bit, int value, int n);
    WaveAssembler& LogBytes(int v, int n, int start);
    WaveAssembler& LogBytesAtVar(int v, int n, int startVar);
    WaveAssembler& ReadBufferAtVar(int addressVar, int dst, int n);
    WaveAssembler& ReadBuffer(std::uint32_t address, int dst, int n);
    WaveAssembler& WriteBufferAtVar(int addressVar, int src, int n);
    WaveAssembler& WriteBuffer(std::uint32_t address, int src, int n);

    // --- programmer commands and replies ---
    WaveAssembler& SendCommand(int command);
    WaveAssembler& SendData(int byte);
    WaveAssembler& SendDataFromVar(int v, int offset);
    WaveAssembler& SendCommandFromVar(int v, int offset);
    WaveAssembler& ReadByte(int v, int offset);
    WaveAssembler& ReadByteAtVar(int v, int offsetVar);
    WaveAssembler& ReadItem(int module, int v, int offset);
    WaveAssembler& ReadItemAtVar(int module, int v, int offsetVar);
    WaveAssembler& ReadSystemItem(int item, int v);
    WaveAssembler& Command56(int byte);

    // --- modules and masks ---
    WaveAssembler& SaveRestoreActiveMask(int mode);
    WaveAssembler& SetActiveMask(int type, int v);
    WaveAssembler& CheckOverCurrent();
    WaveAssembler& ModuleCodeD6(int x);
    WaveAssembler& ModuleIoLevel(int selector);
    WaveAssembler& ModuleControl(int selector, int code);
    WaveAssembler& ModuleControlAlt(int selector, int code);
    WaveAssembler& ModuleCommand64(int x, int b1, int b2);
    WaveAssembler& ModuleCommand64Var(int x, int b, int v, int offset);
    WaveAssembler& ModuleControlC7Lines(int x);
    WaveAssembler& ModuleControlDFLines(int x);
    WaveAssembler& ModuleSwitchLines(int x);

    // --- pins ---
    WaveAssembler& SetPinDriver(int x, int role);
    WaveAssembler& SetGroupDrivers(int x, int group);
    WaveAssembler& SetGroupPinDriver(int x, int group, int k);
    WaveAssembler& ReadGroupPins(int x, int group, int dst);
    WaveAssembler& ConnectGroupDac(int group, int channel, int x);
    WaveAssembler& ConnectGroupDacParam(int group, int p, int x);
    WaveAssembler& SetPinChannel(int selector, int role, int p, int offset);
    WaveAssembler& SetGroupDriversBitsToFirstSet(int x, int group, int v);
    WaveAssembler& SetGroupDriversBits(int x, int group, int v);
    WaveAssembler& SetGroupDriversImm(int x, int group, std::uint32_t bits);
    WaveAssembler& SendPinCode(int role);
    WaveAssembler& SendPinDac(int role, int p);
    WaveAssembler& GroundPins(int x);
    WaveAssembler& ConnectPinDac(int role, int channel, int x);
    WaveAssembler& ConnectPinDacParam(int role, int p, int x);
    WaveAssembler& ConnectGroupPinDac(int group, int k, int channel, int x);
    WaveAssembler& ConnectGroupPinDacParam(int group, int k, int p, int x);

    // --- routines, downloads, ramps ---
    WaveAssembler& RunFunction(int routine);
    WaveAssembler& DownloadFpga(int routine, int mode);
    WaveAssembler& OperationMark(int mode);
    WaveAssembler& Ramp(int p1, int p2, int p3);
    WaveAssembler& RampRestUp(int p1, int p2);
    WaveAssembler& RampRestDown(int p1, int p2);

    // --- control structures ---
    WaveAssembler& If(int a, Cmp cmp, int b);
    WaveAssembler& IfImm(int a, Cmp cmp, std::uint32_t b);
    WaveAssembler& Else();
    WaveAssembler& EndIf();
    WaveAssembler& While(int a, Cmp cmp, int b);
    WaveAssembler& WhileImm(int a, Cmp cmp, std::uint32_t b);
    WaveAssembler& EndWhile();
    WaveAssembler& Repeat();
    WaveAssembler& Until(int a, Cmp cmp, int b);
    WaveAssembler& UntilImm(int a, Cmp cmp, std::uint32_t b);
    WaveAssembler& Break();
    WaveAssembler& Continue();
    WaveAssembler& Return();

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
