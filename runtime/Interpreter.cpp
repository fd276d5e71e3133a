/*
 * Runs blocks of 16-bit runtime code. RunFunction starts the time-out and picks the interpreter or
 * a resident call; ExecuteRuntimeCode guards the nesting depth and hands the block to a Machine,
 * whose Run fetches an opcode, has Execute carry it out and goes on until the block ends, returns
 * or fails. A routine called from a block comes back through RunFunction, so nested blocks share
 * the depth, the work count and the break poll kept at file level, while each Machine keeps its
 * own position, result and time limit.
 */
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
#include "runtime/InterpreterMachine.h"
#include "runtime/Kernel.h"
#include "runtime/ResidentCode.h"
#include "runtime/RuntimeCode.h"
#include "runtime/RuntimeTexts.h"

namespace {

using interpreter::BatchingEdition;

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

// Number of blocks now running inside one another; back at 0 when the outermost one is done.
int nesting = 0;
// Shared by all nested blocks and reset only by the outermost, so a loop that keeps calling short
// routines still uses up one budget.
std::uint32_t workDone = 0;
std::uint32_t lastBreakPoll = 0;

std::uint32_t NowMs() {
    return platform::CurrentClock().TickMs();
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

}  // namespace

namespace interpreter {

bool Machine::Fault(const char* reason) {
    PrintMessage(MsgError, "Runtime code error at word %d (command %d): %s !", opAt_, op_, reason);
    return false;
}

bool Machine::Take(std::uint16_t& w) {
    // Instruction words are numbered 1 to n_, so word n_ is still a valid operand and p_ = n_ + 1
    // means the block is used up.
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
    // The low word comes first: 0x5678 followed by 0x1234 gives 0x12345678.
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
    // A larger index would turn negative in the cast to int.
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
    // With n_ = 10 and p_ = 8 three words are left (8, 9 and 10); a count of 3 passes and moves p_
    // to 11, the end of the block. Subtracting here instead of adding to p_ keeps a large count
    // from overflowing.
    if (count > n_ - p_ + 1) return Fault("data beyond the block");
    first = p_;
    p_ += count;
    return true;
}

bool Machine::CheckBytes(int offset, int count) {
    // A count of 0 touches nothing, so it passes at any offset.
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
    // Unsigned subtraction gives the right elapsed time even when the tick counter wraps between
    // the two readings.
    if (now - limitStart_ > limitMs_) {
        // Reported like any step that ran out of time.
        SystemSettings.LinkErrorFlag = 1;
        return Fault("routine time limit reached");
    }
    if (now - lastBreakPoll >= BreakPollMs) {
        lastBreakPoll = now;
        if (PumpMessages()) {
            OperationState.UserAbortFlag = 1;
            // The operator's break stops the block without a fault message, because the code did
            // nothing wrong.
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
    // Only a jump to this instruction or an earlier one can repeat code, so only that is charged.
    // A jump at word 5 has its distance in word 6; a distance of -5 leads to word 1 and is
    // counted, while +3 leads to word 9 and is free.
    if (target <= opAt_ && !CountWork(true)) return false;
    p_ = target;
    return true;
}

int Machine::Run() {
    if (bytes_.size() < 2) {
        Fault("block without its length word");
        return 0;
    }
    n_ = Word(0);
    limitStart_ = LinkTimeout.start;
    limitMs_ = LinkTimeout.duration;
    // A block of 10 bytes holds 5 words, one of them the length, so n_ may be at most 4. This one
    // check lets Word read up to n_ without testing the span again.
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
        // A result of 0 means the instruction failed, so the rest of the block is skipped.
        if (q_ == 0) return 0;
    }
}

}  // namespace interpreter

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
            // Holds for 10 and 4, where the remainder is 2, and not for 8 and 4.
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
            // A full set goes out as one shared address instead of single ones: mask 0x3F gives
            // the low-half address and then modules 4 and 5, three entries instead of six. The
            // selector's high nibble is kept in each of them.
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
            // Any other low nibble is taken as an address already and passes unchanged, whatever
            // the mask says.
            out[count++] = selector;
            break;
    }
    return count;
}

int ExecuteRuntimeCode(std::span<const std::uint8_t> block) {
    RunStateScope running;
    // Tested before NestingScope raises the depth: 32 blocks may be open, and the next one is
    // refused.
    if (nesting >= MaxNesting) {
        PrintMessage(MsgError, "Runtime code error: routines nested too deeply !");
        return 0;
    }
    NestingScope nested;
    return interpreter::Machine(block).Run();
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
    // Other kinds count as done, so a calling block goes on.
    return 1;
}
