#pragma once
// One exchange the unit leaves unanswered, at points spread over each main
// operation of the sample flash, through a whole link stack on the virtual
// clock. Whatever the exchange (a command, a batch, a read, a block the host
// writes without a reply), the operation either fails, and then says so
// without blaming a module that did not fail, or it really did its work:
// never "completed" over a dropped step. The operator's Esc is swept over
// the same frame: right after the unit fell silent, and at every exchange
// of a unit that answers them all. The stack under the program (the USB link
// or the printer-port link) is the fixture's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/ModuleState.h"
#include "link/ProgrammerDetection.h"
#include "sim/FaultPlan.h"
#include "tests/e2e/E2eFixture.h"

namespace e2e {

// The operations run over the first 4 KB: as many blocks as over the whole
// part, at a fraction of the cost per run.
inline constexpr std::uint32_t SweepRangeBytes = 0x1000;
// Every 23rd exchange from the second on, and the last: the stride is odd,
// so it lands on both halves of the write-and-read pairs of the block loops.
inline constexpr std::uint64_t SweepStride = 23;
inline constexpr std::uint64_t FirstSilenced = 2;
// The operator's Esc right after the unit fell silent is tried at every
// exchange of the command's module set-up and at every one of the
// operation's first ones: its opening steps, the device's routines and the
// first blocks.
inline constexpr std::uint64_t EscSweepExchanges = 200;
// How soon after the unit fell silent the operation has ended on the Esc.
inline constexpr std::uint64_t EscTakenWithinUs = 1'000'000;

inline std::vector<std::uint8_t> SweepPattern() {
    std::vector<std::uint8_t> data(SweepRangeBytes);
    for (std::uint32_t i = 0; i < SweepRangeBytes; ++i) data[i] = static_cast<std::uint8_t>((i ^ (i >> 8)) * 5 + 1);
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

inline void PrintTo(const SweepRow& row, std::ostream* os) {
    *os << row.name;
}

inline const SweepRow SweepRows[] = {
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

inline std::string SweepRowName(const ::testing::TestParamInfo<SweepRow>& info) {
    std::string name = info.param.name;
    std::erase(name, ' ');
    return name;
}

// The sweep over one row, on the stack of Stack (a SampleWorldFixture with
// the unit and the link in place).
template <class Stack>
class SilentSweep : public Stack, public ::testing::WithParamInterface<SweepRow> {
protected:
    virtual sim::ProgrammerCore& Core() = 0;
    // The presence check the program runs before each operation.
    virtual bool PresenceCheck() = 0;
    // What passes between two runs, as between two commands of an operator.
    virtual void BetweenRuns() {}
    // The distance between two silenced exchanges of a run of total exchanges.
    virtual std::uint64_t Stride(std::uint64_t /*total*/) { return SweepStride; }

    // Sockets, buffer and module states as the row starts every run. The
    // chips are made once and copied into the sockets' chips in place: a
    // sweep of hundreds of runs then takes no fresh chip memory per run.
    void Prepare(const SweepRow& row, const std::vector<std::uint8_t>& data) {
        if (startChips_.empty()) {
            for (int m = 0; m < ModuleCount; ++m) {
                sim::Chip& chip = startChips_.emplace_back();
                if (row.chipsHoldData) chip.Preload(0, data);
                if (m == row.plantedModule) chip.Preload(row.plantedAddress, {0x00});
            }
        }
        for (int m = 0; m < ModuleCount; ++m) {
            if (sim::Chip* chip = Core().ChipAt(m))
                *chip = startChips_[static_cast<std::size_t>(m)];
            else
                Core().InsertChip(m, startChips_[static_cast<std::size_t>(m)]);
        }
        this->LoadBuffer(row.work == Work::BufferHoldsChipData ? std::vector<std::uint8_t>(SweepRangeBytes, 0xFF)
                                                               : data);
        SystemSettings.SocketState[0] = SocketMasterIdle;
        for (int m = 1; m < ModuleCount; ++m) SystemSettings.SocketState[m] = SocketOtherIdle;
        OperationState.UserAbortFlag = 0;
        this->shell.lines.clear();
    }

    Lines ModuleLines() const {
        Lines lines;
        for (const auto& line : this->shell.lines)
            if (line.text.find("Module ") != std::string::npos) lines.push_back(line.text);
        return lines;
    }

    // Whether the work for the module is really done.
    bool WorkDone(const SweepRow& row, int module, const std::vector<std::uint8_t>& data) {
        const sim::Chip& chip = *Core().ChipAt(module);
        switch (row.work) {
            case Work::ChipsHoldData:
                return chip.FirstMismatch(0, data) == data.size();
            case Work::ChipsBlank:
                return chip.IsBlank();
            case Work::BufferHoldsChipData: {
                const auto buffer = this->BufferContent();
                return FirstDifference(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + SweepRangeBytes),
                                       data) == -1;
            }
            case Work::ChipsUntouched:
                break;
        }
        return module != row.plantedModule;
    }

    // The sample flash's group, its operations over the swept range.
    TMemGroup* SweptGroup() {
        this->BuildGroup(tools::SampleFlashName);
        TMemGroup* group = this->group;
        if (group != nullptr) *group->ProgramEnd = static_cast<std::int32_t>(SweepRangeBytes - 1);
        return group;
    }

    // What comes before each silenced run: the operator's pause, the
    // programmer check, the row's sockets and buffer, and the unit set to
    // leave exchange `silent` unanswered.
    void StartSilentRun(const SweepRow& row, const std::vector<std::uint8_t>& data, std::uint64_t silent) {
        BetweenRuns();
        ASSERT_TRUE(PresenceCheck()) << "the unit was not found again";
        Prepare(row, data);
        sim::FaultPlan plan;
        plan.SilentExchanges = {silent};
        Core().Inject(plan);
    }

    // What comes before each run with the unit answering: the operator's
    // pause, the programmer check and the row's sockets and buffer.
    void StartAnsweringRun(const SweepRow& row, const std::vector<std::uint8_t>& data) {
        BetweenRuns();
        EXPECT_TRUE(PresenceCheck()) << "the unit was not found again";
        Prepare(row, data);
        Core().Inject(sim::FaultPlan{});
    }

    void Sweep() {
        const SweepRow& row = GetParam();
        ASSERT_EQ(NoProgrammerIdentified, 0);
        TMemGroup* group = SweptGroup();
        ASSERT_NE(group, nullptr);
        const auto data = SweepPattern();
        const std::string completedLine = std::string(row.name) + " completed !";
        const std::string failedLine = std::string(row.name) + " error found !";

        // The clean run: its exchanges are the points to silence, its module
        // lines the only ones a silenced run may show.
        Prepare(row, data);
        Core().Inject(sim::FaultPlan{});
        const int clean = (group->*row.operation)();
        const std::uint64_t total = Core().ExchangeCount();
        EXPECT_EQ(ModuleLines(), row.cleanModuleLines);
        ASSERT_EQ(clean, row.work == Work::ChipsUntouched ? 0 : 1);
        // After the result line the operation only shows the results on the
        // module LEDs; an exchange before that which went unanswered must fail it.
        const std::uint64_t beforeLeds = Core().ExchangeCount();
        UpdateModuleLeds();
        const std::uint64_t resultAt = total - (Core().ExchangeCount() - beforeLeds);

        std::vector<std::uint64_t> points;
        const std::uint64_t stride = Stride(total);
        for (std::uint64_t n = FirstSilenced; n <= total; n += stride) points.push_back(n);
        if (points.back() != total) points.push_back(total);
        for (const std::uint64_t silent : points) {
            SCOPED_TRACE(std::string(row.name) + " silent at exchange " + std::to_string(silent) + " of " +
                         std::to_string(total));
            StartSilentRun(row, data, silent);
            if (this->HasFatalFailure()) return;
            const std::uint32_t counted = SystemSettings.ProductionStatistics.CurrentCount;

            const int result = (group->*row.operation)();

            ASSERT_GE(Core().ExchangeCount(), silent) << "the silenced exchange was never reached";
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
            if (this->HasLine(MsgResult, completedLine)) {
                EXPECT_GT(silent, resultAt) << "completed over a step the unit never took";
                EXPECT_EQ(result, 1);
                EXPECT_NE(row.work, Work::ChipsUntouched) << "completed over a module that fails";
                EXPECT_TRUE(this->LinesAt(MsgError).empty());
                for (int m = 0; m < ModuleCount; ++m) EXPECT_TRUE(WorkDone(row, m, data)) << m;
                continue;
            }
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(this->HasLine(MsgError, failedLine)) << "neither completed nor failed";
            if (this->HasLine(MsgError, "System timer time out !")) {
                // The unit, not a chip, failed: nothing was counted.
                EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, counted);
            } else {
                EXPECT_EQ(moduleLines, row.cleanModuleLines) << "failed without saying where";
            }
        }
    }

    // The command as it runs after the programmer check: the module choice
    // applied to the modules fitted, then the operation.
    int RunCommand(TMemGroup& group, const SweepRow& row) {
        ApplyModuleSelection();
        return (group.*row.operation)();
    }

    // The unit falls silent at exchange n, for every n of the module set-up
    // and the operation's first EscSweepExchanges, and the operator presses
    // Esc right after: whatever step waits on the unit takes the break, the
    // operation ends within a second and says it was broken off, not that
    // the unit timed out. A step that finds the missed exchange without a
    // wait fails before the press, and the operation ends as the unit's
    // time-out.
    void EscSweep() {
        const SweepRow& row = GetParam();
        ASSERT_EQ(NoProgrammerIdentified, 0);
        TMemGroup* group = SweptGroup();
        ASSERT_NE(group, nullptr);
        const auto data = SweepPattern();
        const std::string abortedLine = std::string(row.name) + " Aborted !";
        const std::string completedLine = std::string(row.name) + " completed !";
        SystemSettings.ModuleSelection.ActiveMask = 0xFF;
        SystemSettings.ModuleSelection.MasterModule = 0;
        ASSERT_TRUE(PresenceCheck());
        Core().Inject(sim::FaultPlan{});
        ApplyModuleSelection();
        const std::uint64_t setUp = Core().ExchangeCount();

        for (std::uint64_t silent = 1; silent <= setUp + EscSweepExchanges; ++silent) {
            SCOPED_TRACE(std::string(row.name) + " silent at exchange " + std::to_string(silent) + ", then Esc");
            StartSilentRun(row, data, silent);
            if (this->HasFatalFailure()) return;
            const std::uint32_t counted = SystemSettings.ProductionStatistics.CurrentCount;
            bool failedBeforeThePress = false;
            this->shell.PressEscapeWhen([this, &failedBeforeThePress] {
                if (!Core().SilentSinceUs()) return false;
                failedBeforeThePress = SystemSettings.LinkErrorFlag != 0;
                return true;
            });

            const int result = RunCommand(*group, row);

            const std::optional<std::uint64_t> silentSince = Core().SilentSinceUs();
            ASSERT_TRUE(silentSince) << "the operation ended before the exchange";
            EXPECT_LT(this->clock.Now() - *silentSince, EscTakenWithinUs) << "the Esc was not taken at once";
            EXPECT_EQ(result, 0);
            EXPECT_FALSE(this->HasLine(MsgResult, completedLine));
            EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, counted) << "a broken-off run was counted";
            if (!this->shell.EscapeTaken() || failedBeforeThePress) {
                // A link that sees the unanswered exchange itself (a read the
                // printer port timed out) fails it at once: the operation
                // ended on the unit's fault before a key could be pressed,
                // or winds down from it when the key comes.
                EXPECT_TRUE(this->HasLine(MsgError, "System timer time out !"))
                    << "no look at the keys while the unit was silent";
                continue;
            }
            EXPECT_TRUE(this->HasLine(MsgWarning, abortedLine)) << "not shown as broken off";
            EXPECT_FALSE(this->HasLine(MsgError, "System timer time out !")) << "a break shown as a time-out";
        }
    }

    // With the unit answering every exchange, the operator presses Esc once
    // the unit took exchange n, for every n of the command (its module set-up
    // and the operation). The press reaches the program with the input of its
    // next look at the window system: every press that reaches it ends the
    // operation within a second as broken off, with nothing counted and no
    // module shown as passed. A press after the operation's last look at the
    // input, in its closing steps, lets it end as it would without one.
    // The runs alternate between the halves: half 0 takes the even ones, half
    // 1 the odd ones, so that the two share the sweep's time evenly.
    void AnsweringEscSweep(int half) {
        const SweepRow& row = GetParam();
        ASSERT_EQ(NoProgrammerIdentified, 0);
        TMemGroup* group = SweptGroup();
        ASSERT_NE(group, nullptr);
        const auto data = SweepPattern();
        const std::string abortedLine = std::string(row.name) + " Aborted !";
        SystemSettings.ModuleSelection.ActiveMask = 0xFF;
        SystemSettings.ModuleSelection.MasterModule = 0;

        // The clean command: the exchanges the unit took by each of its looks
        // at the input.
        std::vector<std::uint64_t> looks;
        StartAnsweringRun(row, data);
        this->shell.PressEscapeWhen([this, &looks] {
            looks.push_back(Core().ExchangeCount());
            return false;
        });
        const int clean = RunCommand(*group, row);
        this->shell.PressEscapeWhen(nullptr);
        const std::uint64_t total = Core().ExchangeCount();
        const Lines cleanLines = this->shell.LinesAt(MsgResult);
        EXPECT_FALSE(this->HasLine(MsgWarning, abortedLine));
        ASSERT_FALSE(looks.empty()) << "the command never looked at the input";

        // The presses from one look's exchange to the next reach the program at
        // the same look: the program cannot tell them apart, and the run of
        // the first stands for them all.
        std::vector<std::uint64_t> runPresses;
        for (std::uint64_t pressAt = 1; pressAt <= total;) {
            runPresses.push_back(pressAt);
            const auto look = std::lower_bound(looks.begin(), looks.end(), pressAt);
            pressAt = (look == looks.end() ? total : *look) + 1;
        }
        for (std::size_t run = static_cast<std::size_t>(half); run < runPresses.size(); run += 2) {
            const std::uint64_t pressAt = runPresses[run];
            const std::uint64_t lastAlike = run + 1 < runPresses.size() ? runPresses[run + 1] - 1 : total;
            SCOPED_TRACE(std::string(row.name) + ": Esc once the unit took exchange " + std::to_string(pressAt) +
                         " to " + std::to_string(lastAlike) + " of " + std::to_string(total) +
                         ", the last look at the input at " + std::to_string(looks.back()));
            StartAnsweringRun(row, data);
            const TProductionStatistics counts = SystemSettings.ProductionStatistics;
            this->shell.PressEscapeWhen([this, pressAt] { return Core().ExchangeCount() >= pressAt; });

            const int result = RunCommand(*group, row);

            if (pressAt > looks.back()) {
                // Pressed in the closing steps: the command ends as the clean one.
                EXPECT_FALSE(this->shell.EscapeReached());
                EXPECT_EQ(result, clean);
                EXPECT_EQ(this->shell.LinesAt(MsgResult), cleanLines);
            } else {
                ASSERT_TRUE(this->shell.EscapeTaken()) << "the press was lost";
                EXPECT_LT(this->clock.Now() - *this->shell.EscapeReachedUs(), EscTakenWithinUs)
                    << "the Esc was not taken at once";
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(this->HasLine(MsgWarning, abortedLine)) << "not shown as broken off";
                EXPECT_FALSE(this->HasLine(MsgResult, std::string(row.name) + " completed !"));
                EXPECT_FALSE(this->HasLine(MsgError, "System timer time out !")) << "a break shown as a time-out";
                EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, counts.CurrentCount)
                    << "a broken-off run was counted";
                EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, counts.CurrentFailures);
                for (int m = 0; m < ModuleCount; ++m)
                    EXPECT_NE(SystemSettings.SocketState[m], m == 0 ? SocketMasterPassed : SocketOtherPassed)
                        << "module " << m << " shown as passed";
            }
            if (this->HasFailure()) return;
        }
        ::testing::Test::RecordProperty("presses", static_cast<int>(total));
        ::testing::Test::RecordProperty("runs", static_cast<int>(runPresses.size()));
    }

private:
    std::vector<sim::Chip> startChips_;
};

}  // namespace e2e
