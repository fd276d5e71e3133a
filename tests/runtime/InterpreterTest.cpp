// The runtime interpreter against the simulated programmer: what each opcode
// does to the variables and what it sends, and how a malformed block ends.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/CoreServices.h"
#include "link/ProgrammerCommands.h"
#include "platform/Clock.h"
#include "runtime/Interpreter.h"
#include "runtime/RuntimeTexts.h"
#include "sim/FaultPlan.h"
#include "tests/runtime/RuntimeFixture.h"
#include "tests/support/CaseNames.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace runtimetest {
namespace {

using Lines = std::vector<std::string>;

// Runs short word lists through the interpreter and compares variables, operator lines and the
// link transcript with what each opcode should leave behind. A result of 1 means the block ran to
// its end or to opcode 61; 0 means something stopped it, and whatever was sent before that point
// stays in the transcript. Many tests therefore place a command after the step under test and look
// whether it went out.
class InterpreterTest : public RuntimeFixture {
protected:
    // Goes straight to the block executor, so no routine number is looked up and the 20 second
    // routine time-out of RunFunction is not started here. Tests that depend on that limit, or on
    // a routine's kind, use SetRoutine and RunFunction instead.
    int Run(std::initializer_list<std::uint16_t> words) { return ExecuteRuntimeCode(Code(words)); }
};

// --- control flow -----------------------------------------------------------------------

TEST_F(InterpreterTest, EmptyBlockEndsWithOne) {
    // The block holds nothing but its length word of 0, and running off the end counts as success
    // just like an explicit end opcode.
    EXPECT_EQ(Run({}), 1);
    EXPECT_TRUE(Transcript().empty());
}

TEST_F(InterpreterTest, OpcodeSixtyOneEndsTheBlock) {
    // Only the command before opcode 61 may appear; 0x25 after it would show up as a second line
    // if the opcode merely did nothing.
    EXPECT_EQ(Run({124, 0x24, 61, 124, 0x25}), 1);
    EXPECT_EQ(Transcript(), (Lines{WireCommand(CmdEndLedUpdate)}));
}

// Compare opcodes run the next words when the condition holds and otherwise skip ahead, counting
// from the word that holds the skip distance. Opcode 81 takes two variables and 82 a variable and
// a 32-bit immediate, low word first. A signed comparison would read 0xFFFFFFFF as -1 and turn
// both results round.
TEST_F(InterpreterTest, CompareIsUnsigned) {
    Var(0).SetValue(0xFFFFFFFF);
    Var(1).SetValue(1);
    // 0xFFFFFFFF < 1 does not hold: the skip of 3 words from word 7 passes over "124 0x24".
    EXPECT_EQ(Run({81, 0, 0, 2, 1, 0, 3, 124, 0x24, 124, 0x25}), 1);
    EXPECT_EQ(Transcript(), (Lines{WireCommand(CmdBeginLedUpdate)}));
    // Without this the second comparison would also see the line left by the first run.
    link.ClearTranscript();
    // Against an immediate: 1 < 0xFFFFFFFF holds, so nothing is skipped.
    EXPECT_EQ(Run({82, 1, 0, 2, 0xFFFF, 0xFFFF, 3, 124, 0x24, 124, 0x25}), 1);
    EXPECT_EQ(Transcript(), (Lines{WireCommand(CmdEndLedUpdate), WireCommand(CmdBeginLedUpdate)}));
}

TEST_F(InterpreterTest, BackwardJumpLoopsUntilTheCounterRunsOut) {
    // Jump distances count from the operand's own word, with the length word as word 0. The -12
    // sits in word 13 and so leads to word 1, the send. The skip of 3 in word 11 leads to word 14,
    // just past the last word, which is a valid end. The counter goes 3, 2, 1, 0, giving three
    // sends.
    Var(0).SetValue(3);
    // loop: send 0x24; v0 -= 1; while v0 != 0 jump back to the send, else skip to the end.
    EXPECT_EQ(Run({124, 0x24, 130, 0, 82, 0, 0, 1, 0, 0, 3, 83, Neg(-12)}), 1);
    EXPECT_EQ(Transcript(),
              (Lines{WireCommand(CmdEndLedUpdate), WireCommand(CmdEndLedUpdate), WireCommand(CmdEndLedUpdate)}));
    EXPECT_EQ(Var(0).Value(), 0u);
}

// A loop whose exchanges restart the link time-out for their own steps
// (saving the module mask, a module status read) must still end on the
// routine's own limit: the one it was started with, or the one it set.
TEST_F(InterpreterTest, LoopEndsOnTheRoutinesOwnTimeLimit) {
    struct Restarting : CDrvBase {
        platform::VirtualClock* clock = nullptr;
        int sends = 0;
        // Every send shortens the shared link time-out to 2 seconds and lets 5 ms pass. An
        // interpreter that tested the shared time-out would see it renewed on each turn and never
        // run out, so it has to keep the routine's limit separately.
        int SendCommand(int) override {
            ++sends;
            SetLinkTimeout(2);
            clock->AdvanceMs(5);
            return 1;
        }
    } restarting;
    restarting.clock = &clock;
    ProgrammerLink = &restarting;
    // Each row jumps back to its send without end, and the limits differ: 20000 ms is what
    // RunFunction starts a routine with, while 3000 ms comes from opcode 162 with operand 3. The
    // jump of -3 goes back to the send and not to opcode 162, so the limit is set once.
    struct Row {
        const char* name;
        RoutineBody body;
        std::uint64_t limitMs;
    };
    const Row rows[] = {
        {"started with", Code({124, 0x24, 83, Neg(-3)}), 20000},
        {"set itself", Code({162, 3, 124, 0x24, 83, Neg(-3)}), 3000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both rows share one shell, so the lines of the first have to go before the second
        // expects exactly one error.
        shell.lines.clear();
        restarting.sends = 0;
        SetRoutine(1, RoutineInterpreted, row.body);
        const std::uint64_t start = clock.Now();
        EXPECT_EQ(RunFunction(1), 0);
        // The virtual clock counts microseconds, hence the division by 1000 before comparing with
        // the limit in milliseconds.
        const std::uint64_t elapsedMs = (clock.Now() - start) / 1000;
        EXPECT_GE(elapsedMs, row.limitMs);
        EXPECT_LT(elapsedMs, row.limitMs + 100);
        // At 5 ms a send, 20000 ms allow about 4000 sends, so a count near 5000 would mean the
        // loop ran on past its time limit.
        EXPECT_LT(restarting.sends, 5000);
        // The reported word is that of the jump opcode, counted with the length word as 0. In the
        // second row opcode 162 and its operand take words 1 and 2, which moves the jump from word
        // 3 to word 5.
        EXPECT_EQ(
            LinesAt(MsgError),
            (Lines{row.limitMs == 3000 ? "Runtime code error at word 5 (command 83): routine time limit reached !"
                                       : "Runtime code error at word 3 (command 83): routine time limit reached !"}));
        EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    }
}

// A clock that stands still cannot end a loop; the budget of turns still does.
TEST_F(InterpreterTest, LoopOnAStoppedClockEndsOnTheBudget) {
    // Reading the virtual clock normally moves it on a little. With a step of 0 and no exchange in
    // the loop, time never passes, so the time limit cannot be reached and the count of turns is
    // what remains to stop the block.
    clock.SetReadStepUs(0);
    EXPECT_EQ(Run({83, Neg(-1)}), 0);
    EXPECT_EQ(LinesAt(MsgError), (Lines{"Runtime code error at word 1 (command 83): routine does not end !"}));
}

// Esc in the progress dialog ends a looping routine as a break, within a
// fraction of a second and without an error line.
TEST_F(InterpreterTest, BreakInTheProgressDialogEndsALoopingRoutine) {
    // The dialog has to be open before the routine starts, since the break arrives through it
    // while the loop is running.
    OpenProgressDialog("Programming", 32);
    shell.breakOnPump = 3;
    SetRoutine(1, RoutineInterpreted, Code({124, 0x24, 83, Neg(-3)}));
    const std::uint64_t start = clock.Now();
    EXPECT_EQ(RunFunction(1), 0);
    // The routine's own limit is 20 seconds, so ending in under one second shows that the break
    // ended it and not the time-out.
    EXPECT_LT((clock.Now() - start) / 1000, 1000u);
    EXPECT_EQ(OperationState.UserAbortFlag, 1);
    // A break returns 0 like a failure does; the abort flag and the missing error line are what
    // tell the two apart.
    EXPECT_TRUE(LinesAt(MsgError).empty());
    CloseProgressDialog();
}

TEST_F(InterpreterTest, FailingNestedRoutineEndsTheCaller) {
    SetRoutine(1, RoutineInterpreted, Code({124, 0x24, 5}));  // 5 is no opcode
    SetRoutine(2, RoutineInterpreted, Code({126, 0x23, 0x10}));
    // Routine 2 succeeds, so the caller goes on to routine 1, which sends 0x24 and then meets the
    // unknown opcode. Its 0 is passed up and the caller stops before sending 0x25. Commands
    // already sent by the nested routines are not taken back.
    EXPECT_EQ(Run({13, 2, 13, 1, 124, 0x25}), 0);
    EXPECT_EQ(Transcript(), (Lines{WireCommand(CmdProbeModule), "D 10", WireCommand(CmdEndLedUpdate)}));
}

TEST_F(InterpreterTest, RunStateIsAFlagNotACount) {
    // Notes the run state as seen from inside each send, because by the time the block returns the
    // state is idle again and the values in between are gone.
    struct Recorder : CDrvBase {
        std::vector<int> states;
        int SendCommand(int) override {
            states.push_back(InterpreterRunState);
            return 1;
        }
    } recorder;
    ProgrammerLink = &recorder;
    SetRoutine(1, RoutineInterpreted, Code({124, 3}));
    EXPECT_EQ(Run({124, 1, 13, 1, 124, 2}), 1);
    // The outer send sees 1, the nested send sees 1 again and not a depth of 2, and the outer send
    // after the nested routine sees 2. Code that reads this state must not treat it as a nesting
    // level.
    EXPECT_EQ(recorder.states, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(InterpreterRunState, InterpreterIdle);

    CurrentEdition = Edition::ParallelPort;
    // The value 7 is one the other edition's run never showed, so finding it both during the send
    // and afterwards proves that nothing wrote to the state.
    InterpreterRunState = 7;  // untouched by that edition's interpreter
    recorder.states.clear();
    EXPECT_EQ(Run({124, 1}), 1);
    EXPECT_EQ(recorder.states, (std::vector<int>{7}));
    EXPECT_EQ(InterpreterRunState, 7);
}

TEST_F(InterpreterTest, PauseFlushesBeforeTheBoxInTheUsbEditionOnly) {
    // Stores how many boxes were open to view at the moment of each flush, which turns the order
    // of flush and box into a number that can be compared.
    struct Flusher : CDrvBase {
        testsupport::FakeShell* shell = nullptr;
        std::vector<std::size_t> boxesAtFlush;
        int result = 1;
        int FlushQueue() override {
            boxesAtFlush.push_back(shell->boxes.size());
            return result;
        }
    } flusher;
    flusher.shell = &shell;
    ProgrammerLink = &flusher;

    EXPECT_EQ(Run({40, 7}), 1);
    // One flush with no box shown yet: queued commands reach the programmer before the operator is
    // asked to wait, so the hardware is in the state the pause is meant for.
    EXPECT_EQ(flusher.boxesAtFlush, (std::vector<std::size_t>{0}));
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "Pause 7");

    // The failure is held back until the operator has seen the box. The count of boxes rises to 2,
    // the block returns 0 and the command after the pause is not run.
    flusher.result = 0;  // a failed flush ends the block after the box
    EXPECT_EQ(Run({40, 8, 124, 1}), 0);
    EXPECT_EQ(shell.boxes.size(), 2u);

    CurrentEdition = Edition::ParallelPort;
    flusher.boxesAtFlush.clear();
    EXPECT_EQ(Run({40, 9}), 1);
    EXPECT_TRUE(flusher.boxesAtFlush.empty());
    EXPECT_EQ(shell.boxes.back().text, "Pause 9");
}

TEST_F(InterpreterTest, MessagesAndPendingMessage) {
    // Opcode 41 takes a text index and then a level: index 4 with level 3 comes out as a warning,
    // index 2 with level 1 as information. Opcode 67 shows nothing and only stores its operand as
    // the pending message.
    EXPECT_EQ(Run({41, 4, 3, 41, 2, 1, 67, 5}), 1);
    EXPECT_EQ(LinesAt(MsgWarning), (Lines{"Erasing ..."}));
    EXPECT_EQ(LinesAt(MsgInfo), (Lines{RuntimeMessageTexts[2]}));
    EXPECT_EQ(SystemSettings.PendingMessage, 5);
}

// Routines name their texts by number, so an entry inserted or removed in the tables would make
// existing routine code show the wrong message. Index 11 is the highest one accepted by opcode 41;
// MessageOutsideTheTable covers 12.
TEST_F(InterpreterTest, MessageTablesKeepTheirIndexes) {
    EXPECT_STREQ(RuntimeMessageTexts[0], "");
    EXPECT_STREQ(RuntimeMessageTexts[2],
                 "Warning: Because the device's highest program memory space \nis not blank, so this location will "
                 "not be programmed.");
    EXPECT_STREQ(RuntimeMessageTexts[11], "The READ function for this chip only read the Configuration !");
    EXPECT_STREQ(SystemMessageTexts[2], "Over current detected on module %x !");
    EXPECT_STREQ(SystemMessageTexts[7], "The device has been secured !");
}

TEST_F(InterpreterTest, UnknownOpcodesEndTheBlock) {
    // The values include gaps between known opcodes, the 0 of an empty word and 0xFFFF. The last
    // one shows that the whole 16-bit word is compared, since the low byte alone would be reported
    // as 255.
    for (std::uint16_t op : {0, 12, 17, 20, 30, 44, 55, 62, 66, 68, 80, 100, 123, 139, 155, 169, 175, 0xFFFF}) {
        shell.lines.clear();
        // The command in front proves the block was started, and the 0 shows that an unknown
        // opcode stops it. Going on would be wrong because the number of operand words to pass
        // over is not known.
        EXPECT_EQ(Run({124, 0x24, op, 124, 0x25}), 0) << op;
        EXPECT_EQ(LinesAt(MsgResult), (Lines{"Unknow runtime command reached ! (" + std::to_string(op) + ")"}));
    }
}

// --- delays and timing ------------------------------------------------------------------

TEST_F(InterpreterTest, DelaysChooseShortOrLong) {
    Count(0, 255);
    Count(1, 256);
    // A delay up to 255 fits the short command's single byte. From 256 on, the long command is
    // used with the value divided by 100 and sent low byte first: 256 becomes 2, sent as 02 00,
    // and 70000 becomes 700, sent as BC 02. The division drops the remainder, so 256 loses its
    // last 56.
    EXPECT_EQ(Run({15, 0, 15, 1, 16, 0x1170, 0x0001}), 1);  // 70000: 700 = 0x02BC
    EXPECT_EQ(Transcript(), (Lines{WireCommand(CmdShortDelay), "D FF", WireCommand(CmdLongDelay), "D 02", "D 00",
                                   WireCommand(CmdLongDelay), "D BC", "D 02"}));
}

TEST_F(InterpreterTest, LinkTimeoutFromOperandOrVariable) {
    EXPECT_EQ(Run({162, 7}), 1);
    EXPECT_EQ(LinkTimeout.duration, 7000u);
    // Only the low 16 bits of the variable count as seconds: 0x10003 gives 3, hence 3000 ms.
    // Taking all the bits would give a time-out of more than 18 hours.
    Var(2).SetValue(0x10003);
    EXPECT_EQ(Run({163, 2}), 1);
    EXPECT_EQ(LinkTimeout.duration, 3000u);
}

// --- variable data ---------------------------------------------------------------------

struct VariableCase {
    const char* name;
    std::vector<std::uint8_t> v0;  // before; the rest of the 32 bytes is 0
    std::vector<std::uint8_t> v1;
    // The block's words without the length word, which the test puts in front.
    std::vector<std::uint16_t> code;
    std::vector<std::uint8_t> expected;  // v0 after
};

// Fills up to the full 32 bytes with zeros, so a case lists only the bytes it cares about while
// the comparison still covers the whole variable. Bytes past the 32nd are ignored.
std::array<std::uint8_t, 32> Pad(const std::vector<std::uint8_t>& bytes) {
    std::array<std::uint8_t, 32> out{};
    for (std::size_t i = 0; i < bytes.size() && i < 32; ++i) out[i] = bytes[i];
    return out;
}

class VariableOpcodes : public InterpreterTest, public ::testing::WithParamInterface<VariableCase> {};

TEST_P(VariableOpcodes, ChangeTheDestination) {
    const VariableCase& c = GetParam();
    Var(0).Bytes = Pad(c.v0);
    Var(1).Bytes = Pad(c.v1);
    Var(2).SetValue(2);  // an offset, bit number or count held in a variable
    // Used as a bit number: in SetOneBitAtVariableBit bit 12 is bit 4 of byte 1, which is why that
    // case expects 0x10 in the second byte.
    Var(3).SetValue(12);
    // Four different bytes make the order visible. Values are stored low byte first, so three
    // bytes copied from this parameter come out as 11 22 33.
    Count(0, 0x44332211);
    RoutineBody body;
    // The length word counts words and not bytes, and does not count itself. Its high byte is
    // fixed at 0, which limits a case to 255 words.
    body.push_back(static_cast<std::uint8_t>(c.code.size()));
    body.push_back(0);
    for (std::uint16_t w : c.code) {
        body.push_back(static_cast<std::uint8_t>(w));
        body.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    EXPECT_EQ(ExecuteRuntimeCode(body), 1);
    // Compares all 32 bytes, so a write that strays past its range fails the case even when the
    // intended bytes are right.
    EXPECT_EQ(Var(0).Bytes, Pad(c.expected));
    EXPECT_TRUE(LinesAt(MsgError).empty());
}

// Every byte differs from its neighbours, so a copy that starts one byte off, or reads bytes it
// has already overwritten, gives a different result.
const std::vector<std::uint8_t> Ramp8 = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};

// Bit numbers run from the low bit of byte 0 across the whole variable. In ImmediateBits 8 bits of
// 0x05 go to bit 4: the 5 fills the upper half of byte 0 (0x5F) and the 0 the lower half of byte 1
// (0xF0). A bit field's destination wraps: 4 bits at bit 254 set bits 254, 255, 0 and 1.
// Arithmetic is signed on 32 bits, so -7 / 2 gives -3 with remainder -1, and the smallest value
// divided by -1 stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Interpreter, VariableOpcodes,
    ::testing::Values(
        VariableCase{"InlineBytes", {}, {}, {22, 0, 1, 3, 0xBBAA, 0x00CC}, {0, 0xAA, 0xBB, 0xCC}},
        VariableCase{"InlineBytesToTheLastByte", {}, {}, {22, 0, 31, 1, 0x00EE}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,
                                                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,
                                                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEE}},
        VariableCase{"ImmediateBits", {0xFF, 0xFF}, {}, {23, 0, 4, 0x0005, 0x0000, 8}, {0x5F, 0xF0}},
        VariableCase{"ParameterBytes", {}, {}, {24, 0, 1, 3, 0}, {0, 0x11, 0x22, 0x33}},
        VariableCase{"CopyBytes", {}, Ramp8, {35, 0, 1, 1, 4, 3}, {0, 0x14, 0x15, 0x16}},
        VariableCase{
            "CopyBytesOverlapping", Ramp8, {}, {35, 0, 2, 0, 0, 4}, {0x10, 0x11, 0x10, 0x11, 0x12, 0x13, 0x16, 0x17}},
        VariableCase{"CopyBytesDestinationFromVariable", {}, Ramp8, {31, 0, 2, 1, 0, 2}, {0, 0, 0x10, 0x11}},
        VariableCase{"CopyBytesSourceFromVariable", {}, Ramp8, {32, 0, 0, 1, 2, 2}, {0x12, 0x13}},
        VariableCase{"CopyBytesAllFromVariables", {}, Ramp8, {33, 0, 2, 1, 2, 2}, {0, 0, 0x12, 0x13}},
        VariableCase{"CopyOneBit", {0x00}, {0x80}, {34, 0, 1, 1, 7}, {0x02}},
        VariableCase{"CopyBitField", {}, {0xB4}, {36, 0, 4, 1, 2, 4}, {0xD0}},
        VariableCase{"CopyBitFieldWithinOneVariable", {0x0F}, {}, {36, 0, 2, 0, 0, 4}, {0x3F}},
        VariableCase{
            "CopyBitFieldDestinationWraps", {}, {0x0F}, {36, 0, 254, 1, 0, 4}, {0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,
                                                                                0,    0, 0, 0, 0, 0, 0, 0, 0, 0,   0,
                                                                                0,    0, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
        VariableCase{"CopyBitFieldDestinationAndCountFromVariables", {}, {0xFF}, {37, 0, 2, 1, 0, 2}, {0x0C}},
        VariableCase{"CopyBitFieldSourceAndCountFromVariables", {}, {0x0C}, {38, 0, 0, 1, 2, 2}, {0x03}},
        VariableCase{"CopyBitFieldAllFromVariables", {}, {0x0C}, {39, 0, 2, 1, 2, 2}, {0x0C}},
        VariableCase{"ReverseBits", {0x01, 0xF0}, {}, {65, 0, 4}, {0x08, 0xF0}},
        VariableCase{"ReverseBitsKeepsTheBitsAbove", {0x13, 0xFF}, {}, {65, 0, 5}, {0x19, 0xFF}},
        VariableCase{"SetBitRangeAtVariableBit", {}, {}, {69, 0, 2, 1, 3}, {0x1C}},
        VariableCase{"ClearBitRange", {0xFF}, {}, {70, 0, 1, 2, 3}, {0xF1}},
        VariableCase{"SetOneBitAtVariableBit", {}, {}, {71, 0, 3, 9}, {0x00, 0x10}},
        VariableCase{"ClearOneBit", {0xFF}, {}, {72, 0, 7, 0}, {0x7F}},
        VariableCase{"AndBytes", {0xF0, 0xFF}, {0x3C, 0x0F}, {120, 1, 0, 1, 1}, {0x30, 0xFF}},
        VariableCase{"OrBytes", {0x01}, {0x10, 0x22}, {120, 2, 0, 1, 2}, {0x11, 0x22}},
        VariableCase{"XorBytes", {0xFF}, {0x0F}, {120, 3, 0, 1, 1}, {0xF0}},
        VariableCase{"CopyBytesByOtherKind", {0xFF}, {0x0F}, {120, 9, 0, 1, 1}, {0x0F}},
        VariableCase{"CombineImmediate", {0xFF, 0xFF, 0xFF}, {}, {128, 1, 0, 0x3412, 0x0056, 2}, {0x12, 0x34, 0xFF}},
        VariableCase{"Add", {0xFE, 0xFF, 0xFF, 0xFF}, {5}, {121, 0, 0, 1}, {3, 0, 0, 0}},
        VariableCase{"Subtract", {2}, {5}, {121, 1, 0, 1}, {0xFD, 0xFF, 0xFF, 0xFF}},
        VariableCase{"Multiply", {0xFD, 0xFF, 0xFF, 0xFF}, {5}, {121, 2, 0, 1}, {0xF1, 0xFF, 0xFF, 0xFF}},
        VariableCase{"DivideTruncates", {0xF9, 0xFF, 0xFF, 0xFF}, {2}, {121, 3, 0, 1}, {0xFD, 0xFF, 0xFF, 0xFF}},
        VariableCase{
            "RemainderTakesTheSignOfD", {0xF9, 0xFF, 0xFF, 0xFF}, {2}, {121, 4, 0, 1}, {0xFF, 0xFF, 0xFF, 0xFF}},
        VariableCase{"SmallestDividedByMinusOneWraps",
                     {0, 0, 0, 0x80},
                     {0xFF, 0xFF, 0xFF, 0xFF},
                     {121, 3, 0, 1},
                     {0, 0, 0, 0x80}},
        VariableCase{"OtherArithmeticKindDoesNothing", {7}, {5}, {121, 5, 0, 1}, {7}},
        VariableCase{"AddImmediate", {1}, {}, {129, 0, 0, 0xFFFF, 0x0000}, {0x00, 0x00, 0x01}},
        VariableCase{"DecrementWraps", {}, {}, {130, 0}, {0xFF, 0xFF, 0xFF, 0xFF}},
        VariableCase{"Increment", {0xFF, 0xFF}, {}, {140, 0}, {0x00, 0x00, 0x01}},
        VariableCase{
            "CountOfZeroWritesNothing", {0x55}, {0xAA}, {35, 0, 0, 1, 0, 0, 23, 0, 0, 0xFFFF, 0xFFFF, 0}, {0x55}}),
    [](const ::testing::TestParamInfo<VariableCase>& info) { return std::string(info.param.name); });

// --- configuration and buffer ------------------------------------------------------------

TEST_F(InterpreterTest, ConfigurationValuesByKindAndIndex) {
    // Opcodes 18 and 19 read a configuration value and 73 and 74 write one; the second of each
    // pair takes the index from a variable. Kind 0 selects the check values, 1 the radio choices
    // and 2 the numbers.
    RuntimeData.ConfigBlock = std::make_unique<TOptionBlock>();
    TOptionBlock& block = *RuntimeData.ConfigBlock;
    block.Numbers[1] = -2;
    block.RadioChoices[3] = 0xFFFF;
    block.CheckValues[0] = 0x80000001;
    Var(5).SetValue(3);
    EXPECT_EQ(Run({18, 2, 1, 0, 19, 1, 5, 1, 18, 0, 0, 2}), 1);
    // Numbers keep their sign, so -2 fills all 32 bits, unlike the 16-bit radio choice on the next
    // line.
    EXPECT_EQ(Var(0).Value(), 0xFFFFFFFEu);
    EXPECT_EQ(Var(1).Value(), 0xFFFFu);  // a radio choice is widened without sign
    EXPECT_EQ(Var(2).Value(), 0x80000001u);

    Var(6).SetValue(0x12345);
    EXPECT_EQ(Run({73, 1, 2, 6, 74, 2, 5, 6, 18, 3, 0, 7}), 1);
    EXPECT_EQ(block.RadioChoices[2], 0x2345);  // its low 16 bits
    EXPECT_EQ(block.Numbers[3], 0x12345);
    EXPECT_EQ(Var(7).Value(), 0u);  // kind 3 does nothing

    // Code that asks for options must also run when no configuration is loaded: the opcode is
    // passed over, the variable keeps its value and the block still succeeds.
    RuntimeData.ConfigBlock.reset();
    EXPECT_EQ(Run({18, 2, 1, 7}), 1);  // without a configuration nothing happens
    EXPECT_EQ(Var(7).Value(), 0u);
}

TEST_F(InterpreterTest, BufferBytesAtScaledAddresses) {
    OperationState.MainBuffer = std::make_unique<TBuffer>(0x40, 1);
    const std::uint8_t stored[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    OperationState.MainBuffer->Write(stored, 6, 4);
    // Sets the scale between the addresses in routine code and bytes in the buffer. With 2,
    // address 3 means byte 6 and address 0x10 means byte 0x20. Only the address is scaled: counts
    // stay in bytes, so three bytes read from address 3 come from 6, 7 and 8.
    SetRuntimeBuffer(2);
    Var(1).SetValue(3);
    EXPECT_EQ(Run({63, 1, 0, 3}), 1);
    EXPECT_EQ(Var(0).Bytes[0], 0xA1);
    EXPECT_EQ(Var(0).Bytes[2], 0xA3);
    EXPECT_EQ(Var(0).Bytes[3], 0);
    EXPECT_EQ(Run({64, 4, 0, 2, 1}), 1);
    EXPECT_EQ(Var(2).Bytes[0], 0xA3);

    Var(3).SetValue(0x5A5B);
    // Writes two bytes of variable 3 at immediate address 0x10 and then one byte at the address
    // held in variable 1. The low byte goes first, so 0x5A5B is stored as 5B 5A.
    EXPECT_EQ(Run({76, 0x10, 0, 3, 2, 75, 1, 3, 1}), 1);
    EXPECT_EQ(OperationState.MainBuffer->GetByte(0x20), 0x5B);
    EXPECT_EQ(OperationState.MainBuffer->GetByte(0x21), 0x5A);
    EXPECT_EQ(OperationState.MainBuffer->GetByte(6), 0x5B);

    // Without a buffer a read leaves its variable as it was and the block goes on. The 0x77 is
    // there to tell an untouched variable from one that was cleared.
    RuntimeData.RuntimeBuffer = nullptr;
    Var(4).SetValue(0x77);
    EXPECT_EQ(Run({64, 0, 0, 4, 4}), 1);
    EXPECT_EQ(Var(4).Value(), 0x77u);
}

// --- programmer commands ---------------------------------------------------------------

struct CommandCase {
    const char* name;
    // One bit for each module, bit 0 for module 0. It decides which modules the per-module opcodes
    // send to.
    std::uint8_t activeMask;
    std::vector<std::uint16_t> code;
    Lines transcript;
};

class CommandOpcodes : public InterpreterTest, public ::testing::WithParamInterface<CommandCase> {};

// Fixes the state that the address bytes draw on. A low nibble of 9 becomes the current module in
// opcode 148, so 0xD9 is sent as D3, while a nibble of A repeats the command for each active
// module: mask 0x05 turns 0x1A into 10 and then 12. Data bytes that happen to end in 9, such as
// 0xC9, go out unchanged.
TEST_P(CommandOpcodes, SendWhatTheCodeSays) {
    const CommandCase& c = GetParam();
    SystemSettings.ActiveModuleMask = c.activeMask;
    SystemSettings.InactiveModuleMask = static_cast<std::uint8_t>(~c.activeMask);
    SystemSettings.CurrentModule = 3;
    Var(1).SetValue(0x0000C3B2);
    // Read from bit 0 upwards by opcodes 145 and 146, which add one bit to each data byte: A0, B0,
    // C0 become A0, B1, C1. Opcode 146 stops after the first set bit, at B1.
    Var(2).SetValue(0b0110);
    RoutineBody body;
    body.push_back(static_cast<std::uint8_t>(c.code.size()));
    body.push_back(0);
    for (std::uint16_t w : c.code) {
        body.push_back(static_cast<std::uint8_t>(w));
        body.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    EXPECT_EQ(ExecuteRuntimeCode(body), 1);
    EXPECT_EQ(Transcript(), c.transcript);
}

// When a data opcode sends less than it carries, it must still step over its remaining inline
// words. PerModuleDataUntilTheFirstSetBit and NoModuleSendsNothing check this with a command
// behind the data: were the words not passed over, 0xC0 or 0xA1 would be taken for an opcode.
INSTANTIATE_TEST_SUITE_P(
    Interpreter, CommandOpcodes,
    ::testing::Values(
        CommandCase{"Command", 0xFF, {124, 0x124}, {WireCommand(CmdEndLedUpdate)}},
        CommandCase{"CommandAndByte", 0xFF, {126, CmdSelectTestPin, 0x1FF}, {WireCommand(CmdSelectTestPin), "D FF"}},
        CommandCase{
            "CommandAndTwoBytes", 0xFF, {125, CmdGroupPower, 0x2F, 0x40}, {WireCommand(CmdGroupPower), "D 2F", "D 40"}},
        CommandCase{"CommandPerDataWord",
                    0xFF,
                    {127, CmdSelectTestPin, 3, 0x101, 0x02, 0x03},
                    {WireCommand(CmdSelectTestPin), "D 01", WireCommand(CmdSelectTestPin), "D 02",
                     WireCommand(CmdSelectTestPin), "D 03"}},
        CommandCase{"DataByte", 0xFF, {174, 0x1FF}, {"D FF"}},
        CommandCase{"DataFromVariable", 0xFF, {46, 1, 1}, {"D C3"}},
        CommandCase{"CommandFromVariable", 0xFF, {47, 1, 0}, {WireCommand(0xB2)} /* the low byte of variable 1 */},
        CommandCase{"CurrentModuleForNibbleNine",
                    0xFF,
                    {148, CmdModuleControl, 0xD9, 0xC9, 148, CmdModuleControl, 0xD5, 0xC0},
                    {WireCommand(CmdModuleControl), "D D3", "D C9", WireCommand(CmdModuleControl), "D D5", "D C0"}},
        CommandCase{"PerModule",
                    0x05,
                    {141, CmdSelectTestPin, 0x1A},
                    {WireCommand(CmdSelectTestPin), "D 10", WireCommand(CmdSelectTestPin), "D 12"}},
        CommandCase{"PerModuleWithByte",
                    0x81,
                    {142, CmdModuleControl, 0xDA, 0xC9},
                    {WireCommand(CmdModuleControl), "D D0", "D C9", WireCommand(CmdModuleControl), "D D7", "D C9"}},
        CommandCase{"PerModuleGroupAddress",
                    0xFF,
                    {142, CmdModuleControl, 0xD9, 0xC9},
                    {WireCommand(CmdModuleControl), "D DF", "D C9"}},
        CommandCase{"PerModuleWithTwoBytes",
                    0x02,
                    {143, CmdSetModuleChannel, 0xDA, 3, 0x40},
                    {WireCommand(CmdSetModuleChannel), "D D1", "D 03", "D 40"}},
        CommandCase{"PerModuleWithVariableByte",
                    0x02,
                    {147, CmdWriteModuleItem, 0xEA, 0x10, 1, 1},
                    {WireCommand(CmdWriteModuleItem), "D E1", "D 10", "D C3"}},
        CommandCase{"PerModuleData",
                    0x03,
                    {144, CmdSelectTestPin, 0x0A, 2, 0xA1, 0xA2},
                    {WireCommand(CmdSelectTestPin), "D 00", "D A1", WireCommand(CmdSelectTestPin), "D 00", "D A2",
                     WireCommand(CmdSelectTestPin), "D 01", "D A1", WireCommand(CmdSelectTestPin), "D 01", "D A2"}},
        CommandCase{"PerModuleDataWithBits",
                    0x01,
                    {145, CmdSelectTestPin, 0x0A, 2, 3, 0xA0, 0xB0, 0xC0},
                    {WireCommand(CmdSelectTestPin), "D 00", "D A0", WireCommand(CmdSelectTestPin), "D 00", "D B1",
                     WireCommand(CmdSelectTestPin), "D 00", "D C1"}},
        CommandCase{"PerModuleDataUntilTheFirstSetBit",
                    0x01,
                    {146, CmdSelectTestPin, 0x0A, 2, 3, 0xA0, 0xB0, 0xC0, 124, CmdEndLedUpdate},
                    {WireCommand(CmdSelectTestPin), "D 00", "D A0", WireCommand(CmdSelectTestPin), "D 00", "D B1",
                     WireCommand(CmdEndLedUpdate)}},
        CommandCase{"NoModuleSendsNothing",
                    0x00,
                    {144, CmdSelectTestPin, 0x0A, 2, 0xA1, 0xA2, 124, CmdEndLedUpdate},
                    {WireCommand(CmdEndLedUpdate)}}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(InterpreterTest, SetChannelSendsTheDacCodeOfTheEnteredVolts) {
    params[4].kind = 0;
    params[4].value = 500;  // 5.00 V
    EXPECT_EQ(Run({122, 1, 4}), 1);
    // The expected code comes from the same conversion the runtime offers, so this checks that the
    // entered value reaches the right channel in volts (500 becomes 5.00) and not the conversion
    // itself.
    const int code = FloatVoltsToDacCode(1, 5.0f);
    char data[8];
    std::snprintf(data, sizeof data, "D %02X", code);
    EXPECT_EQ(Transcript(), (Lines{WireCommand(CmdSetChannel), "D 01", data}));
}

TEST_F(InterpreterTest, ReadByteIntoVariableLeavesQUnlessTheReadFails) {
    SystemSettings.CurrentModule = 2;
    // The module state byte of module 2, read into byte 5 of variable 1.
    Var(3).SetValue(6);
    // The variable index is taken from the low byte only, so 0x101 means variable 1. The request
    // has to be sent first, because opcode 132 just fetches the reply that is waiting.
    EXPECT_EQ(Run({125, 0x65, 0xE2, 0xF7, 132, 0x101, 5, 124, 0x24}), 1);
    EXPECT_EQ(Var(1).Bytes[5], core.StateByte(2));
    EXPECT_EQ(Transcript().back(), WireCommand(CmdEndLedUpdate));

    // A read the unit does not answer ends the block: what the variable
    // holds is no answer, and the caller must not take it for one.
    link.ClearTranscript();
    Var(1).Bytes[6] = 0x5A;
    // Opcode 133 takes the byte offset from variable 3, here 6. No request came before it, so
    // there is no reply to fetch, and the 0x5A put there beforehand must survive.
    EXPECT_EQ(Run({133, 1, 3, 124, 0x24}), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_EQ(Var(1).Bytes[6], 0x5A);
    EXPECT_TRUE(Transcript().empty() || Transcript().back() != WireCommand(CmdEndLedUpdate));
}

TEST_F(InterpreterTest, RepliesFillTheSixteenByteArea) {
    SystemSettings.CurrentModule = 1;
    char state[8];
    std::snprintf(state, sizeof state, "R %02X", core.StateByte(1));
    // One opcode reads two items: the 9 in 0xE9 is replaced by the current module, and each item
    // is requested and read on its own. The low nibble of the item chooses where the reply goes,
    // so 0xF7 lands in byte 7.
    EXPECT_EQ(Run({131, 0xE9, 2, 0xF7, 0x1A}), 1);
    EXPECT_EQ(Transcript(), (Lines{WireCommand(CmdReadModuleStatus), "D E1", "D F7", state,
                                   WireCommand(CmdReadModuleStatus), "D E1", "D 1A", "R 00"}));
    EXPECT_EQ(RuntimeData.ReplyBytes[7], core.StateByte(1));
    // The reply area runs on from ReplyBytes into ModuleAddressList, whose first entry is byte 8.
    // A read of an item with a low nibble of 8 or more therefore overwrites entries of the module
    // list.
    EXPECT_EQ(RuntimeData.ModuleAddressList[2], 0x00);  // item 0x1A lands in byte 10

    RuntimeData.ReplyBytes[1] = 0x04;
    RuntimeData.ReplyBytes[2] = 0x00;
    RuntimeData.ModuleAddressList[7] = 0x80;
    // bits: (reply 1 & 4) -> bit 2, (reply 2 & 0xFF) -> bit 1, (reply 15 & 0x80) -> bit 0
    EXPECT_EQ(Run({173, 3, 1, 4, 2, 0xFF, 15, 0x80, 6}), 1);
    EXPECT_EQ(Var(6).Value(), 0b101u);
}

TEST_F(InterpreterTest, FailingReadConsumesAllItemsAndEndsTheBlock) {
    sim::FaultPlan plan;
    // Each item takes four exchanges, the command, two data bytes and the read, so the second
    // item's read is number 8.
    plan.SilentExchanges = {8};  // the read of the second item
    core.Inject(plan);
    RuntimeData.ReplyBytes[2] = 0x77;
    EXPECT_EQ(Run({131, 0xE0, 3, 0xF7, 0xF2, 0xF3, 124, 0x24}), 0);
    // Nothing of the third item is sent after the failed read, and its value 0xF3 is not run as an
    // opcode either. The missing reply also leaves byte 2 at its earlier 0x77.
    EXPECT_EQ(Transcript().size(), 8u);
    EXPECT_EQ(Transcript().back(), "R no reply");
    EXPECT_EQ(RuntimeData.ReplyBytes[2], 0x77);
    EXPECT_TRUE(LinesAt(MsgError).empty());
}

TEST_F(InterpreterTest, FailingFirstSendStopsTheDataCommands) {
    sim::FaultPlan plan;
    plan.SilentExchanges = {1};
    core.Inject(plan);
    EXPECT_EQ(Run({127, 0x4E, 3, 5, 6, 7}), 0);
    // The data byte belonging to the failed command still goes out, since command and byte are
    // sent as a pair. The pairs for 6 and 7 are then dropped.
    EXPECT_EQ(Transcript(), (Lines{WireCommand(CmdShortDelay) + " no reply", "D 05"}));
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
}

// --- module list and comparisons ------------------------------------------------------------

struct ModuleListCase {
    // The low nibble chooses how the list is made and the high nibble is carried into every
    // address: 0x3A for module 7 gives 0x37.
    std::uint8_t selector;
    std::uint8_t mask;
    bool concurrent;
    bool lowHalf;
    std::vector<std::uint8_t> addresses;
};

// GoogleTest finds this by its argument's type, so it has to stay in the same namespace as the
// struct. The int casts make the bytes print as numbers and not as characters.
void PrintTo(const ModuleListCase& c, std::ostream* os) {
    *os << std::hex << std::uppercase << "selector " << int{c.selector} << " mask " << int{c.mask}
        << (c.concurrent ? " concurrent" : "") << (c.lowHalf ? " low half" : "");
}

class ModuleLists : public InterpreterTest, public ::testing::WithParamInterface<ModuleListCase> {};

// Nibble 9 uses group addresses where it can: mask 0x3F holds the whole low half, so it becomes 8,
// followed by 4 and 5 alone, and 0xFF becomes F. Nibble A lists every active module singly. B
// ignores the mask, and D and E keep to the half being programmed in concurrent mode, so D with
// mask 0x36 on the high half leaves 4 and 5. Other nibbles pass through unchanged.
TEST_P(ModuleLists, ExpandTheSelector) {
    const ModuleListCase& c = GetParam();
    // The two flags are set together, and only with both on does the choice of half affect the
    // rows here.
    SystemSettings.MassProductionRunning = c.concurrent;
    SystemSettings.ConcurrentMode = c.concurrent;
    SystemSettings.ProgrammingHalf = c.lowHalf;
    const int count = BuildModuleList(c.selector, c.mask);
    EXPECT_EQ(std::vector<std::uint8_t>(RuntimeData.ModuleAddressList, RuntimeData.ModuleAddressList + count),
              c.addresses);
}

INSTANTIATE_TEST_SUITE_P(
    Interpreter, ModuleLists,
    ::testing::Values(
        ModuleListCase{0xD9, 0x3F, false, false, {0xD8, 0xD4, 0xD5}},
        ModuleListCase{0xD9, 0xF3, false, false, {0xDC, 0xD0, 0xD1}}, ModuleListCase{0xD9, 0xFF, false, false, {0xDF}},
        ModuleListCase{0xD9, 0x25, false, false, {0xD0, 0xD2, 0xD5}}, ModuleListCase{0xD9, 0x00, false, false, {}},
        ModuleListCase{0xDA, 0xFF, false, false, {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7}},
        ModuleListCase{0x3A, 0x80, false, false, {0x37}}, ModuleListCase{0xDB, 0x00, false, false, {0xDF}},
        ModuleListCase{0xDB, 0x00, true, true, {0xD8}}, ModuleListCase{0xDB, 0x00, true, false, {0xDC}},
        ModuleListCase{0xDD, 0xFF, false, false, {0xDF}}, ModuleListCase{0xDD, 0xFF, true, true, {0xD8}},
        ModuleListCase{0xDD, 0xFF, true, false, {0xDC}}, ModuleListCase{0xDD, 0x36, true, false, {0xD4, 0xD5}},
        ModuleListCase{0xDE, 0xFF, true, true, {0xD0, 0xD1, 0xD2, 0xD3}}, ModuleListCase{0xDE, 0x0F, true, false, {}},
        ModuleListCase{0xE3, 0x00, false, false, {0xE3}}, ModuleListCase{0x2F, 0x00, false, false, {0x2F}},
        ModuleListCase{0xDC, 0x01, false, false, {0xDC}}),
    testsupport::PrintedName{});

// Codes 0 to 5 are equal, not equal, less, less or equal, greater, and greater or equal, all
// unsigned. Code 6 holds when the values share a set bit, 7 when either has one, and 8 when the
// division leaves a remainder. Other codes, -1 included, do not hold. A remainder by 0 is plainly
// false here, whereas the compare opcode reports it as an error before it gets that far.
TEST(CompareValuesTest, Codes) {
    struct Row {
        std::uint32_t a;
        int code;
        std::uint32_t b;
        bool holds;
    };
    const Row rows[] = {
        {5, 0, 5, true},          {5, 0, 6, false}, {5, 1, 6, true},        {0xFFFFFFFF, 2, 1, false},
        {1, 2, 0xFFFFFFFF, true}, {4, 3, 4, true},  {5, 3, 4, false},       {0x80000000, 4, 1, true},
        {4, 5, 4, true},          {3, 5, 4, false}, {0x10, 6, 0x01, false}, {0x11, 6, 0x01, true},
        {0, 7, 0, false},         {0, 7, 2, true},  {7, 8, 7, false},       {7, 8, 4, true},
        {7, 8, 0, false},         {1, 9, 1, false}, {1, 255, 1, false},     {0, -1, 1, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CompareValues(r.a, r.code, r.b) != 0, r.holds) << r.a << " " << r.code << " " << r.b;
}

// --- resident-code opcodes ---------------------------------------------------------------------

TEST_F(InterpreterTest, OverCurrentCheckUpdatesTheModuleFlags) {
    // No module is left active, with seven absent and one failed, so the check has nothing to
    // switch off and its outcome shows only in the two flags.
    for (int i = 0; i < 8; ++i) SystemSettings.ModuleStatus[i] = i < 7 ? ModuleAbsent : ModuleFailed;
    EXPECT_EQ(Run({14}), 1);
    EXPECT_EQ(OperationState.ErrorFlag, 1);
    EXPECT_EQ(OperationState.NoModuleLeftFlag, 1);
    EXPECT_EQ(Transcript().size(), 32u);  // 8 x (C 65, D, D, R): nothing to park
}

TEST_F(InterpreterTest, ModuleControlOpcodesLeaveQ) {
    SystemSettings.ActiveModuleMask = 0x01;
    SystemSettings.InactiveModuleMask = 0xFE;
    sim::FaultPlan plan;
    // The link is lost from the first exchange on, so all three module opcodes meet a failure.
    plan.UnplugAtExchange = 1;
    core.Inject(plan);
    // The module steps fail, yet the block goes on to its end.
    EXPECT_EQ(Run({164, 1, 1, 10, 165, 0, 0, 10, 166, 1, 1, 10}), 1);
    EXPECT_EQ(Transcript().size(), 9u);  // each helper stops at its first module
}

// --- malformed code ------------------------------------------------------------------------------

struct MalformedCase {
    const char* name;
    const char* reason;              // in the operator's line
    // Includes the length word, unlike the code of the other case tables, so a case can give a
    // length that does not fit the words behind it.
    std::vector<std::uint8_t> body;  // the whole block, as bytes
};

// Turns words into bytes, low byte first, and adds no length word. The first number in each list
// is therefore the length the block claims to have.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint16_t> words) {
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t w : words) {
        bytes.push_back(static_cast<std::uint8_t>(w));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return bytes;
}

class MalformedCode : public InterpreterTest, public ::testing::WithParamInterface<MalformedCase> {};

// A malformed block ends with 0, sends nothing of the faulty instruction and
// tells the operator once.
TEST_P(MalformedCode, EndsTheBlockOnce) {
    // Run as a routine so that the 20 second limit is in force, which the endless cases need in
    // order to stop.
    SetRoutine(0, RoutineInterpreted, GetParam().body);
    SetRoutine(1, RoutineInterpreted, Code({61}));
    // Calls itself for RoutineCallingItself. Routine 1 ends at once and serves
    // LoopAroundNestedCalls, while routine 5 is left without a body for the configuration image
    // case.
    SetRoutine(2, RoutineInterpreted, Code({13, 2}));
    // With no configuration the opcode would be passed over and succeed, so the index check is
    // only reached when a block is present.
    RuntimeData.ConfigBlock = std::make_unique<TOptionBlock>();
    EXPECT_EQ(RunFunction(0), 0);
    const Lines errors = LinesAt(MsgError);
    // The nested case unwinds through many callers that all return 0, yet only the place where the
    // fault was found may report it.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(GetParam().reason), std::string::npos) << errors[0];
    // Operands are checked before anything is sent. A command already on its way when its data
    // turns out to be missing would leave the programmer waiting for the rest.
    EXPECT_TRUE(Transcript().empty());
    EXPECT_EQ(InterpreterRunState, InterpreterIdle);
}

// Most cases sit just past a limit. A variable has 32 bytes, so 3 bytes at offset 30 reach 33, and
// 256 bits, so 7 bits at bit 250 reach 257. The kernel here has 8 variables, parameters and
// routines, which makes index 8 the first one outside. A jump distance of 0 marks a structure that
// was never matched, while -1 leads back to the jump itself and ends on the time limit.
INSTANTIATE_TEST_SUITE_P(
    Interpreter, MalformedCode,
    ::testing::Values(
        MalformedCase{"NoLengthWord", "block without its length word", {}},
        MalformedCase{"OddByte", "block without its length word", {0x01}},
        MalformedCase{"LengthBeyondTheBody", "block shorter than its length word", Words({3, 124, 0x24})},
        MalformedCase{"TruncatedOperand", "operand beyond the block", Words({1, 124})},
        MalformedCase{"TruncatedThirtyTwoBitOperand", "operand beyond the block", Words({5, 82, 0, 0, 0, 1})},
        MalformedCase{"TruncatedInlineData", "data beyond the block", Words({4, 22, 0, 0, 6})},
        MalformedCase{"DataCountBeyondTheBlock", "data beyond the block", Words({4, 127, 0x20, 5, 1})},
        MalformedCase{"NegativeDataCount", "negative data count", Words({3, 127, 0x20, Neg(-1)})},
        MalformedCase{"ModuleDataBeyondTheBlock", "data beyond the block", Words({5, 144, 0x20, 0x0A, 3, 1})},
        MalformedCase{"ReplyItemsBeyondTheBlock", "data beyond the block", Words({4, 131, 0xE0, 4, 0xF7})},
        MalformedCase{"VariableOutsideTheKernel", "variable index outside the kernel", Words({2, 130, 8})},
        MalformedCase{"CompareVariableBeyondSixteenBits", "variable index outside the kernel",
                      Words({7, 81, 0, 1, 0, 0, 0, 1})},
        MalformedCase{"VariableFromLowByteOutsideTheKernel", "variable index outside the kernel",
                      Words({3, 132, 0x0108, 0})},
        MalformedCase{"ParameterOutsideTheKernel", "parameter index outside the kernel", Words({2, 15, 8})},
        MalformedCase{"InlineBytesBeyondTheVariable", "bytes beyond the variable", Words({6, 22, 0, 30, 3, 0, 0})},
        MalformedCase{"CopyBeyondTheDestination", "bytes beyond the variable", Words({6, 35, 0, 29, 1, 0, 4})},
        MalformedCase{"CopyBeyondTheSource", "bytes beyond the variable", Words({6, 35, 0, 0, 1, 30, 3})},
        MalformedCase{"ParameterBytesBeyondAValue", "more bytes than a value holds", Words({5, 24, 0, 0, 5, 0})},
        MalformedCase{"ParameterBytesBeyondTheVariable", "bytes beyond the variable", Words({5, 24, 0, 30, 4, 0})},
        MalformedCase{"DataOffsetBeyondTheVariable", "bytes beyond the variable", Words({4, 46, 0, 32, 61})},
        MalformedCase{"CommandOffsetBeyondTheVariable", "bytes beyond the variable", Words({3, 47, 0, 0x100})},
        MalformedCase{"ModuleByteOffsetBeyondTheVariable", "bytes beyond the variable",
                      Words({7, 147, 0x64, 0xEA, 0, 0, 32, 61})},
        MalformedCase{"ReadOffsetBeyondTheVariable", "bytes beyond the variable", Words({3, 132, 0, 32})},
        MalformedCase{"BufferCountBeyondTheVariable", "bytes beyond the variable", Words({4, 63, 0, 1, 33})},
        MalformedCase{"NegativeBufferCount", "bytes beyond the variable", Words({5, 76, 0, 0, 1, Neg(-1)})},
        MalformedCase{"ByteCombineBeyondTheVariable", "bytes beyond the variable", Words({5, 120, 1, 0, 1, 33})},
        MalformedCase{"ImmediateCombineBeyondAValue", "more bytes than a value holds", Words({6, 128, 1, 0, 0, 0, 5})},
        MalformedCase{"ImmediateBitsBeyondAValue", "more bits than a value holds", Words({6, 23, 0, 0, 0, 0, 33})},
        MalformedCase{"ImmediateBitsBeyondTheVariable", "bits beyond the variable", Words({6, 23, 0, 250, 0, 0, 7})},
        MalformedCase{"BitFieldBeyondTheSource", "bits beyond the variable", Words({6, 36, 0, 0, 1, 250, 7})},
        MalformedCase{"BitFieldCountBeyondTheVariable", "bits beyond the variable", Words({6, 36, 0, 0, 1, 0, 257})},
        MalformedCase{"BitRangeBeyondTheVariable", "bits beyond the variable", Words({5, 70, 0, 255, 1, 2})},
        MalformedCase{"LogBytesBeyondTheVariable", "bytes beyond the variable", Words({4, 160, 0, 4, 30})},
        MalformedCase{"ReplyIndexOfSixteen", "reply byte outside the reply area", Words({5, 173, 1, 16, 1, 0})},
        MalformedCase{"MoreReplyBitsThanAValue", "more bits than a value holds", Words({2, 173, 33})},
        MalformedCase{"MessageOutsideTheTable", "message index outside the table", Words({3, 41, 12, 1})},
        MalformedCase{"ConfigurationIndexOutsideTheBlock", "configuration index outside the block",
                      Words({4, 18, 2, 32, 0})},
        MalformedCase{"DivisionByZero", "division by 0", Words({4, 121, 3, 0, 1})},
        MalformedCase{"RemainderByZero", "division by 0", Words({5, 129, 4, 0, 0, 0})},
        MalformedCase{"CompareRemainderByZero", "remainder by 0", Words({7, 81, 0, 0, 8, 1, 0, 2})},
        MalformedCase{"JumpBeyondTheEnd", "jump outside the block", Words({2, 83, 2})},
        MalformedCase{"JumpToTheLengthWord", "jump outside the block", Words({2, 83, Neg(-2)})},
        MalformedCase{"JumpBeforeTheBlock", "jump outside the block", Words({2, 83, Neg(-100)})},
        MalformedCase{"SkipOutsideTheBlock", "jump outside the block", Words({7, 82, 0, 0, 0, 5, 0, 0x7FFF})},
        MalformedCase{"JumpToItself", "routine time limit reached", Words({2, 83, Neg(-1)})},
        MalformedCase{"UnresolvedJump", "jump of an unmatched structure", Words({2, 83, 0})},
        MalformedCase{"UnresolvedSkipTaken", "jump of an unmatched structure", Words({7, 82, 0, 0, 0, 5, 0, 0})},
        // The nested calls restart the link time-out; the caller's own limit still holds.
        MalformedCase{"LoopAroundNestedCalls", "routine time limit reached", Words({4, 13, 1, 83, Neg(-3)})},
        MalformedCase{"RoutineCallingItself", "nested too deeply", Words({2, 13, 2})},
        MalformedCase{"ConfigurationImageWithoutBody", "routine without a body", Words({3, 149, 5, 0})},
        MalformedCase{"ConfigurationImageOutsideTheKernel", "routine without a body", Words({3, 149, 8, 0})}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST_F(InterpreterTest, RoutineWithoutBodyOrOutsideTheKernel) {
    // Routine 3 is inside the kernel but has no body; -1 and 8 lie just outside on either side,
    // and 32767 is the largest number the type can hold. All are answered alike, with 0 and one
    // line, so no number may reach the tables unchecked.
    for (std::int16_t n : {std::int16_t{3}, std::int16_t{-1}, std::int16_t{8}, std::int16_t{32767}}) {
        shell.lines.clear();
        EXPECT_EQ(RunFunction(n), 0);
        EXPECT_EQ(LinesAt(MsgResult), (Lines{"Funtion not initialed yet !"}));
    }
    // The body holds an unknown opcode on purpose: if it were interpreted, the result would be 0.
    SetRoutine(3, 7, Code({5}));  // another kind does nothing and succeeds
    EXPECT_EQ(RunFunction(3), 1);
    EXPECT_TRUE(Transcript().empty());
}

TEST_F(InterpreterTest, RunFunctionStartsTheRoutineTimeout) {
    SetRoutine(0, RoutineInterpreted, Code({61}));
    // An error left by an earlier routine must not make the next one look failed, so starting a
    // routine clears the flag along with setting the 20 second time-out.
    SystemSettings.LinkErrorFlag = 1;
    EXPECT_EQ(RunFunction(0), 1);
    EXPECT_EQ(LinkTimeout.duration, 20000u);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);
}

}  // namespace
}  // namespace runtimetest
