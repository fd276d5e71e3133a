/*
 * Carries out single instructions of the runtime code. Execute offers the current opcode to one
 * family after another; the family that knows it reads its operands through the Machine's checked
 * readers, acts on variables, configuration, buffer or programmer, and returns whether the block
 * may go on. Two outcomes are kept apart: a false return means a fault or a break and stops the
 * block, while a failed programmer exchange only sets the result register q_ to 0, which Run sees
 * after the instruction. Operands have to be read in the order the code stores them, since each
 * read moves the position on.
 */
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "foundation/CoreServices.h"
#include "foundation/FamilyRecords.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/ProgrammerCommands.h"
#include "runtime/Interpreter.h"
#include "runtime/InterpreterMachine.h"
#include "runtime/Kernel.h"
#include "runtime/ResidentCode.h"
#include "runtime/RuntimeCode.h"
#include "runtime/RuntimeTexts.h"

namespace {

constexpr int ValueBits = 32;  // a 32-bit value: opcodes 23 and 173

CDrvBase& Link() {
    return RuntimeLink();
}

// A module byte whose low nibble is this names the current module.
constexpr std::uint8_t CurrentModuleNibble = 9;

// Fills in the current module for the placeholder nibble and passes any other byte through: with
// module 3 current, 0xA9 becomes 0xA3, while 0xA2 stays 0xA2.
std::uint8_t CurrentModuleAddress(std::uint8_t m) {
    if ((m & 0x0F) == CurrentModuleNibble)
        return static_cast<std::uint8_t>((m & 0xF0) | (SystemSettings.CurrentModule & 0x0F));
    return m;
}

struct ModuleList {
    std::array<std::uint8_t, 8> address{};
    int count = 0;
};

ModuleList ListActiveModules(std::uint8_t selector) {
    ModuleList list;
    // The call fills the shared RuntimeData.ModuleAddressList, which the loop below then copies
    // whole; only the first count entries belong to this selector, and the others have no meaning
    // here.
    list.count = BuildModuleList(selector, SystemSettings.ActiveModuleMask);
    for (std::size_t i = 0; i < list.address.size(); ++i) list.address[i] = RuntimeData.ModuleAddressList[i];
    return list;
}

// Arithmetic on the signed 32-bit values, wrapping like the machine does.
std::uint32_t Arithmetic(int kind, std::uint32_t d, std::uint32_t s) {
    const auto sd = static_cast<std::int32_t>(d);
    const auto ss = static_cast<std::int32_t>(s);
    // An unknown kind returns the destination unchanged, so the instruction has no effect and
    // raises no fault.
    if (kind < 0 || kind > static_cast<int>(ArithOp::Modulo)) return d;
    switch (static_cast<ArithOp>(kind)) {
        case ArithOp::Add:
            return d + s;
        case ArithOp::Subtract:
            return d - s;
        case ArithOp::Multiply:
            return d * s;
        case ArithOp::Divide:  // the caller has ruled out s = 0; INT_MIN / -1 wraps
            // The 64-bit step holds 2147483648, which a 32-bit signed division could not; the
            // quotient is cut toward zero, so -7 / 2 gives -3.
            return static_cast<std::uint32_t>(static_cast<std::int64_t>(sd) / ss);
        case ArithOp::Modulo:
            return static_cast<std::uint32_t>(static_cast<std::int64_t>(sd) % ss);
    }
    return d;
}

// Any kind but the three logic ones copies the source.
std::uint8_t Combine(int kind, std::uint8_t d, std::uint8_t s) {
    if (kind == static_cast<int>(LogicOp::And)) return static_cast<std::uint8_t>(d & s);
    if (kind == static_cast<int>(LogicOp::Or)) return static_cast<std::uint8_t>(d | s);
    if (kind == static_cast<int>(LogicOp::Xor)) return static_cast<std::uint8_t>(d ^ s);
    return s;
}

}  // namespace

namespace interpreter {

bool Machine::CopyBytes(RuntimeVariable& d, int o1, const RuntimeVariable& s, int o2, int n) {
    if (!CheckBytes(o1, n) || !CheckBytes(o2, n)) return false;
    // The bytes pass through a temporary because source and destination may be one variable with
    // overlapping ranges: copying three bytes of 1 2 3 4 from offset 0 to offset 1 gives 1 1 2 3,
    // where a direct loop would give 1 1 1 1.
    std::array<std::uint8_t, RuntimeVariableSize> temp{};
    for (int k = 0; k < n; ++k) temp[static_cast<std::size_t>(k)] = s.Bytes[static_cast<std::size_t>(o2 + k)];
    for (int k = 0; k < n; ++k) d.Bytes[static_cast<std::size_t>(o1 + k)] = temp[static_cast<std::size_t>(k)];
    return true;
}

bool Machine::CopyBitField(RuntimeVariable& d, int b1, const RuntimeVariable& s, int b2, int n) {
    // Only the source range is checked. The destination bit is taken modulo the variable's size,
    // so a field that runs past the last bit goes on at bit 0.
    if (!CheckBits(b2, n)) return false;
    const RuntimeVariable source = s;  // d may be s
    for (int k = 0; k < n; ++k) d.SetBit((b1 + k) % RuntimeVariableBits, source.Bit(b2 + k));
    return true;
}

bool Machine::SetBits(RuntimeVariable& v, int bit, int count, bool on) {
    if (!CheckBits(bit, count)) return false;
    for (int k = 0; k < count; ++k) v.SetBit(bit + k, on);
    return true;
}

// 18, 19 read and 73, 74 write a configuration value.
bool Machine::Configuration(bool write, bool indexFromVar) {
    std::uint16_t kind = 0;
    int index = 0;
    RuntimeVariable* v = nullptr;
    if (!Take(kind)) return false;
    if (indexFromVar) {
        if (!TakeByteOfVar(index)) return false;
    } else {
        std::uint16_t w = 0;
        if (!Take(w)) return false;
        index = w;
    }
    if (!TakeVar(v)) return false;
    TOptionBlock* block = RuntimeData.ConfigBlock.get();
    // Without a configuration block, or with a kind above OptionKindNumber, the instruction does
    // nothing and a read leaves the variable as it was. The operands have been taken by then, so
    // the next instruction starts at the right word.
    if (!block || kind > OptionKindNumber) return true;
    if (index >= static_cast<int>(OptionSlotCount)) return Fault("configuration index outside the block");
    if (write) {
        SetOptionValue(*block, kind, static_cast<unsigned>(index), static_cast<std::int32_t>(v->Value()));
    } else {
        std::int32_t value = 0;
        GetOptionValue(*block, kind, static_cast<unsigned>(index), &value);
        v->SetValue(static_cast<std::uint32_t>(value));
    }
    return true;
}

// 63, 64 read and 75, 76 write runtime buffer bytes.
bool Machine::BufferAccess(bool write, bool immediateAddress) {
    std::uint32_t address = 0;
    RuntimeVariable* v = nullptr;
    int count = 0;
    if (immediateAddress) {
        if (!Take32(address)) return false;
    } else {
        RuntimeVariable* a = nullptr;
        if (!TakeVar(a)) return false;
        address = a->Value();
    }
    if (!TakeVar(v) || !TakeSigned(count)) return false;
    // The count is signed in the code, so a negative one is caught here before the cast to size_t
    // would make it huge. The test comes before the buffer is looked at, so a bad count is a fault
    // with or without a buffer.
    if (count < 0 || count > static_cast<int>(RuntimeVariableSize)) return Fault("bytes beyond the variable");
    TBuffer* buffer = RuntimeData.RuntimeBuffer;
    if (!buffer) return true;
    // The code's addresses count units of BytesPerAddress: with 2 bytes each, address 0x100 starts
    // at byte 0x200.
    const BufferAddress at = static_cast<BufferAddress>(address) * RuntimeData.BytesPerAddress;
    if (write)
        buffer->Write(v->Bytes.data(), at, static_cast<std::size_t>(count));
    else
        buffer->Read(v->Bytes.data(), at, static_cast<std::size_t>(count));
    return true;
}

// 81 against a variable, 82 against an immediate.
bool Machine::Compare(bool immediate) {
    RuntimeVariable* a = nullptr;
    int code = 0;
    std::uint32_t b = 0;
    int skip = 0;
    if (!TakeVar32(a) || !TakeByte(code)) return false;
    if (immediate) {
        if (!Take32(b)) return false;
    } else {
        RuntimeVariable* bv = nullptr;
        if (!TakeVar32(bv)) return false;
        b = bv->Value();
    }
    // Remembered before the word is read, because the distance counts from the skip word itself
    // and not from the word after it.
    const int skipAt = p_;
    if (!TakeSigned(skip)) return false;
    // CompareValues would answer 0 here and the code would quietly take the jump; the fault
    // reports it instead.
    if (code == 8 && b == 0) return Fault("remainder by 0");
    // A test that holds falls through to the next instruction; one that fails jumps. With the skip
    // word at 9 and a distance of 4, the block goes on at word 13.
    if (CompareValues(a->Value(), code, b)) return true;
    return JumpTo(skipAt, skip);
}

bool Machine::DelayCommand(bool immediate) {
    std::uint32_t v = 0;
    if (immediate) {
        if (!Take32(v)) return false;
    } else {
        ParameterObject* p = nullptr;
        if (!TakeParam(p)) return false;
        v = static_cast<std::uint32_t>(ComputeParameterValue(*p));
    }
    // A value below 256 fits the one data byte of the short command. Larger values are sent in
    // hundreds, rounded down, low byte first: 50000 becomes 500, or 0x01F4, and goes out as 0xF4
    // and 0x01.
    if (v < 256) {
        q_ = Link().SendCommand1(CmdShortDelay, static_cast<int>(v));
    } else {
        const auto w = static_cast<std::uint16_t>(v / 100);
        q_ = Link().SendCommand2(CmdLongDelay, w & 0xFF, w >> 8);
    }
    return true;
}

// 141 to 147: one command per module address of the selector.
bool Machine::ModuleCommand(int op) {
    int cmd = 0, selector = 0, b1 = 0, b2 = 0;
    int count = 0, first = 0;
    RuntimeVariable* v = nullptr;
    std::uint16_t w = 0;
    // All operands are taken before the first command goes out, so a truncated instruction sends
    // nothing at all.
    if (!TakeByte(cmd) || !TakeByte(selector)) return false;
    switch (op) {
        case OpModuleCommand2:
            if (!TakeByte(b1)) return false;
            break;
        case OpModuleCommand3:
            if (!TakeByte(b1) || !TakeByte(b2)) return false;
            break;
        case OpModuleCommand3Var:
            if (!TakeByte(b1) || !TakeVar(v) || !Take(w)) return false;
            if (w >= RuntimeVariableSize) return Fault("bytes beyond the variable");
            b2 = v->Bytes[w];
            break;
        case OpModuleCommand2Each:
            if (!TakeSigned(count) || !TakeWords(count, first)) return false;
            break;
        case OpModuleBits:
        case OpModuleBitsToFirstSet:
            if (!TakeVar(v) || !TakeSigned(count) || !TakeWords(count, first)) return false;
            break;
        default:
            break;
    }
    const ModuleList list = ListActiveModules(static_cast<std::uint8_t>(selector));
    auto each = [&](auto&& send) {
        for (int i = 0; i < list.count; ++i) {
            // The loop demands a result of exactly 1, so it stops at the first failed module, and
            // sends nothing if q_ already holds another value on entry.
            if (q_ != 1) return;
            q_ = send(list.address[static_cast<std::size_t>(i)]);
        }
    };
    switch (op) {
        case OpModuleCommand1:
            each([&](int a) { return Link().SendCommand1(cmd, a); });
            break;
        case OpModuleCommand2:
            each([&](int a) { return Link().SendCommand2(cmd, a, b1); });
            break;
        case OpModuleCommand3:
        case OpModuleCommand3Var:
            each([&](int a) { return Link().SendCommand3(cmd, a, b1, b2); });
            break;
        case OpModuleCommand2Each:
            // One module receives all its data bytes before the next module's turn. The bytes sit
            // in the low halves of the data words.
            for (int i = 0; i < list.count && q_ == 1; ++i)
                for (int j = 0; j < count && q_ == 1; ++j)
                    q_ = Link().SendCommand2(cmd, list.address[static_cast<std::size_t>(i)], Low(Word(first + j)));
            break;
        case OpModuleBits:
        case OpModuleBitsToFirstSet: {
            // The value is sent bit by bit, lowest first, each bit merged into the low end of its
            // data byte, and every listed module gets one bit before the next follows. With the
            // value 5 and three data words of 0x10 the bytes are 0x11, 0x10, 0x11.
            std::uint32_t x = v->Value();
            for (int j = 0; j < count && q_ == 1; ++j) {
                const std::uint32_t bit = x & 1u;
                const int data = Low(Word(first + j)) | static_cast<int>(bit);
                each([&](int a) { return Link().SendCommand2(cmd, a, data); });
                x >>= 1;
                // This form ends after it has sent the first set bit: the value 4 with eight data
                // words sends two clear bits and one set bit, and leaves five words unused.
                if (op == OpModuleBitsToFirstSet && bit) break;
            }
            break;
        }
        default:
            break;
    }
    return true;
}

// 131: read module items into the reply area.
bool Machine::ReadReplies() {
    int m = 0, count = 0, first = 0;
    if (!TakeByte(m) || !TakeByte(count) || !TakeWords(count, first)) return false;
    const std::uint8_t module = CurrentModuleAddress(static_cast<std::uint8_t>(m));
    for (int j = 0; j < count; ++j) {
        const std::uint8_t item = Low(Word(first + j));
        // After a failed exchange q_ stays 0 and the remaining items are passed over without a
        // command.
        if (q_ != 0) q_ = Link().SendCommand2(CmdReadModuleStatus, module, item);
        // The reply goes to the slot given by the item number, not by its place in the list, so
        // GatherReplyBits has to ask for it by that number. The remainder keeps the slot inside
        // the reply area.
        if (q_ != 0) q_ = Link().ReadByte(RuntimeData.ReplyByte(item % ReplyAreaSize));
    }
    return true;
}

// 173: gather reply bits into a value, the first pair giving the highest bit.
bool Machine::GatherReplyBits() {
    int count = 0;
    if (!TakeByte(count)) return false;
    if (count > ValueBits) return Fault("more bits than a value holds");
    std::uint32_t value = 0;
    for (int j = 0; j < count; ++j) {
        int index = 0, mask = 0;
        if (!TakeByte(index) || !TakeByte(mask)) return false;
        const std::uint8_t* reply = RuntimeData.ReplyByte(static_cast<std::size_t>(index));
        if (!reply) return Fault("reply byte outside the reply area");
        // With three pairs the bits land at 2, 1 and 0: replies of set, clear, set give 5. A mask
        // with several bits counts as set when any of them is.
        if (*reply & mask) value |= 1u << (count - 1 - j);
    }
    // The destination follows the pairs in the code and is written last, so a fault in any pair
    // leaves it unchanged.
    RuntimeVariable* d = nullptr;
    if (!TakeVar(d)) return false;
    d->SetValue(value);
    return true;
}

// Each opcode belongs to exactly one family; Run lets through only opcodes
// with an operand count, and every one of those has its family.
bool Machine::Execute() {
    using Family = std::optional<bool> (Machine::*)();
    static constexpr Family Families[] = {
        &Machine::RoutineFlow,        &Machine::Timing,       &Machine::VariableBytes, &Machine::VariableBits,
        &Machine::VariableArithmetic, &Machine::StoredValues, &Machine::LinkCommands,  &Machine::OperationBodies,
    };
    for (const Family family : Families) {
        // The condition asks whether the family knew the opcode, not how it went: an optional that
        // holds false still counts as handled and ends the search.
        if (const std::optional<bool> done = (this->*family)()) return *done;
    }
    return Fault("command not handled");
}

// Routine calls, returns, tests and jumps, pauses and messages.
std::optional<bool> Machine::RoutineFlow() {
    int a = 0;
    std::uint16_t w = 0;
    switch (op_) {
        case OpRunFunction: {
            int routine = 0;
            if (!TakeSigned(routine)) return false;
            // A call is charged to the work budget but skips the clock and the break poll. The
            // charge bounds code that fans out into ever more calls without a backward jump.
            if (!CountWork(false)) return false;
            // The called routine's result becomes this block's own, so a routine that ends with 0
            // stops its caller too.
            q_ = RunFunction(static_cast<std::int16_t>(routine));
            return true;
        }
        case OpCheckOverCurrent:
            q_ = CheckOverCurrent(MsgWarning);
            if (q_ != 0) UpdateModuleFlags();
            return true;
        case OpReturn:
            ended_ = true;
            return true;
        case OpTest:
            return Compare(false);
        case OpTestImm:
            return Compare(true);
        case OpJump: {
            const int at = p_;
            if (!TakeSigned(a)) return false;
            return JumpTo(at, a);
        }
        case OpPause:
            if (!Take(w)) return false;
            // Bytes held back by batching are sent before the box appears, so the programmer has
            // them all while the box is shown.
            if (BatchingEdition()) q_ = Link().FlushQueue();
            ShowInfoBox("Pause %d", static_cast<int>(w));
            return true;
        case OpMessage:
            if (!Take(w) || !TakeSigned(a)) return false;
            if (w >= RuntimeMessageCount) return Fault("message index outside the table");
            // The text goes in as an argument and not as the format, so a percent sign in it is
            // printed as it is.
            PrintMessage(static_cast<MessageLevel>(a), "%s", RuntimeMessageTexts[w]);
            return true;
        case OpSetPendingMessage:
            if (!TakeSigned(a)) return false;
            // Only stored here: LogPendingMessage checks the index and logs the text when the
            // operation ends.
            SystemSettings.PendingMessage = static_cast<std::int16_t>(a);
            return true;
        default:
            return std::nullopt;
    }
}

// Delays and the routine's own time limit.
std::optional<bool> Machine::Timing() {
    RuntimeVariable* d = nullptr;
    int a = 0;
    switch (op_) {
        case OpDelayParam:
            return DelayCommand(false);
        case OpDelay:
            return DelayCommand(true);
        case OpSetTimeout:
            if (!TakeSigned(a)) return false;
            // SetTimeLimit restarts the link time-out and takes it over as the routine's own
            // limit, so the time counts from here and not from the start of the routine.
            SetTimeLimit(static_cast<std::int16_t>(a));
            return true;
        case OpSetTimeoutVar:
            if (!TakeVar(d)) return false;
            SetTimeLimit(static_cast<std::int16_t>(d->Value() & 0xFFFF));
            return true;
        default:
            return std::nullopt;
    }
}

// Bytes of variables: set from the code or a parameter, copied between variables.
std::optional<bool> Machine::VariableBytes() {
    RuntimeVariable* d = nullptr;
    RuntimeVariable* s = nullptr;
    ParameterObject* p1 = nullptr;
    int a = 0, b = 0, c = 0;
    switch (op_) {
        case OpSetBytes: {
            int first = 0;
            // Two bytes share a word, and an odd count takes one word more: 3 bytes need (3 + 1) /
            // 2 = 2 words. The low half comes first, so 0x2211 and 0x0033 give 0x11, 0x22, 0x33.
            if (!TakeVar(d) || !TakeByte(a) || !TakeByte(b) || !TakeWords((b + 1) / 2, first)) return false;
            if (!CheckBytes(a, b)) return false;
            for (int k = 0; k < b; ++k)
                d->Bytes[static_cast<std::size_t>(a + k)] =
                    static_cast<std::uint8_t>(Word(first + k / 2) >> (8 * (k % 2)));
            return true;
        }
        case OpSetParamBytes: {
            if (!TakeVar(d) || !TakeByte(a) || !TakeByte(b) || !TakeParam(p1)) return false;
            // The value has no fifth byte to give; with this limit the shift below reaches 24 at
            // most.
            if (b > 4) return Fault("more bytes than a value holds");
            if (!CheckBytes(a, b)) return false;
            const auto value = static_cast<std::uint32_t>(ComputeParameterValue(*p1));
            for (int k = 0; k < b; ++k)
                d->Bytes[static_cast<std::size_t>(a + k)] = static_cast<std::uint8_t>(value >> (8 * k));
            return true;
        }
        case OpCopyBytesDstOffsetVar:
            // The variable operand gives the offset through its byte 0, so it ranges from 0 to 255
            // and CopyBytes still has to check it. The order of the reads follows the code:
            // destination, its offset, source, its offset, count.
            if (!TakeVar(d) || !TakeByteOfVar(a) || !TakeVar(s) || !TakeByte(b) || !TakeByte(c)) return false;
            return CopyBytes(*d, a, *s, b, c);
        case OpCopyBytesSrcOffsetVar:
            if (!TakeVar(d) || !TakeByte(a) || !TakeVar(s) || !TakeByteOfVar(b) || !TakeByte(c)) return false;
            return CopyBytes(*d, a, *s, b, c);
        case OpCopyBytesAllVar:
            if (!TakeVar(d) || !TakeByteOfVar(a) || !TakeVar(s) || !TakeByteOfVar(b) || !TakeByteOfVar(c)) return false;
            return CopyBytes(*d, a, *s, b, c);
        case OpCopyBytes:
            if (!TakeVar(d) || !TakeByte(a) || !TakeVar(s) || !TakeByte(b) || !TakeByte(c)) return false;
            return CopyBytes(*d, a, *s, b, c);
        default:
            return std::nullopt;
    }
}

// Bits of variables: set, copied, reversed and filled.
std::optional<bool> Machine::VariableBits() {
    RuntimeVariable* d = nullptr;
    RuntimeVariable* s = nullptr;
    int a = 0, b = 0, c = 0;
    std::uint16_t w = 0;
    std::uint32_t imm = 0;
    switch (op_) {
        case OpSetBitsImm:
            // The 32-bit value stands before the count in the code. Its bit 0 goes to bit a: the
            // value 5 over four bits sets bits a and a + 2 and clears the two others.
            if (!TakeVar(d) || !TakeByte(a) || !Take32(imm) || !TakeByte(b)) return false;
            if (b > ValueBits) return Fault("more bits than a value holds");
            if (!CheckBits(a, b)) return false;
            for (int k = 0; k < b; ++k) d->SetBit(a + k, (imm >> k) & 1u);
            return true;
        case OpCopyBit:
            if (!TakeVar(d) || !TakeByte(a) || !TakeVar(s) || !TakeByte(b)) return false;
            d->SetBit(a, s->Bit(b));
            return true;
        case OpCopyBitField:
            if (!TakeVar(d) || !TakeByte(a) || !TakeVar(s) || !TakeByte(b) || !Take(w)) return false;
            return CopyBitField(*d, a, *s, b, w);
        case OpCopyBitFieldDstVar:
            if (!TakeVar(d) || !TakeByteOfVar(a) || !TakeVar(s) || !TakeByte(b) || !TakeByteOfVar(c)) return false;
            return CopyBitField(*d, a, *s, b, c);
        case OpCopyBitFieldSrcVar:
            if (!TakeVar(d) || !TakeByte(a) || !TakeVar(s) || !TakeByteOfVar(b) || !TakeByteOfVar(c)) return false;
            return CopyBitField(*d, a, *s, b, c);
        case OpCopyBitFieldAllVar:
            if (!TakeVar(d) || !TakeByteOfVar(a) || !TakeVar(s) || !TakeByteOfVar(b) || !TakeByteOfVar(c)) return false;
            return CopyBitField(*d, a, *s, b, c);
        case OpReverseBits: {
            if (!TakeVar(d) || !TakeByte(b)) return false;
            // Bits from b up keep their value.
            const RuntimeVariable source = *d;
            // The copy is needed because the loop writes bits it has yet to read. With b = 4 the
            // bits 0011 become 1100.
            for (int k = 0; k < b; ++k) d->SetBit(b - 1 - k, source.Bit(k));
            return true;
        }
        case OpFillBitsAtVar:
            if (!TakeVar(d) || !TakeByteOfVar(a) || !TakeByte(b) || !TakeByte(c)) return false;
            // Bit 0 of b is the fill value and c is the count, so a b of 2 clears the bits.
            return SetBits(*d, a, c, (b & 1) != 0);
        case OpFillBits:
            if (!TakeVar(d) || !TakeByte(a) || !TakeByte(b) || !TakeByte(c)) return false;
            return SetBits(*d, a, c, (b & 1) != 0);
        case OpSetBitAtVar:
            if (!TakeVar(d) || !TakeByteOfVar(a) || !TakeByte(b)) return false;
            d->SetBit(a, b != 0);
            return true;
        case OpSetBit:
            if (!TakeVar(d) || !TakeByte(a) || !TakeByte(b)) return false;
            d->SetBit(a, b != 0);
            return true;
        default:
            return std::nullopt;
    }
}

// Logic and arithmetic on variables.
std::optional<bool> Machine::VariableArithmetic() {
    RuntimeVariable* d = nullptr;
    RuntimeVariable* s = nullptr;
    int a = 0, c = 0;
    std::uint32_t imm = 0;
    switch (op_) {
        case OpByteLogic:
            if (!TakeByte(a) || !TakeVar(d) || !TakeVar(s) || !TakeByte(c)) return false;
            if (!CheckBytes(0, c)) return false;
            {
                const RuntimeVariable source = *s;
                for (int k = 0; k < c; ++k) {
                    auto& byte = d->Bytes[static_cast<std::size_t>(k)];
                    byte = Combine(a, byte, source.Bytes[static_cast<std::size_t>(k)]);
                }
            }
            return true;
        case OpByteLogicImm:
            if (!TakeByte(a) || !TakeVar(d) || !Take32(imm) || !TakeByte(c)) return false;
            // Bytes are taken from the value lowest first: with a count of 2 and 0x1234, byte 0 is
            // combined with 0x34 and byte 1 with 0x12, and the rest of the variable stays.
            if (c > 4) return Fault("more bytes than a value holds");
            for (int k = 0; k < c; ++k) {
                auto& byte = d->Bytes[static_cast<std::size_t>(k)];
                byte = Combine(a, byte, static_cast<std::uint8_t>(imm >> (8 * k)));
            }
            return true;
        case OpArith:
        case OpArithImm:
            if (!TakeByte(a) || !TakeVar(d)) return false;
            if (op_ == OpArith) {
                if (!TakeVar(s)) return false;
                imm = s->Value();
            } else if (!Take32(imm)) {
                return false;
            }
            if ((a == static_cast<int>(ArithOp::Divide) || a == static_cast<int>(ArithOp::Modulo)) && imm == 0)
                return Fault("division by 0");
            d->SetValue(Arithmetic(a, d->Value(), imm));
            return true;
        case OpDecrement:
            if (!TakeVar(d)) return false;
            // Unsigned, so 0 turns into 0xFFFFFFFF without a fault.
            d->SetValue(d->Value() - 1);
            return true;
        case OpIncrement:
            if (!TakeVar(d)) return false;
            d->SetValue(d->Value() + 1);
            return true;
        default:
            return std::nullopt;
    }
}

// Configuration values and the runtime buffer.
std::optional<bool> Machine::StoredValues() {
    // The second flag has opposite senses in the two helpers: for Configuration true means that
    // the index comes from a variable, for BufferAccess true means that the address stands in the
    // code.
    switch (op_) {
        case OpGetConfigValue:
            return Configuration(false, false);
        case OpGetConfigValueAtVar:
            return Configuration(false, true);
        case OpSetConfigValue:
            return Configuration(true, false);
        case OpSetConfigValueAtVar:
            return Configuration(true, true);
        case OpReadBufferAtVar:
            return BufferAccess(false, false);
        case OpReadBuffer:
            return BufferAccess(false, true);
        case OpWriteBufferAtVar:
            return BufferAccess(true, false);
        case OpWriteBuffer:
            return BufferAccess(true, true);
        default:
            return std::nullopt;
    }
}

// Programmer commands, module commands and their replies.
std::optional<bool> Machine::LinkCommands() {
    RuntimeVariable* d = nullptr;
    ParameterObject* p1 = nullptr;
    int a = 0, b = 0, c = 0, e = 0;
    std::uint16_t w = 0;
    switch (op_) {
        case OpSendCommand:
            if (!TakeByte(a)) return false;
            q_ = Link().SendCommand(a);
            return true;
        case OpSendCommand1:
            if (!TakeByte(a) || !TakeByte(b)) return false;
            q_ = Link().SendCommand1(a, b);
            return true;
        case OpSendCommand2:
            if (!TakeByte(a) || !TakeByte(b) || !TakeByte(c)) return false;
            q_ = Link().SendCommand2(a, b, c);
            return true;
        case OpSendCommand1Each: {
            int first = 0;
            if (!TakeByte(a) || !TakeSigned(b) || !TakeWords(b, first)) return false;
            for (int k = 0; k < b && q_ == 1; ++k) q_ = Link().SendCommand1(a, Low(Word(first + k)));
            return true;
        }
        case OpSendData:
            if (!TakeByte(a)) return false;
            q_ = Link().SendData(a);
            return true;
        case OpSendDataFromVar:
        case OpSendCommandFromVar:
            if (!TakeVar(d) || !Take(w)) return false;
            if (w >= RuntimeVariableSize) return Fault("bytes beyond the variable");
            q_ = op_ == OpSendDataFromVar ? Link().SendData(d->Bytes[w]) : Link().SendCommand(d->Bytes[w]);
            return true;
        case OpSetChannelVoltage:
            if (!TakeByte(a) || !TakeParam(p1)) return false;
            // The parameter holds hundredths of a volt: a value of 1250 gives 12.5 for the
            // conversion, which is also told the channel.
            q_ = Link().SendCommand2(CmdSetChannel, a, FloatVoltsToDacCode(a, static_cast<float>(p1->value) / 100.0f));
            return true;
        case OpReadByte:
        case OpReadByteAtVar:
            if (!TakeVarByLowByte(d, e)) return false;
            if (op_ == OpReadByte ? !TakeByte(a) : !TakeByteOfVar(a)) return false;
            if (a >= static_cast<int>(RuntimeVariableSize)) return Fault("bytes beyond the variable");
            // A byte that never came is no value to go on with: the block
            // ends there, or its caller would take whatever the variable
            // held for the programmer's answer (a module status, say).
            if (!Link().ReadByte(&d->Bytes[static_cast<std::size_t>(a)])) q_ = 0;
            return true;
        case OpCurrentModuleCommand:
            if (!TakeByte(a) || !TakeByte(b) || !TakeByte(c)) return false;
            q_ = Link().SendCommand2(a, CurrentModuleAddress(static_cast<std::uint8_t>(b)), c);
            return true;
        case OpReadReplies:
            return ReadReplies();
        case OpGatherReplyBits:
            return GatherReplyBits();
        case OpModuleCommand1:
        case OpModuleCommand2:
        case OpModuleCommand3:
        case OpModuleCommand2Each:
        case OpModuleBits:
        case OpModuleBitsToFirstSet:
        case OpModuleCommand3Var:
            return ModuleCommand(op_);
        default:
            return std::nullopt;
    }
}

// Operation bodies and resident code: channels, module masks, FPGA data, operation marks,
// logged bytes, module lines and ramps.
std::optional<bool> Machine::OperationBodies() {
    RuntimeVariable* d = nullptr;
    ParameterObject* p1 = nullptr;
    ParameterObject* p2 = nullptr;
    ParameterObject* p3 = nullptr;
    int a = 0, b = 0, c = 0, e = 0;
    switch (op_) {
        case OpSetModuleChannel:
            if (!TakeByte(a) || !TakeByte(b) || !TakeParam(p1) || !TakeByte(c)) return false;
            // The sum is cut to one byte, so 0xF0 and 0x20 give 0x10.
            q_ = SetModuleChannel(a, (b + c) & 0xFF, *p1);
            return true;
        case OpSaveRestoreActiveMask:
            if (!TakeByte(a)) return false;
            q_ = SaveRestoreActiveMask(a);
            return true;
        case OpSetActiveMask:
            if (!TakeByte(a) || !TakeVarByLowByte(d, e)) return false;
            // The callee is given the variable's index; d was looked up only to make sure that the
            // index is inside the kernel.
            q_ = SetActiveMaskFromVar(a, e);
            return true;
        case OpDownloadFpga: {
            if (!TakeByte(a) || !TakeByte(b)) return false;
            const RoutineBody* body = FunctionBody(a);
            if (!body) return Fault("routine without a body");
            q_ = DownloadFpgaData(*body, b);
            return true;
        }
        case OpOperationMark:
            if (!TakeByte(a)) return false;
            q_ = SendOperationMark(a, HalfBeingProgrammed);
            return true;
        case OpLogBytes:
        case OpLogBytesAtVar:
            if (!TakeVarByLowByte(d, e) || !TakeByte(b)) return false;
            if (op_ == OpLogBytes ? !TakeByte(c) : !TakeByteOfVar(c)) return false;
            if (!CheckBytes(c, b)) return false;
            LogVariableBytes(e, b, c);
            return true;
        case OpModuleControlC7:
        case OpModuleControlDF:
        case OpModuleSwitch: {
            if (!TakeByte(a) || !TakeByte(b) || !TakeByte(c)) return false;
            // A non-zero first operand addresses the active modules, 0 the inactive ones. The
            // three calls below leave q_ as it was, so they cannot stop the block.
            const std::uint8_t mask = a != 0 ? SystemSettings.ActiveModuleMask : SystemSettings.InactiveModuleMask;
            if (op_ == OpModuleControlC7)
                ModuleControlC7(mask, b != 0, c);
            else if (op_ == OpModuleControlDF)
                ModuleControlDF(mask, b != 0, c);
            else
                ModuleSwitch(mask, b != 0, c);
            return true;
        }
        case OpRamp:
            if (!TakeParam(p1) || !TakeParam(p2) || !TakeParam(p3)) return false;
            q_ = RampChannel(*p1, *p2, *p3);
            return true;
        case OpRampRestUp:
        case OpRampRestDown:
            if (!TakeParam(p1) || !TakeParam(p2)) return false;
            q_ = RampChannelRest(*p1, *p2, op_ == OpRampRestUp);
            return true;
        default:
            return std::nullopt;
    }
}

}  // namespace interpreter
