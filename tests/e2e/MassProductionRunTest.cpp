// Mass production in standard mode with the memory group of a sample device:
// the operator swaps the programmed chips for fresh ones at the monitor, the
// unit senses the sockets, and every cycle programs the whole gang until the
// operator aborts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace {

constexpr std::uint32_t RangeBytes = 0x4000;

class MassProductionRun : public SimLinkFixture {
protected:
    void SetUp() override {
        SimLinkFixture::SetUp();
        core.SetSwapDelay(std::nullopt);  // the test swaps the chips itself
    }
    void Fresh() {
        for (int m = 0; m < ModuleCount; ++m) core.InsertChip(m, sim::Chip(sim::SampleFlashModel()));
    }
    void Empty() {
        for (int m = 0; m < ModuleCount; ++m) core.RemoveChip(m);
    }
};

TEST_F(MassProductionRun, ThreeCyclesWithFreshChipsThenAbort) {
    BuildGroup(tools::SampleFlashName);
    ASSERT_NE(group, nullptr);
    std::vector<std::uint8_t> data(RangeBytes);
    for (std::uint32_t i = 0; i < RangeBytes; ++i) data[i] = static_cast<std::uint8_t>(i * 3 + 7);
    LoadBuffer(data);
    *group->ProgramEnd = static_cast<std::int32_t>(RangeBytes - 1);
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramVerify);
    SystemSettings.ConcurrentMode = 0;
    int programmedSets = 0;
    shell.onMonitorPoll = [&](int poll) {
        if (shell.monitors.size() == 3 && poll == 2) {
            shell.monitorAbort = true;
            return;
        }
        if (poll == 2) {
            // The programmed chips come out holding the data.
            for (int m = 0; m < ModuleCount; ++m)
                EXPECT_EQ(FirstDifference(ChipCells(*core.ChipAt(m), 0, RangeBytes), data), -1) << m;
            ++programmedSets;
            Empty();
        }
        if (poll == 3) Fresh();
    };

    EXPECT_EQ(group->MassProductionLoop(0), 1);

    EXPECT_EQ(programmedSets, 2);
    EXPECT_EQ(LinesAt(MsgResult),
              (Lines{"Programming .....", "Verifying at 4.75V", "Verifying at 5.25V", "Program completed !",
                     "Programming .....", "Verifying at 4.75V", "Verifying at 5.25V", "Program completed !",
                     "Programming .....", "Verifying at 4.75V", "Verifying at 5.25V", "Program completed !"}));
    EXPECT_EQ(LinesAt(MsgWarning), Lines{"Program Aborted !"});
    EXPECT_TRUE(LinesAt(MsgError).empty());
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 24u);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, 0u);
    EXPECT_EQ(SystemSettings.MassProductionRunning, 0);
    for (int m = 0; m < ModuleCount; ++m) EXPECT_TRUE(core.ChipAt(m)->Read(0) == data[0]) << m;
}

// Concurrent mode: one half works while the operator refills the other at
// the monitor; each cycle programs four modules.
TEST_F(MassProductionRun, ConcurrentHalvesTakeTurnsUntilAbort) {
    BuildGroup(tools::SampleFlashName);
    ASSERT_NE(group, nullptr);
    std::vector<std::uint8_t> data(RangeBytes, 0x5C);
    LoadBuffer(data);
    *group->ProgramEnd = static_cast<std::int32_t>(RangeBytes - 1);
    SetProgramOption(memoption::ProgramProgram);
    SystemSettings.ConcurrentMode = 1;
    std::vector<std::uint8_t> refilled;
    shell.onMonitorPoll = [&](int poll) {
        if (shell.monitors.size() == 3 && poll == 2) {
            shell.monitorAbort = true;
            return;
        }
        if (poll != 2) return;
        // The operator swaps every chip the unit senses as worked on.
        std::uint8_t mask = 0;
        for (int m = 0; m < ModuleCount; ++m) {
            if (core.SocketReading(m) != 0) continue;
            EXPECT_EQ(core.ChipAt(m)->Read(RangeBytes - 1), 0x5C) << m;
            core.InsertChip(m, sim::Chip(sim::SampleFlashModel()));
            mask = static_cast<std::uint8_t>(mask | (1u << m));
        }
        refilled.push_back(mask);
    };

    EXPECT_EQ(group->MassProductionLoop(0), 1);

    const Lines results = LinesAt(MsgResult);
    const auto completed = std::count(results.begin(), results.end(), "Program completed !");
    // The two fresh halves, then two more after each refill at the monitor.
    EXPECT_EQ(completed, 6);
    EXPECT_EQ(LinesAt(MsgWarning), Lines{"Program Aborted !"});
    EXPECT_TRUE(LinesAt(MsgError).empty());
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, static_cast<std::uint32_t>(4 * completed));
    EXPECT_EQ(SystemSettings.MassProductionRunning, 0);
    // The monitor waited until both halves had worked.
    EXPECT_EQ(refilled, (std::vector<std::uint8_t>{0xFF, 0xFF}));
    for (const auto& monitor : shell.monitors) EXPECT_EQ(monitor.title, "Concurrent Mass Production Mode");
}

// Concurrent mode with the unit's own operator swapping the chips: the halves
// take turns on fresh chips, four at a time, until the operator breaks the run
// off after 24 chips.
TEST_F(MassProductionRun, ConcurrentHalvesFedByTheOperatorAtTheUnit) {
    core.SetSwapDelay(sim::DefaultSwapDelayMs);
    BuildGroup(tools::SampleFlashName);
    ASSERT_NE(group, nullptr);
    std::vector<std::uint8_t> data(RangeBytes, 0x3C);
    LoadBuffer(data);
    *group->ProgramEnd = static_cast<std::int32_t>(RangeBytes - 1);
    SetProgramOption(memoption::ProgramProgram);
    SystemSettings.ConcurrentMode = 1;
    const auto reached = [] { return SystemSettings.ProductionStatistics.CurrentCount >= 24; };
    shell.breakWhen = reached;
    shell.onMonitorPoll = [&](int) { shell.monitorAbort = reached(); };

    EXPECT_EQ(group->MassProductionLoop(0), 1);

    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 24u);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, 0u);
    EXPECT_TRUE(LinesAt(MsgError).empty());
    const Lines results = LinesAt(MsgResult);
    EXPECT_EQ(std::count(results.begin(), results.end(), "Program completed !"), 6);
    EXPECT_EQ(LinesAt(MsgWarning), Lines{"Program Aborted !"});
    for (int m = 0; m < ModuleCount; ++m) EXPECT_EQ(core.ChipAt(m)->Read(RangeBytes - 1), 0x3C) << m;
}

}  // namespace
}  // namespace e2e
