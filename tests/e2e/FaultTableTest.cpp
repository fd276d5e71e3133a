// Injected faults on the main road: one row per fault, with the lines the
// operator is told, the module's status, socket state and LED, and the
// production counters. A failing module is dropped while the others finish;
// nothing that failed is reported as passed.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/FaultPlan.h"
#include "tests/e2e/FaultPlans.h"
#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace {

constexpr std::uint32_t FlashBytes = 0x40000;

enum class Operation { BlankCheck, Program, Verify, Erase };

std::vector<std::uint8_t> Pattern() {
    std::vector<std::uint8_t> data(FlashBytes);
    for (std::uint32_t i = 0; i < FlashBytes; ++i) data[i] = static_cast<std::uint8_t>((i * 13 + (i >> 9) + 1) & 0xFF);
    return data;
}

struct FaultRow {
    const char* name;
    sim::FaultPlan plan;
    Operation operation;
    bool programmedChips;  // the chips hold the pattern before the operation
    int module;            // the module that fails
    Lines results;         // every line at result level, in order
    Lines errors;          // every line at error level, in order
    Lines infos;           // lines at info level that must be there
    bool idCheck = true;   // the device ID check of the general options
    std::uint8_t failedStatus = ModuleFailed;
    bool eraseRetries = false;  // the erase step runs its sectors under the retry loop
};

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}

sim::FaultPlan WrongId(int module) {
    sim::FaultPlan plan;
    plan.WrongIdentifications.push_back({module, 0x5A, 0x99});
    return plan;
}
sim::FaultPlan EmptySocket(int module) {
    sim::FaultPlan plan;
    plan.AbsentChips = static_cast<std::uint8_t>(1u << module);
    return plan;
}
sim::FaultPlan OverCurrent(int module) {
    sim::FaultPlan plan;
    plan.OverCurrentModules = static_cast<std::uint8_t>(1u << module);
    return plan;
}

class FaultTable : public SimLinkFixture, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(FaultTable, FailingModuleIsReportedAndTheOthersFinish) {
    const FaultRow& row = GetParam();
    BuildGroup(tools::SampleFlashName);
    ASSERT_NE(group, nullptr);
    const auto data = Pattern();
    LoadBuffer(data);
    if (row.programmedChips)
        for (int m = 0; m < ModuleCount; ++m) core.ChipAt(m)->Preload(0, data);
    core.Inject(row.plan);
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramVerify);
    if (!row.idCheck) Options().CheckValues[OptionWordGeneral] = 0;
    if (row.eraseRetries) Options().CheckValues[3] |= 0x2;

    int result = -1;
    switch (row.operation) {
        case Operation::BlankCheck:
            result = group->BlankCheck();
            break;
        case Operation::Program:
            result = group->Program();
            break;
        case Operation::Verify:
            result = group->Verify();
            break;
        case Operation::Erase:
            result = group->Erase();
            break;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(LinesAt(MsgResult), row.results);
    EXPECT_EQ(LinesAt(MsgError), row.errors);
    for (const auto& line : row.infos) EXPECT_TRUE(HasLine(MsgInfo, line)) << line;

    for (int m = 0; m < ModuleCount; ++m) {
        SCOPED_TRACE(m);
        const bool failing = m == row.module;
        EXPECT_EQ(SystemSettings.ModuleStatus[m], failing ? row.failedStatus : ModuleActive);
        const std::uint8_t base = m == 0 ? SocketMasterIdle : SocketOtherIdle;
        EXPECT_EQ(SystemSettings.SocketState[m], base + (failing ? 2 : 1));
        EXPECT_EQ(core.Led(m), (failing ? LedFailedBit : LedPassedBit) | m);
        // The others finished the whole range.
        if (!failing && row.operation == Operation::Program) {
            EXPECT_EQ(FirstDifference(ChipContent(m, FlashBytes), data), -1);
        }
    }
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, static_cast<std::uint32_t>(ModuleCount));
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, 1u);
    ASSERT_FALSE(sound.played.empty());
    EXPECT_EQ(sound.played.back().filename(), "Chord.wav");
}

const FaultRow Rows[] = {
    {"ProgramFailsAtAnAddress",
     FailAt(3, 0x1234),
     Operation::Program,
     false,
     3,
     {"Programming .....", "Verifying at 4.75V", "Verifying at 5.25V"},
     {"Programming error on Module 3 Device Address 1234h", "Program error found !"},
     {}},
    {"VerifyMismatch",
     StuckCell(5, 0x2345, 0x00),
     Operation::Verify,
     true,
     5,
     {"Verifying at 4.75V", "Verifying at 5.25V"},
     {"Buffer Address 2345h", "Device Address 2345h", "Expect Data 93h", "Module 5 Device Data 00h",
      "Verify error found !"},
     {}},
    {"BlankCheckFails",
     NotBlank(2, 0x3456),
     Operation::BlankCheck,
     false,
     2,
     {"Blank Checking ....."},
     {"Blank checking error on Module 2 Device Address 3456h", "Blank Check error found !"},
     {}},
    {"WrongIdentification",
     WrongId(6),
     Operation::BlankCheck,
     false,
     6,
     {"Device ID Code unmatched !", "Blank Checking ....."},
     {"Blank Check error found !"},
     {"Module 6 ManCode 005A DevCode 0099"}},
    {"EmptySocket",
     EmptySocket(4),
     Operation::Program,
     false,
     4,
     {"Device ID Code unmatched !", "Programming .....", "Verifying at 4.75V", "Verifying at 5.25V"},
     {"Program error found !"},
     {"Module 4 ManCode 00FF DevCode 00FF"}},
    {"OverCurrent",
     OverCurrent(1),
     Operation::Program,
     false,
     1,
     {"Programming .....", "Verifying at 4.75V", "Verifying at 5.25V"},
     {"OverCurrent Detected on Module 1", "Program error found !"},
     {},
     false,
     ModuleOverCurrent},
    {"SectorWillNotErase",
     FailEverything(7),
     Operation::Erase,
     false,
     7,
     {"Erasing .....", "Blank Checking ....."},
     {"Erase error on Module 7 Device Address 0h", "Erase error found !"},
     {},
     false},  // without the ID check, which would refuse the module before its erase
    {"SectorWillNotEraseUnderRetries",
     FailEverything(7),
     Operation::Erase,
     false,
     7,
     {"Erasing .....", "Blank Checking ....."},
     {"Erase error on Module 7 Device Address 0h", "Erase error found !"},
     {},
     false,
     ModuleFailed,
     true},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

// The unit stops answering in the middle of programming: the operation
// ends on the time-out, every module that was still working is skipped,
// nothing counts as passed and the production counters stay as they were.
class SilentLink : public SimLinkFixture {};

TEST_F(SilentLink, TimeOutMidProgramEndsWithNothingPassed) {
    BuildGroup(tools::SampleFlashName);
    ASSERT_NE(group, nullptr);
    LoadBuffer(Pattern());
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramVerify);
    const auto before = SystemSettings.ProductionStatistics;
    const std::uint64_t start = core.ExchangeCount();
    sim::FaultPlan plan;
    plan.UnplugAtExchange = 400;
    core.Inject(plan);

    EXPECT_EQ(group->Program(), 0);
    EXPECT_GT(core.ExchangeCount() - start, 400u);
    EXPECT_TRUE(HasLine(MsgResult, "Programming ....."));
    EXPECT_TRUE(HasLine(MsgError, "System timer time out !"));
    for (const auto& line : LinesAt(MsgResult)) EXPECT_EQ(line.find("completed !"), std::string::npos) << line;
    for (int m = 0; m < ModuleCount; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleSkipped);
        EXPECT_EQ(SystemSettings.SocketState[m], m == 0 ? SocketMasterSkipped : SocketOtherSkipped);
    }
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, before.CurrentCount);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, before.CurrentFailures);
    EXPECT_NE(OperationState.UserAbortFlag, 0);
}

}  // namespace
}  // namespace e2e
