#include "runtime/Interpreter.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/CoreServices.h"
#include "foundation/FamilyRecords.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/CDrvUSB.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "runtime/Edition.h"
#include "runtime/Kernel.h"
#include "runtime/ResidentCode.h"
#include "runtime/RuntimeCode.h"
#include "runtime/RuntimeTexts.h"

namespace {

constexpr std::int16_t RoutineSeconds = 20;
// Routines calling routines: deeper than this is a routine calling itself.
constexpr int MaxNesting = 32;
// Backward jumps and nested calls one outermost block may make. A polling
// loop on the programmer makes far fewer within the routine time-out; more
// means the code never ends.
constexpr std::uint32_t WorkBudget = 1u << 20;
// How often a looping routine looks at the operator's break: often enough
// that Esc is honoured well within a second, seldom enough to cost nothing.
constexpr std::uint32_t BreakPollMs = 100;
constexpr int ValueBits = 32;  // a 32-bit value: opcodes 23 and 173

int nesting = 0;
std::uint32_t workDone = 0;
std::uint32_t lastBreakPoll = 0;

std::uint32_t NowMs() {
    return platform::CurrentClock().TickMs();
}

bool BatchingEdition() {
    return CurrentEdition == Edition::Usb;
}

// InterpreterRunState is 1 while a block runs and 2 once any block ended,
// also a nested one: the link batches only while it is 1.
class RunStateScope {
public:
    RunStateScope() {
        if (BatchingEdition()) InterpreterRunState = InterpreterRunning;
    }
    ~RunStateScope() {
        if (BatchingEdition()) InterpreterRunState = InterpreterIdle;
    }
    RunStateScope(const RunStateScope&) = delete;
    RunStateScope& operator=(const RunStateScope&) = delete;
};

class NestingScope {
public:
    NestingScope() : outermost_(nesting == 0) {
        if (outermost_) workDone = 0;
        ++nesting;
    }
    ~NestingScope() { --nesting; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;

private:
    bool outermost_;
};

CDrvBase& Link() {
    return RuntimeLink();
}

std::uint8_t Low(std::uint16_t w) {
    return static_cast<std::uint8_t>(w & 0xFF);
}

// Modules named by the low nibble 9 of a module byte become the current module.
std::uint8_t CurrentModuleAddress(std::uint8_t m) {
    if ((m & 0x0F) == 9) return static_cast<std::uint8_t>((m & 0xF0) | (SystemSettings.CurrentModule & 0x0F));
    return m;
}

struct ModuleList {
    std::array<std::uint8_t, 8> address{};
    int count = 0;
};

ModuleList ListActiveModules(std::uint8_t selector) {
    ModuleList list;
    list.count = BuildModuleList(selector, SystemSettings.ActiveModuleMask);
    for (std::size_t i = 0; i < list.address.size(); ++i) list.address[i] = RuntimeData.ModuleAddressList[i];
    return list;
}

// Arithmetic on the signed 32-bit values, wrapping like the machine does.
std::uint32_t Arithmetic(int kind, std::uint32_t d, std::uint32_t s) {
    const auto sd = static_cast<std::int32_t>(d);
    const auto ss = static_cast<std::int32_t>(s);
    if (kind < 0 || kind > static_cast<int>(ArithOp::Modulo)) return d;
    switch (static_cast<ArithOp>(kind)) {
        case ArithOp::Add:
            return d + s;
        case ArithOp::Subtract:
            return d - s;
        case ArithOp::Multiply:
            return d * s;
        case ArithOp::Divide:  // the caller has ruled out s = 0; INT_MIN / -1 wraps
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

// One run of one block.
class Machine {
public:
    explicit Machine(std::span<const std::uint8_t> block) : bytes_(block) {}
    int Run();

private:
    std::uint16_t Word(int i) const { return platform::GetLe16(bytes_.data() + 2 * static_cast<std::size_t>(i)); }
    bool Fault(const char* reason);
    bool Execute();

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

bool Machine::Fault(const char* reason) {
    PrintMessage(MsgError, "Runtime code error at word %d (command %d): %s !", opAt_, op_, reason);
    return false;
}

bool Machine::Take(std::uint16_t& w) {
    if (p_ > n_) return Fault("operand beyond the block");
    w = Word(p_++);
    return true;
}

bool Machine::TakeByte(int& b) {
    std::uint16_t w = 0;
    if (!Take(w)) return false;
    b = Low(w);
    return true;
}

bool Machine::TakeSigned(int& s) {
    std::uint16_t w = 0;
    if (!Take(w)) return false;
    s = static_cast<std::int16_t>(w);
    return true;
}

bool Machine::Take32(std::uint32_t& v) {
    std::uint16_t lo = 0, hi = 0;
    if (!Take(lo) || !Take(hi)) return false;
    v = static_cast<std::uint32_t>(lo) | (static_cast<std::uint32_t>(hi) << 16);
    return true;
}

bool Machine::TakeVar(RuntimeVariable*& v) {
    std::uint16_t w = 0;
    if (!Take(w)) return false;
    v = Variable(w);
    return v ? true : Fault("variable index outside the kernel");
}

bool Machine::TakeVar32(RuntimeVariable*& v) {
    std::uint32_t index = 0;
    if (!Take32(index)) return false;
    v = index <= 0x7FFFFFFF ? Variable(static_cast<int>(index)) : nullptr;
    return v ? true : Fault("variable index outside the kernel");
}

bool Machine::TakeVarByLowByte(RuntimeVariable*& v, int& index) {
    if (!TakeByte(index)) return false;
    v = Variable(index);
    return v ? true : Fault("variable index outside the kernel");
}

bool Machine::TakeByteOfVar(int& b) {
    RuntimeVariable* v = nullptr;
    if (!TakeVar(v)) return false;
    b = v->Bytes[0];
    return true;
}

bool Machine::TakeParam(ParameterObject*& p) {
    std::uint16_t w = 0;
    if (!Take(w)) return false;
    p = Parameter(w);
    return p ? true : Fault("parameter index outside the kernel");
}

bool Machine::TakeWords(int count, int& first) {
    if (count < 0) return Fault("negative data count");
    if (count > n_ - p_ + 1) return Fault("data beyond the block");
    first = p_;
    p_ += count;
    return true;
}

bool Machine::CheckBytes(int offset, int count) {
    if (count > 0 && offset + count > static_cast<int>(RuntimeVariableSize)) return Fault("bytes beyond the variable");
    return true;
}

bool Machine::CheckBits(int bit, int count) {
    if (count > 0 && bit + count > RuntimeVariableBits) return Fault("bits beyond the variable");
    return true;
}

bool Machine::CountWork(bool loop) {
    if (++workDone > WorkBudget) return Fault("routine does not end");
    if (!loop) return true;
    const std::uint32_t now = NowMs();
    if (now - limitStart_ > limitMs_) {
        // Reported like any step that ran out of time.
        SystemSettings.LinkErrorFlag = 1;
        return Fault("routine time limit reached");
    }
    if (now - lastBreakPoll >= BreakPollMs) {
        lastBreakPoll = now;
        if (PumpMessages()) {
            OperationState.UserAbortFlag = 1;
            return false;
        }
    }
    return true;
}

void Machine::SetTimeLimit(std::int16_t seconds) {
    SetLinkTimeout(seconds);
    limitStart_ = LinkTimeout.start;
    limitMs_ = LinkTimeout.duration;
}

bool Machine::JumpTo(int wordAt, int offset) {
    // A distance of 0 is a word the wave code never resolved: a structure
    // without its other end. Only the run that reaches it stops.
    if (offset == 0) return Fault("jump of an unmatched structure");
    const int target = wordAt + offset;
    // Word n + 1 is the end of the block; anything else outside 1..n is not code.
    if (target < 1 || target > n_ + 1) return Fault("jump outside the block");
    if (target <= opAt_ && !CountWork(true)) return false;
    p_ = target;
    return true;
}

bool Machine::CopyBytes(RuntimeVariable& d, int o1, const RuntimeVariable& s, int o2, int n) {
    if (!CheckBytes(o1, n) || !CheckBytes(o2, n)) return false;
    std::array<std::uint8_t, RuntimeVariableSize> temp{};
    for (int k = 0; k < n; ++k) temp[static_cast<std::size_t>(k)] = s.Bytes[static_cast<std::size_t>(o2 + k)];
    for (int k = 0; k < n; ++k) d.Bytes[static_cast<std::size_t>(o1 + k)] = temp[static_cast<std::size_t>(k)];
    return true;
}

bool Machine::CopyBitField(RuntimeVariable& d, int b1, const RuntimeVariable& s, int b2, int n) {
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
    if (count < 0 || count > static_cast<int>(RuntimeVariableSize)) return Fault("bytes beyond the variable");
    TBuffer* buffer = RuntimeData.RuntimeBuffer;
    if (!buffer) return true;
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
    const int skipAt = p_;
    if (!TakeSigned(skip)) return false;
    if (code == 8 && b == 0) return Fault("remainder by 0");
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
            for (int i = 0; i < list.count && q_ == 1; ++i)
                for (int j = 0; j < count && q_ == 1; ++j)
                    q_ = Link().SendCommand2(cmd, list.address[static_cast<std::size_t>(i)], Low(Word(first + j)));
            break;
        case OpModuleBits:
        case OpModuleBitsToFirstSet: {
            std::uint32_t x = v->Value();
            for (int j = 0; j < count && q_ == 1; ++j) {
                const std::uint32_t bit = x & 1u;
                const int data = Low(Word(first + j)) | static_cast<int>(bit);
                each([&](int a) { return Link().SendCommand2(cmd, a, data); });
                x >>= 1;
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
        if (q_ != 0) q_ = Link().SendCommand2(CmdReadModuleStatus, module, item);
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
        if (*reply & mask) value |= 1u << (count - 1 - j);
    }
    RuntimeVariable* d = nullptr;
    if (!TakeVar(d)) return false;
    d->SetValue(value);
    return true;
}

bool Machine::Execute() {
    RuntimeVariable* d = nullptr;
    RuntimeVariable* s = nullptr;
    ParameterObject* p1 = nullptr;
    ParameterObject* p2 = nullptr;
    ParameterObject* p3 = nullptr;
    int a = 0, b = 0, c = 0, e = 0;
    std::uint16_t w = 0;
    std::uint32_t imm = 0;

    switch (op_) {
        // --- control and routines ---
        case OpRunFunction: {
            int routine = 0;
            if (!TakeSigned(routine)) return false;
            if (!CountWork(false)) return false;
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
            if (BatchingEdition()) q_ = Link().FlushQueue();
            ShowInfoBox("Pause %d", static_cast<int>(w));
            return true;
        case OpMessage:
            if (!Take(w) || !TakeSigned(a)) return false;
            if (w >= RuntimeMessageCount) return Fault("message index outside the table");
            PrintMessage(static_cast<MessageLevel>(a), "%s", RuntimeMessageTexts[w]);
            return true;
        case OpSetPendingMessage:
            if (!TakeSigned(a)) return false;
            SystemSettings.PendingMessage = static_cast<std::int16_t>(a);
            return true;

        // --- delays and timing ---
        case OpDelayParam:
            return DelayCommand(false);
        case OpDelay:
            return DelayCommand(true);
        case OpSetTimeout:
            if (!TakeSigned(a)) return false;
            SetTimeLimit(static_cast<std::int16_t>(a));
            return true;
        case OpSetTimeoutVar:
            if (!TakeVar(d)) return false;
            SetTimeLimit(static_cast<std::int16_t>(d->Value() & 0xFFFF));
            return true;

        // --- variable data ---
        case OpSetBytes: {
            int first = 0;
            if (!TakeVar(d) || !TakeByte(a) || !TakeByte(b) || !TakeWords((b + 1) / 2, first)) return false;
            if (!CheckBytes(a, b)) return false;
            for (int k = 0; k < b; ++k)
                d->Bytes[static_cast<std::size_t>(a + k)] =
                    static_cast<std::uint8_t>(Word(first + k / 2) >> (8 * (k % 2)));
            return true;
        }
        case OpSetBitsImm:
            if (!TakeVar(d) || !TakeByte(a) || !Take32(imm) || !TakeByte(b)) return false;
            if (b > ValueBits) return Fault("more bits than a value holds");
            if (!CheckBits(a, b)) return false;
            for (int k = 0; k < b; ++k) d->SetBit(a + k, (imm >> k) & 1u);
            return true;
        case OpSetParamBytes: {
            if (!TakeVar(d) || !TakeByte(a) || !TakeByte(b) || !TakeParam(p1)) return false;
            if (b > 4) return Fault("more bytes than a value holds");
            if (!CheckBytes(a, b)) return false;
            const auto value = static_cast<std::uint32_t>(ComputeParameterValue(*p1));
            for (int k = 0; k < b; ++k)
                d->Bytes[static_cast<std::size_t>(a + k)] = static_cast<std::uint8_t>(value >> (8 * k));
            return true;
        }
        case OpCopyBytesDstOffsetVar:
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
            for (int k = 0; k < b; ++k) d->SetBit(b - 1 - k, source.Bit(k));
            return true;
        }
        case OpFillBitsAtVar:
            if (!TakeVar(d) || !TakeByteOfVar(a) || !TakeByte(b) || !TakeByte(c)) return false;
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
            d->SetValue(d->Value() - 1);
            return true;
        case OpIncrement:
            if (!TakeVar(d)) return false;
            d->SetValue(d->Value() + 1);
            return true;

        // --- configuration values ---
        case OpGetConfigValue:
            return Configuration(false, false);
        case OpGetConfigValueAtVar:
            return Configuration(false, true);
        case OpSetConfigValue:
            return Configuration(true, false);
        case OpSetConfigValueAtVar:
            return Configuration(true, true);

        // --- runtime buffer ---
        case OpReadBufferAtVar:
            return BufferAccess(false, false);
        case OpReadBuffer:
            return BufferAccess(false, true);
        case OpWriteBufferAtVar:
            return BufferAccess(true, false);
        case OpWriteBuffer:
            return BufferAccess(true, true);

        // --- programmer commands ---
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
            q_ = Link().SendCommand2(CmdSetChannel, a, FloatVoltsToDacCode(a, static_cast<float>(p1->value) / 100.0f));
            return true;
        case OpReadByte:
        case OpReadByteAtVar:
            if (!TakeVarByLowByte(d, e)) return false;
            if (op_ == OpReadByte ? !TakeByte(a) : !TakeByteOfVar(a)) return false;
            if (a >= static_cast<int>(RuntimeVariableSize)) return Fault("bytes beyond the variable");
            Link().ReadByte(&d->Bytes[static_cast<std::size_t>(a)]);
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

        // --- operation bodies and resident code ---
        case OpSetModuleChannel:
            if (!TakeByte(a) || !TakeByte(b) || !TakeParam(p1) || !TakeByte(c)) return false;
            q_ = SetModuleChannel(a, (b + c) & 0xFF, *p1);
            return true;
        case OpSaveRestoreActiveMask:
            if (!TakeByte(a)) return false;
            q_ = SaveRestoreActiveMask(a);
            return true;
        case OpSetActiveMask:
            if (!TakeByte(a) || !TakeVarByLowByte(d, e)) return false;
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
            q_ = SendOperationMark(a, 0);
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
            // Every opcode Run lets through is handled above.
            return Fault("command not handled");
    }
}

int Machine::Run() {
    if (bytes_.size() < 2) {
        Fault("block without its length word");
        return 0;
    }
    n_ = Word(0);
    limitStart_ = LinkTimeout.start;
    limitMs_ = LinkTimeout.duration;
    if (static_cast<std::size_t>(n_) > bytes_.size() / 2 - 1) {
        Fault("block shorter than its length word");
        return 0;
    }
    for (;;) {
        if (p_ > n_) return q_;
        opAt_ = p_;
        op_ = Word(p_++);
        if (OpcodeOperandWords(static_cast<std::uint16_t>(op_)) < 0) {
            PrintMessage(MsgResult, "Unknow runtime command reached ! (%d)", op_);
            return 0;
        }
        if (!Execute()) return 0;
        if (ended_) return q_;
        if (q_ == 0) return 0;
    }
}

}  // namespace

int CompareValues(std::uint32_t a, int code, std::uint32_t b) {
    if (code < 0 || code > static_cast<int>(Cmp::NotMultiple)) return 0;
    switch (static_cast<Cmp>(code)) {
        case Cmp::Eq:
            return a == b;
        case Cmp::Ne:
            return a != b;
        case Cmp::Lt:
            return a < b;
        case Cmp::Le:
            return a <= b;
        case Cmp::Gt:
            return a > b;
        case Cmp::Ge:
            return a >= b;
        case Cmp::And:
            return (a & b) != 0;
        case Cmp::Or:
            return (a | b) != 0;
        case Cmp::NotMultiple:
            return b != 0 && (a % b) != 0;
    }
    return 0;
}

int BuildModuleList(std::uint8_t selector, std::uint8_t mask) {
    const auto h = static_cast<std::uint8_t>(selector & 0xF0);
    const int low = selector & 0x0F;
    const bool concurrent = SystemSettings.MassProductionRunning != 0 && SystemSettings.ConcurrentMode != 0;
    const bool lowHalf = SystemSettings.ProgrammingHalf != 0;
    std::uint8_t* out = RuntimeData.ModuleAddressList;
    int count = 0;
    auto add = [&](int low4) { out[count++] = static_cast<std::uint8_t>(h | low4); };
    auto addModules = [&](std::uint8_t m, int from, int to) {
        for (int i = from; i <= to; ++i)
            if (m & (1u << i)) add(i);
    };

    if ((low == SelectActiveInHalf || low == SelectEachActiveInHalf) && concurrent)
        mask = static_cast<std::uint8_t>(mask & (lowHalf ? 0x0F : 0xF0));
    switch (low) {
        case SelectActive:
        case SelectActiveInHalf:
            if (mask == 0xFF) {
                add(ModulesAll);
            } else if ((mask & 0x0F) == 0x0F) {
                add(ModulesLowHalf);
                addModules(mask, 4, 7);
            } else if ((mask & 0xF0) == 0xF0) {
                add(ModulesHighHalf);
                addModules(mask, 0, 3);
            } else {
                addModules(mask, 0, 7);
            }
            break;
        case SelectEachActive:
        case SelectEachActiveInHalf:
            addModules(mask, 0, 7);
            break;
        case SelectRunningHalf:
            add(concurrent ? (lowHalf ? ModulesLowHalf : ModulesHighHalf) : ModulesAll);
            break;
        default:
            out[count++] = selector;
            break;
    }
    return count;
}

int ExecuteRuntimeCode(std::span<const std::uint8_t> block) {
    RunStateScope running;
    if (nesting >= MaxNesting) {
        PrintMessage(MsgError, "Runtime code error: routines nested too deeply !");
        return 0;
    }
    NestingScope nested;
    return Machine(block).Run();
}

int RunFunction(std::int16_t routine) {
    SetLinkTimeout(RoutineSeconds);
    SystemSettings.LinkErrorFlag = 0;
    const RoutineBody* body = FunctionBody(routine);
    const std::int32_t* kind = FunctionKind(routine);
    if (!body || !kind) {
        PrintMessage(MsgResult, "Funtion not initialed yet !");
        return 0;
    }
    if (*kind == RoutineInterpreted) return ExecuteRuntimeCode(*body);
    if (*kind == RoutineResident) {
        std::uint8_t argument = 0;
        return CallResidentFunction(*body, &argument);
    }
    return 1;
}
