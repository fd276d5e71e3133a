#pragma once
// The machine that runs one block of runtime code, shared by the
// interpreter's two files: Interpreter.cpp steps through the block (operand
// readers, checks, jumps, the work budget and the routine's time limit),
// InterpreterOpcodes.cpp carries out one instruction, family by family.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "foundation/FamilyRecords.h"
#include "platform/ByteOrder.h"
#include "runtime/Edition.h"
#include "runtime/Kernel.h"

namespace interpreter {

// The USB edition batches the link's single bytes while a block runs.
inline bool BatchingEdition() {
    return CurrentEdition == Edition::Usb;
}

// The low byte of a word: a byte operand.
inline std::uint8_t Low(std::uint16_t w) {
    return static_cast<std::uint8_t>(w & 0xFF);
}

// One run of one block.
class Machine {
public:
    explicit Machine(std::span<const std::uint8_t> block) : bytes_(block) {}
    int Run();

private:
    std::uint16_t Word(int i) const { return platform::GetLe16(bytes_.data() + 2 * static_cast<std::size_t>(i)); }
    bool Fault(const char* reason);
    // Carries out the opcode at opAt_ through the one family that knows it.
    bool Execute();

    // The opcode families: each carries out an opcode of its own (the
    // outcome: false stops the block) and leaves any other alone (nullopt).
    std::optional<bool> RoutineFlow();
    std::optional<bool> Timing();
    std::optional<bool> VariableBytes();
    std::optional<bool> VariableBits();
    std::optional<bool> VariableArithmetic();
    std::optional<bool> StoredValues();
    std::optional<bool> LinkCommands();
    std::optional<bool> OperationBodies();

    // Operand readers: each checks that the operand lies inside the block
    // and, for an index, inside its table.
    bool Take(std::uint16_t& w);
    bool TakeByte(int& b);
    bool TakeSigned(int& s);
    bool Take32(std::uint32_t& v);
    bool TakeVar(RuntimeVariable*& v);
    bool TakeVar32(RuntimeVariable*& v);  // a variable index as a 32-bit operand
    bool TakeVarByLowByte(RuntimeVariable*& v, int& index);
    bool TakeByteOfVar(int& b);  // operand names a variable; its byte 0
    bool TakeParam(ParameterObject*& p);
    bool TakeWords(int count, int& first);  // count words of data; first = their start

    bool CheckBytes(int offset, int count);
    bool CheckBits(int bit, int count);
    bool JumpTo(int wordAt, int offset);  // a skip or jump word and its distance
    bool CountWork(bool loop);
    void SetTimeLimit(std::int16_t seconds);

    bool CopyBytes(RuntimeVariable& d, int o1, const RuntimeVariable& s, int o2, int n);
    bool CopyBitField(RuntimeVariable& d, int b1, const RuntimeVariable& s, int b2, int n);
    bool SetBits(RuntimeVariable& v, int bit, int count, bool on);
    bool Configuration(bool write, bool indexFromVar);
    bool BufferAccess(bool write, bool immediateAddress);
    bool Compare(bool immediate);
    bool ModuleCommand(int op);
    bool ReadReplies();
    bool GatherReplyBits();
    bool DelayCommand(bool immediate);

    std::span<const std::uint8_t> bytes_;
    int n_ = 0;     // words of instructions
    int p_ = 1;     // next word
    int q_ = 1;     // result register
    int op_ = 0;    // opcode being run
    int opAt_ = 0;  // its word
    bool ended_ = false;
    // The routine's own time limit: the link time-out it was started with,
    // or the one it set itself. Exchanges inside it may restart the link
    // time-out for their own steps; that does not lengthen the routine.
    std::uint32_t limitStart_ = 0;
    std::uint32_t limitMs_ = 0;
};

}  // namespace interpreter
