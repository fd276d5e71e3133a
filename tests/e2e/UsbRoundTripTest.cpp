// Program and read back through the whole USB link stack: the simulated unit
// on the simulated bus behind the host drivers, the program's USB objects,
// the bridge firmware of the sample world downloaded by detection, and the
// USB link as the one link object.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "sim/FaultPlan.h"
#include "tests/e2e/UsbStackFixture.h"

namespace e2e {
namespace {

constexpr std::uint32_t FlashBytes = 0x40000;

class UsbRoundTrip : public UsbStackFixture {
protected:
    std::vector<std::uint8_t> Pattern() const {
        std::vector<std::uint8_t> data(FlashBytes);
        for (std::uint32_t i = 0; i < FlashBytes; ++i) data[i] = static_cast<std::uint8_t>((i ^ (i >> 8)) * 5 + 1);
        return data;
    }

    // The sample flash chosen with the pattern in its buffer and the program
    // step alone asked for; the unit then fails as the plan says.
    void ReadyToProgram(const std::optional<sim::FaultPlan>& faults = std::nullopt) {
        ASSERT_EQ(NoProgrammerIdentified, 0);
        BuildGroup(tools::SampleFlashName);
        ASSERT_NE(group, nullptr);
        LoadBuffer(Pattern());
        SetProgramOption(memoption::ProgramProgram);
        if (faults) core->Inject(*faults);
    }
};

TEST_F(UsbRoundTrip, ProgramAndReadBackEqualOnEightModules) {
    ASSERT_EQ(SystemSettings.ConnectionResult, 6);
    ASSERT_EQ(NoProgrammerIdentified, 0);
    BuildGroup(tools::SampleFlashName);
    ASSERT_NE(group, nullptr);
    const auto data = Pattern();
    LoadBuffer(data);
    SetProgramOption(memoption::ProgramProgram | memoption::ProgramVerify);

    EXPECT_EQ(group->Program(), 1);
    for (const auto& line : LinesAt(MsgError)) ADD_FAILURE() << line;
    EXPECT_TRUE(HasLine(MsgResult, "Program completed !"));
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_EQ(FirstDifference(ChipCells(*core->ChipAt(m), 0, FlashBytes), data), -1) << m;
        EXPECT_EQ(SystemSettings.SocketState[m], m == 0 ? SocketMasterPassed : SocketOtherPassed) << m;
    }

    LoadBuffer(std::vector<std::uint8_t>(FlashBytes, 0xFF));
    shell.lines.clear();
    EXPECT_EQ(group->Read(), 1);
    EXPECT_TRUE(HasLine(MsgResult, "Read completed !"));
    EXPECT_EQ(FirstDifference(BufferContent(), data), -1);
    EXPECT_EQ(core->ConfigRefusals(), 0);
}

// A module failing at an address is reported with both through the USB
// stack as well, and the others finish.
TEST_F(UsbRoundTrip, ModuleFailingToProgramIsReportedWithItsAddress) {
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({6, 0x2A000});
    ASSERT_NO_FATAL_FAILURE(ReadyToProgram(plan));

    EXPECT_EQ(group->Program(), 0);
    EXPECT_EQ(LinesAt(MsgError),
              (Lines{"Programming error on Module 6 Device Address 2a000h", "Program error found !"}));
    for (int m = 0; m < ModuleCount; ++m)
        EXPECT_EQ(SystemSettings.ModuleStatus[m], m == 6 ? ModuleFailed : ModuleActive) << m;
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, 1u);
}

// The unit is pulled out in the middle of programming: the time-out ends
// the operation and nothing is counted as passed.
TEST_F(UsbRoundTrip, UnplugMidProgramEndsOnTheTimeOut) {
    ASSERT_NO_FATAL_FAILURE(ReadyToProgram());
    Unit().faults.unplugAtPacket = Unit().LinkPacketCount() + 150;

    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(HasLine(MsgResult, "Programming ....."));
    EXPECT_TRUE(HasLine(MsgError, "System timer time out !"));
    EXPECT_FALSE(HasLine(MsgResult, "Program completed !"));
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleSkipped) << m;
        EXPECT_EQ(SystemSettings.SocketState[m], m == 0 ? SocketMasterSkipped : SocketOtherSkipped) << m;
    }
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 0u);
}

// The programmer is pulled out in the middle of programming, as the
// simulation file's "fault unplug" does: the unit drops off the bus, every
// step after it fails at once instead of waiting out its own time-out, and
// the operation ends with the time-out report well within one step's limit.
TEST_F(UsbRoundTrip, ProgrammerPulledOutMidProgramEndsAtOnce) {
    sim::FaultPlan plan;
    plan.UnplugAtExchange = 200;  // a whole Program takes some 360 exchanges of the unit
    ASSERT_NO_FATAL_FAILURE(ReadyToProgram(plan));
    const std::uint64_t start = clock.Now();

    EXPECT_EQ(group->Program(), 0);
    EXPECT_FALSE(Unit().Plugged());
    EXPECT_LT((clock.Now() - start) / 1000, 20000u + 3000u);
    EXPECT_TRUE(HasLine(MsgError, "System timer time out !"));
    EXPECT_FALSE(HasLine(MsgResult, "Program completed !"));
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 0u);
}

// The unit stops answering one exchange in the middle of programming and the
// operator presses Cancel while the host waits for the reply: the wait ends
// within a second instead of the bulk limit of 100 s, and the operation ends
// as a break at the address reached, not as a time-out of the unit.
TEST_F(UsbRoundTrip, CancelDuringASilentUnitsWaitEndsAsABreak) {
    sim::FaultPlan plan;
    constexpr std::uint64_t SilentExchange = 200;
    plan.SilentExchanges = {SilentExchange};
    ASSERT_NO_FATAL_FAILURE(ReadyToProgram(plan));
    const std::uint64_t start = clock.Now();
    std::uint64_t pressedAt = 0;
    shell.breakWhen = [&] {
        if (pressedAt == 0 && core->ExchangeCount() >= SilentExchange) pressedAt = clock.Now();
        return pressedAt != 0;
    };

    EXPECT_EQ(group->Program(), 0);
    ASSERT_NE(pressedAt, 0u) << "the wait for the silent unit never looked at the break";
    EXPECT_LT((clock.Now() - pressedAt) / 1000, 1000u);
    EXPECT_LT((clock.Now() - start) / 1000, 20000u);
    EXPECT_EQ(OperationState.UserAbortFlag, 1);
    EXPECT_TRUE(HasLine(MsgWarning, "Program Aborted !"));
    // The modules could not be closed down over the broken-off link, but the
    // unit did not time out.
    EXPECT_EQ(LinesAt(MsgError), Lines{"Program error found !"});
    const Lines infos = LinesAt(MsgInfo);
    EXPECT_TRUE(std::any_of(infos.begin(), infos.end(),
                            [](const std::string& line) { return line.starts_with("User Break Address "); }));
    for (int m = 0; m < ModuleCount; ++m) {
        EXPECT_EQ(SystemSettings.ModuleStatus[m], ModuleSkipped) << m;
        EXPECT_EQ(SystemSettings.SocketState[m], m == 0 ? SocketMasterSkipped : SocketOtherSkipped) << m;
    }
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 0u);

    // The unit is found again for the next operation, which runs to its end.
    shell.breakWhen = nullptr;
    shell.lines.clear();
    OperationState.UserAbortFlag = 0;
    ASSERT_TRUE(CheckProgrammer());
    EXPECT_EQ(group->Program(), 1);
    EXPECT_TRUE(HasLine(MsgResult, "Program completed !"));
}

}  // namespace
}  // namespace e2e
