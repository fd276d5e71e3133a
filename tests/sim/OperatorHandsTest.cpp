// The operator's hands at the simulated unit: a socket whose chip was worked
// on is swapped for a fresh chip only once the host asks the module to sense
// it, one delay to pull the chip and another to put the fresh one in, on the
// clock whatever the host does meanwhile; chips nobody asks about stay where
// they are.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "sim/SimulationFile.h"
#include "tests/sim/SimSession.h"

namespace {

constexpr std::uint32_t DelayMs = 500;
constexpr std::uint8_t Worked = 0, Empty = 1, Fresh = 3;

class OperatorHandsTest : public simtest::SimSession {
protected:
    void SetUp() override {
        SimSession::SetUp();
        FillSockets(0xFF);
        core.SetSwapDelay(DelayMs);
    }

    // What a module's socket reads through the insertion test's sensing:
    // the module's two reports, then the two sense-line bytes.
    int Sense(int module) {
        std::uint8_t lines[2] = {};
        EXPECT_EQ(link.SendCommand3(CmdSelectSocketReport, GuardByte1, GuardByte2, module), 1);
        EXPECT_EQ(link.SendCommand3(CmdSelectSocketReport, GuardByte1, GuardByte2, SocketSelectorSecondReport + module),
                  1);
        EXPECT_EQ(link.BlockRead(lines, 2), 1);
        return ((lines[0] >> module) & 1) + 2 * ((lines[1] >> module) & 1);
    }
    // One report for the whole gang, as the check of an armed half reads it.
    int SenseGang(int module) {
        std::uint8_t lines[2] = {};
        EXPECT_EQ(link.SendCommand3(CmdSelectSocketReport, GuardByte1, GuardByte2, SocketSelectorAll), 1);
        EXPECT_EQ(link.BlockRead(lines, 2), 1);
        return ((lines[0] >> module) & 1) + 2 * ((lines[1] >> module) & 1);
    }
    void WorkAllModules() {
        ASSERT_EQ(SetMode(ModeOperationStart | ModulesAll), 1);
        core.ChipAt(0)->Preload(0x10, {0x12});
        ASSERT_EQ(SetMode(ModeOperationEnd | ModulesAll), 1);
    }
};

TEST_F(OperatorHandsTest, AWatchedWorkedChipComesOutThenAFreshOneGoesIn) {
    WorkAllModules();
    clock.SetReadStepUs(0);
    EXPECT_EQ(Sense(0), Worked) << "the hand starts when the program asks about the socket";
    clock.AdvanceMs(DelayMs - 1);
    EXPECT_EQ(Sense(0), Worked);
    clock.AdvanceMs(1);
    EXPECT_EQ(Sense(0), Empty);
    EXPECT_EQ(core.ChipAt(0), nullptr);
    clock.AdvanceMs(DelayMs);
    EXPECT_EQ(Sense(0), Fresh);
    ASSERT_NE(core.ChipAt(0), nullptr);
    EXPECT_EQ(core.ChipAt(0)->Read(0x10), 0xFF) << "a fresh chip, not the worked one";
    EXPECT_EQ(Sense(1), Worked) << "a socket nobody asked about keeps its chip";

    // The fresh chip is worked on and swapped in its turn.
    WorkAllModules();
    EXPECT_EQ(Sense(0), Worked);
    clock.AdvanceMs(2 * DelayMs);
    EXPECT_EQ(SenseGang(0), Fresh) << "both steps done while the program was away";
}

TEST_F(OperatorHandsTest, ChipsStayWhereNobodyWaitsForThem) {
    enum class Ask { Nothing, Gang, Module };
    const struct {
        const char* name;
        bool swapOn;
        Ask ask;
        bool inOperation;
    } cases[] = {
        {"nothing asked: the next operation finds the chips just worked on", true, Ask::Nothing, false},
        {"only the gang's report", true, Ask::Gang, false},
        {"swapping off", false, Ask::Module, false},
        {"the module is working", true, Ask::Module, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillSockets(0xFF);
        core.SetSwapDelay(c.swapOn ? std::optional<std::uint32_t>(DelayMs) : std::nullopt);
        WorkAllModules();
        if (c.inOperation) {
            ASSERT_EQ(SetMode(ModeOperationStart | ModulesAll), 1);
        }
        if (c.ask == Ask::Module) Sense(0);
        if (c.ask == Ask::Gang) SenseGang(0);
        clock.AdvanceMs(10 * DelayMs);
        EXPECT_EQ(SenseGang(0), Worked);
        ASSERT_NE(core.ChipAt(0), nullptr);
        EXPECT_EQ(core.ChipAt(0)->Read(0x10), 0x12);
        if (c.inOperation) {
            ASSERT_EQ(SetMode(ModeOperationEnd | ModulesAll), 1);
        }
    }
}

// A hand that has begun finishes on the clock: a run broken off at the
// monitor asks about no socket again, and the next command may start an
// operation before the hand is done. Any exchange finds the socket as the
// clock has left it.
TEST_F(OperatorHandsTest, ABegunSwapFinishesOnTheClockWhateverTheHostSendsMeanwhile) {
    const struct {
        const char* name;
        bool operation;
    } cases[] = {
        {"the host only checks that the unit is there", false},
        {"the host starts an operation on the module", true},
    };
    clock.SetReadStepUs(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillSockets(0xFF);
        WorkAllModules();
        EXPECT_EQ(Sense(0), Worked);
        if (c.operation) {
            ASSERT_EQ(SetMode(ModeOperationStart | ModulesAll), 1);
        }
        std::uint8_t alive = 0;
        clock.AdvanceMs(DelayMs);
        ASSERT_EQ(link.CommandRead2(CmdCheckAlive, GuardByte1, GuardByte2, &alive), 1);
        EXPECT_EQ(core.ChipAt(0), nullptr) << "pulled while the host was away";
        clock.AdvanceMs(DelayMs);
        ASSERT_EQ(link.CommandRead2(CmdCheckAlive, GuardByte1, GuardByte2, &alive), 1);
        ASSERT_NE(core.ChipAt(0), nullptr) << "the fresh chip is in";
        EXPECT_EQ(core.ChipAt(0)->Read(0x10), 0xFF);
        EXPECT_EQ(core.SocketReading(0), Fresh);
        if (c.operation) {
            ASSERT_EQ(SetMode(ModeOperationEnd | ModulesAll), 1);
        }
    }
}

// The fresh chip is of the part the set-up gives the socket, protected where
// it says so, and keeps the socket's standing faults.
TEST_F(OperatorHandsTest, FreshChipsCarryTheSocketsPartProtectionAndFaults) {
    sim::SimulationSetup setup;
    std::string error;
    ASSERT_TRUE(
        sim::ParseSimulationFile("socket 2 OV27C512\nprotected 1\nfault wrong-id 3 0x5A 0x00\n"
                                 "swap 200\n",
                                 setup, error))
        << error;
    sim::ApplySimulation(setup, core);
    EXPECT_EQ(core.SwapDelay(), 200u);
    WorkAllModules();
    for (int m = 0; m < 4; ++m) Sense(m);
    clock.AdvanceMs(400);
    for (int m = 0; m < 4; ++m) EXPECT_EQ(Sense(m), Fresh) << m;
    EXPECT_EQ(core.ChipAt(0)->Model().Name, "OV29F020");
    EXPECT_FALSE(core.ChipAt(0)->Protected());
    EXPECT_TRUE(core.ChipAt(1)->Protected());
    EXPECT_EQ(core.ChipAt(2)->Model().Name, "OV27C512");
    EXPECT_EQ(core.ChipAt(3)->DeviceId(), 0x00);
}

}  // namespace
