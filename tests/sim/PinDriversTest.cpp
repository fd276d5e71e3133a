// The module's pin drivers and sense circuits as the self test meets them,
// through the same bytes the host sends: the pin-test codes, pin bytes and
// the six sense items; and the faults a self test has to find.

#include <array>

#include "sim/PinDrivers.h"
#include "tests/sim/SimSession.h"

namespace simtest {
namespace {

using Levels = std::array<std::uint8_t, sim::SenseBankCount>;
// Each byte holds eight pins and a set bit is a pin at high level. Were SenseBankCount larger than
// six, the bytes not listed would be zero and read as low pins.
constexpr Levels AllHigh = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class PinDriversTest : public SimSession {
protected:
    // The module number is or-ed into the low bits of 0xD0, so it must stay below 16. A failed
    // ASSERT leaves just this helper; the calling test runs on.
    void Control(int module, std::uint8_t code) {
        ASSERT_EQ(link.SendCommand2(CmdModuleControl, 0xD0 | module, code), 1);
    }
    // Reads one bank per command and reply. The checks are EXPECT because ASSERT cannot be used in
    // a function that returns a value.
    Levels Sense(int module) {
        Levels levels{};
        for (int bank = 0; bank < sim::SenseBankCount; ++bank) {
            EXPECT_EQ(link.SendCommand2(CmdReadModuleStatus, 0xE0 | module, ModuleLevelItemBase | bank), 1);
            EXPECT_EQ(link.ReadByte(&levels[static_cast<std::size_t>(bank)]), 1);
        }
        return levels;
    }
    // The levels with only the given pins low.
    static Levels Low(std::initializer_list<int> pins) {
        Levels levels = AllHigh;
        // Pin 13 is byte 13 / 8 = 1, bit 13 % 8 = 5, so that byte becomes 0xDF; pin 47 clears the
        // top bit of byte 5.
        for (int pin : pins) levels[static_cast<std::size_t>(pin / 8)] &= static_cast<std::uint8_t>(~(1u << (pin % 8)));
        return levels;
    }
};

TEST_F(PinDriversTest, AHealthyModulePullsOnlyTheDrivenPinLow) {
    EXPECT_EQ(Sense(2), Levels{}) << "outside the pin test the items read 0";
    Control(2, sim::PinTestOn);
    EXPECT_EQ(Sense(2), AllHigh) << "released pins sit at their pull-ups";
    for (int circuit = 0; circuit < 4; ++circuit) {
        // A pin byte is the pin times 4 plus a circuit from 0 to 3: pin 13 takes 52 to 55, and
        // each of them must pull the same pin low.
        Control(2, static_cast<std::uint8_t>(13 * 4 + circuit));
        EXPECT_EQ(Sense(2), Low({13})) << "circuit " << circuit;
    }
    Control(2, 47 * 4 + 1);
    EXPECT_EQ(Sense(2), Low({47})) << "a new pin byte releases the pin driven before";
    EXPECT_EQ(Sense(3), Levels{}) << "the other modules are not in their pin test";
    Control(2, sim::PinTestRelease);
    EXPECT_EQ(Sense(2), AllHigh);
    Control(2, sim::PinTestOff);
    EXPECT_EQ(Sense(2), Levels{});
}

TEST_F(PinDriversTest, PinBytesOutsideThePinTestDriveNothing) {
    // Pin 4's byte comes before the pin test is on; it must not be remembered and take effect once
    // the test starts.
    Control(1, 4 * 4);
    Control(1, sim::PinTestOn);
    EXPECT_EQ(Sense(1), AllHigh);
}

TEST_F(PinDriversTest, AResetEndsThePinTest) {
    Control(0, sim::PinTestOn);
    // Code 0 is a pin byte too, pin 0 on circuit 0, so the reset meets a driven pin.
    Control(0, 0);
    core.ResetUnit();
    EXPECT_EQ(Sense(0), Levels{});
}

// The name becomes the test's suffix, so it must be unique and hold no spaces.
struct PinFaultCase {
    const char* name;
    sim::FaultPlan::PinFault::Kind kind;
    int drivenPin;
    Levels expected;
};

class PinFaults : public PinDriversTest, public ::testing::WithParamInterface<PinFaultCase> {};

TEST_P(PinFaults, SenseWhatTheBrokenPinDoes) {
    sim::FaultPlan plan;
    // The fault sits on module 3, pin 9, in every case; only its kind and the driven pin vary.
    plan.PinFaults.push_back({3, 9, GetParam().kind});
    core.Inject(plan);
    Control(3, sim::PinTestOn);
    Control(3, static_cast<std::uint8_t>(GetParam().drivenPin * 4));
    EXPECT_EQ(Sense(3), GetParam().expected);
    // The same pin of another module works.
    Control(4, sim::PinTestOn);
    Control(4, static_cast<std::uint8_t>(GetParam().drivenPin * 4));
    EXPECT_EQ(Sense(4), Low({GetParam().drivenPin}));
}

using Kind = sim::FaultPlan::PinFault::Kind;
// Pin 9 is bit 1 of byte 1. Open, it stays high even when driven; shorted, it reads low (0xFD)
// whichever pin is driven, so driving pin 40 shows two low pins.
INSTANTIATE_TEST_SUITE_P(Faults, PinFaults,
                         ::testing::Values(PinFaultCase{"OpenPinDriven", Kind::Open, 9, AllHigh},
                                           PinFaultCase{"OpenPinBeside", Kind::Open, 10, Levels{0xFF, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF}},
                                           PinFaultCase{"ShortPinDriven", Kind::Short, 9, Levels{0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF}},
                                           PinFaultCase{"ShortPinBeside", Kind::Short, 40, Levels{0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 0xFE}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PinDriversTest, ANewPlanRepairsThePins) {
    sim::FaultPlan plan;
    plan.PinFaults.push_back({0, 0, sim::FaultPlan::PinFault::Kind::Short});
    core.Inject(plan);
    // An empty plan replaces the former one instead of adding to it; otherwise pin 0 would still
    // read low.
    core.Inject({});
    Control(0, sim::PinTestOn);
    EXPECT_EQ(Sense(0), AllHigh);
}

TEST_F(PinDriversTest, AMuteModuleAnswersNeitherProbeNorSense) {
    sim::FaultPlan plan;
    // One bit per module: 0x20 is module 5.
    plan.MuteModules = 0x20;
    core.Inject(plan);
    // A start value that neither expected reply uses, so a reply that was not stored shows up.
    std::uint8_t reply = 0xEE;
    ASSERT_EQ(link.SendCommand1(CmdProbeModule, 0x15), 1);
    ASSERT_EQ(link.ReadByte(&reply), 1);
    EXPECT_EQ(reply, 0x00);
    ASSERT_EQ(link.SendCommand1(CmdProbeModule, 0x14), 1);
    ASSERT_EQ(link.ReadByte(&reply), 1);
    EXPECT_EQ(reply, 0x09);
    Control(5, sim::PinTestOn);
    // A module that answers would read AllHigh here, since its pin test was just switched on.
    EXPECT_EQ(Sense(5), Levels{});
    EXPECT_TRUE(core.ModulePresent(5)) << "the module is fitted, only its controller is silent";
}

TEST_F(PinDriversTest, TheRamTestAnswersWhatThePlanSays) {
    auto ram = [&] {
        std::array<std::uint8_t, 3> reply{};
        EXPECT_EQ(link.SendCommand2(CmdTestRam, GuardByte1, GuardByte2), 1);
        EXPECT_EQ(link.BlockRead(reply.data(), 3), 1);
        return reply;
    };
    // The outer parentheses keep the commas of the template arguments and braces from splitting
    // the macro's arguments.
    EXPECT_EQ(ram(), (std::array<std::uint8_t, 3>{0xA5, 0x5A, 0xFF}));
    sim::FaultPlan plan;
    plan.RamReply = std::array<std::uint8_t, 3>{0xA5, 0x5A, 0x7F};
    core.Inject(plan);
    EXPECT_EQ(ram(), (std::array<std::uint8_t, 3>{0xA5, 0x5A, 0x7F}));
}

}  // namespace
}  // namespace simtest
