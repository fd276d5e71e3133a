// The assembler writes the wave bytes the translator reads, and refuses what
// the translator would abandon or the kernel could not hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/BuildError.h"
#include "tools/WaveAssembler.h"

namespace {

using tools::Cmp;
using tools::WaveAssembler;
using Bytes = std::vector<std::uint8_t>;

// One command sequence and the complete byte string it must produce. The builder takes the
// assembler by reference, so a case can chain calls or loop.
struct GoldenCase {
    const char* name;
    std::function<void(WaveAssembler&)> build;
    Bytes bytes;
};

class WaveGolden : public ::testing::TestWithParam<GoldenCase> {};

// The assembler runs with its default limits here. Whole vectors are compared, so a missing, extra
// or reordered byte fails the case.
TEST_P(WaveGolden, Bytes) {
    WaveAssembler w("test");
    GetParam().build(w);
    EXPECT_EQ(w.Bytes(), GetParam().bytes);
}

// A comparison of two variables is laid out as opcode, left variable, comparison code, right
// variable. If(1, Cmp::Eq, 2) therefore becomes 0x28, 1, 0, 2, and the cases further down show Ne
// as 1 and Lt as 2.
INSTANTIATE_TEST_SUITE_P(
    Commands, WaveGolden,
    ::testing::Values(
        GoldenCase{"EmptyIf", [](WaveAssembler& w) { w.If(1, Cmp::Eq, 2).EndIf(); }, {0x28, 1, 0, 2, 0x2B}},
        GoldenCase{"RepeatBreakUntil",
                   [](WaveAssembler& w) { w.Repeat().SendCommand(5).Break().Until(1, Cmp::Ne, 2); },
                   {0x2F, 0x68, 5, 0x32, 0x30, 1, 1, 2}},
        GoldenCase{"WhileImmContinueInIf",
                   [](WaveAssembler& w) {
                       // The immediate goes out low byte first, so 0x01020304 appears as 4, 3, 2,
                       // 1. Continue sits inside the If, which shows that the loop it belongs to
                       // need not be the innermost open block.
                       w.WhileImm(3, Cmp::Lt, 0x01020304).If(4, Cmp::Eq, 5).Continue().Else().Increment(3).EndIf()
                           .EndWhile();
                   },
                   {0x2D, 3, 2, 4, 3, 2, 1, 0x28, 4, 0, 5, 0x33, 0x2A, 0x50, 3, 0x2B, 0x2E}},
        GoldenCase{"Delay", [](WaveAssembler& w) { w.Delay(1000); }, {5, 0xE8, 0x03, 0, 0}},
        GoldenCase{"SetBytes", [](WaveAssembler& w) { w.SetBytes(2, 1, {7, 8, 9}); }, {81, 2, 1, 3, 7, 8, 9}},
        GoldenCase{"ArithImm", [](WaveAssembler& w) { w.ArithImm(tools::ArithOp::Add, 6, 4); },
                   {67, 0, 6, 4, 0, 0, 0}},
        GoldenCase{"ReadAndSend",
                   [](WaveAssembler& w) { w.SendDataFromVar(7, 3).ReadByteAtVar(10, 15).SendCommand(0x74); },
                   {94, 7, 3, 70, 10, 15, 104, 0x74}},
        GoldenCase{"ModuleLines", [](WaveAssembler& w) { w.ModuleSwitchLines(0x3F).ModuleControl(0x09, 0xDF); },
                   {120, 0x3F, 110, 0x09, 0xDF}},
        GoldenCase{"ByteLogicImm", [](WaveAssembler& w) { w.ByteLogicImm(tools::LogicOp::Or, 1, 0x80, 1); },
                   {66, 2, 1, 0x80, 0, 0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A sequence that must be refused, either by one of its calls or when the finished bytes are
// requested.
struct RefusalCase {
    const char* name;
    std::function<void(WaveAssembler&)> build;
};

class WaveRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Small limits stand for the kernel the routine is written for.
TEST_P(WaveRefusal, IsABuildError) {
    // The limits are, in order, variables, parameters, routines, pin roles and pin groups.
    // Numbering starts at zero, so the first refused variable is 16 and the first refused routine
    // is 37.
    WaveAssembler w("test", tools::WaveLimits{16, 4, 37, 5, 4});
    // Bytes() belongs inside the checked block because a structure left open, such as a lone
    // Repeat, is complete as a call and wrong only once the routine is declared finished. An
    // exception of an unrelated type fails the test too.
    EXPECT_THROW(
        {
            GetParam().build(w);
            (void)w.Bytes();
        },
        tools::BuildError);
}

// Most operands lie just past their range: 256 for a byte, or offset 32 in a variable. Three bytes
// from offset 30 would occupy 30 to 32 and so run over the same edge, although the start is valid.
INSTANTIATE_TEST_SUITE_P(
    Operands, WaveRefusal,
    ::testing::Values(
        RefusalCase{"VariableOutsideKernel", [](WaveAssembler& w) { w.Increment(16); }},
        RefusalCase{"ParameterOutsideKernel", [](WaveAssembler& w) { w.SetChannelParam(4); }},
        RefusalCase{"RoutineOutsideKernel", [](WaveAssembler& w) { w.RunFunction(37); }},
        RefusalCase{"PinRoleOutsideKernel", [](WaveAssembler& w) { w.SendPinCode(5); }},
        RefusalCase{"PinGroupOutsideKernel", [](WaveAssembler& w) { w.SetGroupDrivers(0, 4); }},
        RefusalCase{"ByteOperandTooLarge", [](WaveAssembler& w) { w.SendData(256); }},
        RefusalCase{"NegativeOperand", [](WaveAssembler& w) { w.SendCommand(-1); }},
        RefusalCase{"OffsetBeyondVariable", [](WaveAssembler& w) { w.ReadByte(1, 32); }},
        RefusalCase{"SetBytesBeyondVariable", [](WaveAssembler& w) { w.SetBytes(1, 30, {1, 2, 3}); }},
        RefusalCase{"DacChannelOutsideFour", [](WaveAssembler& w) { w.ConnectPinDac(0, 4, 0); }},
        RefusalCase{"DivisionByZero", [](WaveAssembler& w) { w.ArithImm(tools::ArithOp::Divide, 1, 0); }},
        RefusalCase{"UnknownComparison", [](WaveAssembler& w) { w.If(1, static_cast<Cmp>(9), 2).EndIf(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Blocks must close innermost first and with their own kind of end. An If does not count as a
// loop, so a Break inside nothing but an If is refused.
INSTANTIATE_TEST_SUITE_P(
    Structures, WaveRefusal,
    ::testing::Values(
        RefusalCase{"ElseWithoutIf", [](WaveAssembler& w) { w.Else(); }},
        RefusalCase{"SecondElse", [](WaveAssembler& w) { w.If(1, Cmp::Eq, 2).Else().Else(); }},
        RefusalCase{"EndIfClosesWhile", [](WaveAssembler& w) { w.While(1, Cmp::Eq, 2).EndIf(); }},
        RefusalCase{"EndWhileClosesIf", [](WaveAssembler& w) { w.While(1, Cmp::Eq, 2).If(1, Cmp::Eq, 2).EndWhile(); }},
        RefusalCase{"UntilWithoutRepeat", [](WaveAssembler& w) { w.Until(1, Cmp::Eq, 2); }},
        RefusalCase{"BreakOutsideLoop", [](WaveAssembler& w) { w.If(1, Cmp::Eq, 2).Break(); }},
        RefusalCase{"ContinueOutsideLoop", [](WaveAssembler& w) { w.Continue(); }},
        RefusalCase{"LeftOpen", [](WaveAssembler& w) { w.Repeat(); }},
        RefusalCase{"NestedTooDeeply",
                    [](WaveAssembler& w) {
                        // This opens 31 entries, one more than the thirty that
                        // ThirtyOpenEntriesAreAllowed accepts.
                        for (int i = 0; i < 31; ++i) w.If(1, Cmp::Eq, 2);
                    }},
        RefusalCase{"PendingBreaksFillTheStack",
                    [](WaveAssembler& w) {
                        // Each Break holds an entry until its loop closes, so the Repeat and 30
                        // Breaks need 31 entries without any deep nesting.
                        w.Repeat();
                        for (int i = 0; i < 30; ++i) w.Break();
                    }},
        RefusalCase{"TooLongForARuntimeBlock",
                    [](WaveAssembler& w) {
                        // Every operand is in range and no block stays open, which leaves the
                        // total length as the reason for refusal.
                        for (int i = 0; i < 400; ++i) w.SetGroupDrivers(0, 0);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// The accepted side of the stack limit: one Repeat and 29 pending Breaks make exactly thirty
// entries, and Until then closes the loop and releases them.
TEST(WaveAssembler, ThirtyOpenEntriesAreAllowed) {
    WaveAssembler w("deep");
    w.Repeat();
    for (int i = 0; i < 29; ++i) w.Break();
    w.Until(1, Cmp::Eq, 2);
    // Repeat and each Break take one byte, Until takes four (opcode, variable, comparison,
    // variable), so 34 in all.
    EXPECT_EQ(w.Bytes().size(), 1u + 29u + 4u);
}

}  // namespace
