// The extra-loop family on eight simulated modules through the USB stack: a
// flash programmed and verified as a memory, then one pass per row of the
// Extra Buffer over the device's extra rows, with the second module image
// loaded for the passes and the first one back afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "groups/ExtraLoopGroup.h"
#include "sim/SimulationFile.h"
#include "tests/e2e/UsbStackFixture.h"
#include "tools/TestFamilies.h"

namespace e2e {
namespace {

// Row 0 zero, neighbours different: an Extra Buffer the group accepts.
const std::vector<std::uint8_t> ExtraRows = {0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};

std::vector<std::uint8_t> Pattern() {
    std::vector<std::uint8_t> data(tools::SampleExtraBytes);
    for (std::uint32_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 11 + (i >> 7));
    return data;
}

class ExtraLoopRun : public UsbStackFixture {
protected:
    TExtraLoopGroup* Build() {
        FillSockets(sim::SampleExtraModel());
        BuildSample(tools::SampleExtraName);
        auto* extra = dynamic_cast<TExtraLoopGroup*>(current.get());
        if (extra == nullptr) return nullptr;
        extra->ExtraBuffer->Write(ExtraRows.data(), 0, ExtraRows.size());
        LoadBuffer(Pattern());
        return extra;
    }
    // The row a module's chip holds at every address of the extra range, and
    // how many passes reached it.
    void ExpectExtraRows(int module, std::vector<std::uint8_t> row, int passes) {
        SCOPED_TRACE(module);
        for (std::uint32_t a = 0; a < tools::SampleExtraRange; ++a) {
            EXPECT_EQ(core->ChipAt(module)->ExtraRow(a), row) << a;
            EXPECT_EQ(core->ChipAt(module)->ExtraPasses(a), passes) << a;
        }
        EXPECT_TRUE(core->ChipAt(module)->ExtraRow(tools::SampleExtraRange).empty());
    }
};

TEST_F(ExtraLoopRun, ProgramRunsOnePassPerRowAfterTheMemorySteps) {
    TExtraLoopGroup* extra = Build();
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->Rows, static_cast<std::int32_t>(tools::SampleExtraRows));
    EXPECT_EQ(*extra->LoopCount, 3);
    const int imagesBefore = core->ConfigDownloads();

    EXPECT_EQ(extra->Program(), 1);
    for (const auto& line : LinesAt(MsgError)) ADD_FAILURE() << line;
    const Lines results = LinesAt(MsgResult);
    ASSERT_GE(results.size(), 4u);
    EXPECT_EQ(results.front(), "Erasing .....");
    EXPECT_EQ(Lines(results.end() - 4, results.end()),
              (Lines{"Extra Loop .....", "Extra Loop .....", "Extra Loop .....", "Program completed !"}));
    const auto data = Pattern();
    for (int m = 0; m < ModuleCount; ++m) {
        const auto size = static_cast<std::uint32_t>(data.size());
        EXPECT_EQ(FirstDifference(ChipCells(*core->ChipAt(m), 0, size), data), -1) << m;
        // Rows 0, 1 and 2 went over the range; row 2 stayed.
        ExpectExtraRows(m, {0x56, 0x78}, 3);
        EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleActive) << m;
        EXPECT_EQ(core->Led(m), LedPassedBit | m) << m;
    }
    // The second image for the passes, the first one back after them.
    EXPECT_GE(core->ConfigDownloads() - imagesBefore, 2);
    EXPECT_EQ(core->ModuleConfigImage(), moduleImage);
    EXPECT_TRUE(core->ProtocolErrors().empty()) << core->ProtocolErrors().front();
}

TEST_F(ExtraLoopRun, WithoutTheExtraLoopItemProgramIsTheMemoryProgram) {
    TExtraLoopGroup* extra = Build();
    ASSERT_NE(extra, nullptr);
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramVerify);
    EXPECT_EQ(extra->Program(), 1);
    EXPECT_FALSE(HasLine(MsgResult, "Extra Loop ....."));
    EXPECT_TRUE(HasLine(MsgResult, "Program completed !"));
    for (int m = 0; m < ModuleCount; ++m) ExpectExtraRows(m, {}, 0);
}

// An extra row that does not take at one address fails that module there;
// the others finish every pass.
TEST_F(ExtraLoopRun, AFailingExtraRowIsReportedWithItsModuleAndAddress) {
    TExtraLoopGroup* extra = Build();
    ASSERT_NE(extra, nullptr);
    SetProgramOption(memoption::ProgramProgram);
    ASSERT_EQ(extra->Program(), 1);
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({3, 0x14});
    core->Inject(plan);
    SetProgramOption(memoption::ProgramExtraLoop);

    shell.lines.clear();
    EXPECT_EQ(extra->Program(), 0);
    EXPECT_EQ(LinesAt(MsgError),
              (Lines{"Extra Loop error on Module 3 Device Address 14h", "Program error found !"}));
    for (int m = 0; m < ModuleCount; ++m) {
        if (m == 3) {
            EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleFailed);
            EXPECT_EQ(core->Led(m), LedFailedBit | m);
            // The first pass stopped at the failing address.
            EXPECT_EQ(core->ChipAt(m)->ExtraPasses(0x13), 1);
            EXPECT_EQ(core->ChipAt(m)->ExtraPasses(0x15), 0);
        } else {
            ExpectExtraRows(m, {0x56, 0x78}, 3);
            EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleActive) << m;
        }
    }
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, 1u);
}

}  // namespace
}  // namespace e2e
