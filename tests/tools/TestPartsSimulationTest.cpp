// The simulation file places the test and logic parts by name and injects
// their faults: bits of a RAM cell stuck, address lines stuck, logic
// outputs stuck. A broken line refuses the whole file.
#include <gtest/gtest.h>

#include <string>

#include "sim/SimulationFile.h"

namespace {

TEST(TestPartsSimulation, PlacesTheTestPartsAndTheirFaults) {
    const std::string text =
        "socket all OV62C64\n"
        "socket 6 OV74F00\n"
        "socket 7 OV22V10P\n"
        "fault stuck-bits 1 0x1A00 0x81 0x80\n"
        "fault address-line 2 12 high\n"
        "fault address-line 3 0 low\n"
        "fault stuck-output 6 2 high\n";
    sim::SimulationSetup setup;
    std::string error;
    ASSERT_TRUE(sim::ParseSimulationFile(text, setup, error)) << error;
    sim::ProgrammerCore core;
    sim::ApplySimulation(setup, core);

    // Bit 7 reads 1 and bit 0 reads 0 whatever is written; the rest follow.
    sim::Chip& ram = *core.ChipAt(1);
    EXPECT_EQ(ram.Size(), 0x2000u);
    ram.WriteRam(0x1A00, 0x01);
    EXPECT_EQ(ram.ReadRam(0x1A00), 0x80);
    ram.WriteRam(0x1A00, 0x7E);
    EXPECT_EQ(ram.ReadRam(0x1A00), 0xFE);
    // A line stuck high folds the lower half onto the upper half; one stuck
    // low folds neighbours onto the even cell.
    core.ChipAt(2)->WriteRam(0x0010, 0x11);
    EXPECT_EQ(core.ChipAt(2)->ReadRam(0x1010), 0x11);
    core.ChipAt(3)->WriteRam(0x0021, 0x22);
    EXPECT_EQ(core.ChipAt(3)->ReadRam(0x0020), 0x22);
    // A healthy chip keeps every cell apart.
    core.ChipAt(4)->WriteRam(0x0010, 0x11);
    core.ChipAt(4)->WriteRam(0x1010, 0x33);
    EXPECT_EQ(core.ChipAt(4)->ReadRam(0x0010), 0x11);

    // Four NAND gates: inputs 11 give 0, anything else 1; output 2 stuck high.
    EXPECT_EQ(core.ChipAt(5)->Model().Kind, sim::ChipKind::Memory);
    const sim::Chip& logic = *core.ChipAt(6);
    EXPECT_EQ(logic.Model().Kind, sim::ChipKind::Logic);
    EXPECT_EQ(logic.ApplyVector(0x00), 0x0F);
    EXPECT_EQ(logic.ApplyVector(0xFF), 0x04);
    EXPECT_EQ(logic.ApplyVector(0x0C), 0x0D);
    EXPECT_EQ(core.ChipAt(7)->Size(), 0x100u);
}

struct BadCase {
    const char* name;
    const char* text;
    const char* error;
};

class TestPartsRefusal : public ::testing::TestWithParam<BadCase> {};

TEST_P(TestPartsRefusal, RefusesTheWholeFile) {
    sim::SimulationSetup setup = sim::DefaultSimulation();
    std::string error;
    EXPECT_FALSE(sim::ParseSimulationFile(GetParam().text, setup, error));
    EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
    EXPECT_TRUE(setup.faults.StuckRamBits.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TestPartsRefusal,
    ::testing::Values(BadCase{"StuckBitsMissingLevel", "fault stuck-bits 1 0x10 0x01\n", "line 1: fault stuck-bits"},
                      BadCase{"StuckBitsMaskAboveByte", "fault stuck-bits 1 0x10 0x100 0\n", "line 1: mask"},
                      BadCase{"AddressLineBeyondTheBus", "fault address-line 0 24 low\n", "line 1: address line"},
                      BadCase{"AddressLineWithoutLevel", "fault address-line 0 3 0\n", "line 1: fault address-line"},
                      BadCase{"OutputBeyondTheGates", "fault stuck-output 0 4 high\n", "line 1: output bit"},
                      BadCase{"SecondLineBad", "fault stuck-bits 1 0x10 1 1\nfault stuck-output 9 1 low\n",
                              "line 2: module '9'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
