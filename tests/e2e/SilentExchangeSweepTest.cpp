// One exchange the unit leaves unanswered, at points spread over each main
// operation of the sample flash, through the whole USB stack on the virtual
// clock. Whatever the exchange (a command, a batch, a read, a block the host
// writes without a reply), the operation either fails, and then says so
// without blaming a module that did not fail, or it really did its work:
// never "completed" over a dropped step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "link/ModuleState.h"
#include "sim/FaultPlan.h"
#include "tests/e2e/UsbStackFixture.h"

namespace e2e {
namespace {

constexpr std::uint32_t FlashBytes = 0x40000;
// The operations run over the first 4 KB: as many blocks as over the whole
// part, at a fraction of the cost per run.
constexpr std::uint32_t RangeBytes = 0x1000;
// Every 23rd exchange from the second on, and the last: the stride is odd,
// so it lands on both halves of the write-and-read pairs of the block loops.
constexpr std::uint64_t Stride = 23;
constexpr std::uint64_t FirstSilenced = 2;

std::vector<std::uint8_t> Pattern() {
    std::vector<std::uint8_t> data(RangeBytes);
    for (std::uint32_t i = 0; i < RangeBytes; ++i) data[i] = static_cast<std::uint8_t>((i ^ (i >> 8)) * 5 + 1);
    return data;
}

// What the work leaves behind when it is really done: the proof behind a
// completed run and behind every module shown as passed.
enum class Work {
    ChipsHoldData,        // Program
    ChipsBlank,           // Erase
    BufferHoldsChipData,  // Read
    ChipsUntouched,       // a check: only the planted module fails it, and no run completes
};

struct SweepRow {
    const char* name;  // as the result line names the operation
    int (TMemGroup::*operation)();
    bool chipsHoldData;  // the sockets hold the pattern before the run, else fresh chips
    // A cell one module's chip holds wrongly, so the clean run reports that
    // module at that address (module -1: every chip is right).
    int plantedModule;
    std::uint32_t plantedAddress;
    Lines cleanModuleLines;  // the clean run's lines that name a module
    Work work;
};

void PrintTo(const SweepRow& row, std::ostream* os) {
    *os << row.name;
}

const SweepRow Rows[] = {
    {"Blank Check",
     &TMemGroup::BlankCheck,
     false,
     3,
     0x123,
     {"Blank checking error on Module 3 Device Address 123h"},
     Work::ChipsUntouched},
    {"Program", &TMemGroup::Program, false, -1, 0, {}, Work::ChipsHoldData},
    {"Verify", &TMemGroup::Verify, true, 6, 0x456, {"Module 6 Device Data 00h"}, Work::ChipsUntouched},
    {"Read", &TMemGroup::Read, true, -1, 0, {}, Work::BufferHoldsChipData},
    {"Erase", &TMemGroup::Erase, true, -1, 0, {}, Work::ChipsBlank},
};

class SilentExchangeSweep : public UsbStackFixture, public ::testing::WithParamInterface<SweepRow> {
protected:
    // Sockets, buffer and module states as the row starts every run.
    void Prepare(const SweepRow& row, const std::vector<std::uint8_t>& data) {
        for (int m = 0; m < ModuleCount; ++m) {
            sim::Chip chip;
            if (row.chipsHoldData) chip.Preload(0, data);
            if (m == row.plantedModule) chip.Preload(row.plantedAddress, {0x00});
            core->InsertChip(m, std::move(chip));
        }
        LoadBuffer(row.work == Work::BufferHoldsChipData ? std::vector<std::uint8_t>(RangeBytes, 0xFF) : data);
        SystemSettings.SocketState[0] = SocketMasterIdle;
        for (int m = 1; m < ModuleCount; ++m) SystemSettings.SocketState[m] = SocketOtherIdle;
        OperationState.UserAbortFlag = 0;
        shell.lines.clear();
    }

    Lines ModuleLines() const {
        Lines lines;
        for (const auto& line : shell.lines)
            if (line.text.find("Module ") != std::string::npos) lines.push_back(line.text);
        return lines;
    }

    // Whether the work for the module is really done.
    bool WorkDone(const SweepRow& row, int module, const std::vector<std::uint8_t>& data) {
        const sim::Chip& chip = *core->ChipAt(module);
        switch (row.work) {
            case Work::ChipsHoldData:
                return chip.FirstMismatch(0, data) == data.size();
            case Work::ChipsBlank:
                return chip.IsBlank();
            case Work::BufferHoldsChipData: {
                const auto buffer = BufferContent();
                return FirstDifference(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + RangeBytes), data) ==
                       -1;
            }
            case Work::ChipsUntouched:
                break;
        }
        return module != row.plantedModule;
    }
};

TEST_P(SilentExchangeSweep, EndsAsAReportedFailureOrAsRealWork) {
    const SweepRow& row = GetParam();
    ASSERT_EQ(NoProgrammerIdentified, 0);
    BuildGroup(tools::SampleFlashName);
    ASSERT_NE(group, nullptr);
    *group->ProgramEnd = static_cast<std::int32_t>(RangeBytes - 1);
    const auto data = Pattern();
    const std::string completedLine = std::string(row.name) + " completed !";
    const std::string failedLine = std::string(row.name) + " error found !";

    // The clean run: its exchanges are the points to silence, its module
    // lines the only ones a silenced run may show.
    Prepare(row, data);
    core->Inject(sim::FaultPlan{});
    const int clean = (group->*row.operation)();
    const std::uint64_t total = core->ExchangeCount();
    EXPECT_EQ(ModuleLines(), row.cleanModuleLines);
    ASSERT_EQ(clean, row.work == Work::ChipsUntouched ? 0 : 1);
    // After the result line the operation only shows the results on the
    // module LEDs; an exchange before that which went unanswered must fail it.
    const std::uint64_t beforeLeds = core->ExchangeCount();
    UpdateModuleLeds();
    const std::uint64_t resultAt = total - (core->ExchangeCount() - beforeLeds);

    std::vector<std::uint64_t> points;
    for (std::uint64_t n = FirstSilenced; n <= total; n += Stride) points.push_back(n);
    if (points.back() != total) points.push_back(total);
    for (const std::uint64_t silent : points) {
        SCOPED_TRACE(std::string(row.name) + " silent at exchange " + std::to_string(silent) + " of " +
                     std::to_string(total));
        ASSERT_TRUE(CheckProgrammer()) << "the unit was not found again";
        Prepare(row, data);
        const std::uint32_t counted = SystemSettings.ProductionStatistics.CurrentCount;
        sim::FaultPlan plan;
        plan.SilentExchanges = {silent};
        core->Inject(plan);

        const int result = (group->*row.operation)();

        ASSERT_GE(core->ExchangeCount(), silent) << "the silenced exchange was never reached";
        const Lines moduleLines = ModuleLines();
        for (const std::string& line : moduleLines)
            EXPECT_NE(std::find(row.cleanModuleLines.begin(), row.cleanModuleLines.end(), line),
                      row.cleanModuleLines.end())
                << "blames a module that did not fail: " << line;
        // A module shown as passed holds what the operation was to leave.
        for (int m = 0; m < ModuleCount; ++m) {
            if (SystemSettings.SocketState[m] == (m == 0 ? SocketMasterPassed : SocketOtherPassed)) {
                EXPECT_TRUE(WorkDone(row, m, data)) << "module " << m << " shown as passed";
            }
        }
        if (HasLine(MsgResult, completedLine)) {
            EXPECT_GT(silent, resultAt) << "completed over a step the unit never took";
            EXPECT_EQ(result, 1);
            EXPECT_NE(row.work, Work::ChipsUntouched) << "completed over a module that fails";
            EXPECT_TRUE(LinesAt(MsgError).empty());
            for (int m = 0; m < ModuleCount; ++m) EXPECT_TRUE(WorkDone(row, m, data)) << m;
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(HasLine(MsgError, failedLine));
        if (HasLine(MsgError, "System timer time out !")) {
            // The unit, not a chip, failed: nothing was counted.
            EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, counted);
        } else {
            EXPECT_EQ(moduleLines, row.cleanModuleLines) << "failed without saying where";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, SilentExchangeSweep, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<SweepRow>& info) {
                             std::string name = info.param.name;
                             std::erase(name, ' ');
                             return name;
                         });

}  // namespace
}  // namespace e2e
