// The simulation file places chips, empties sockets and injects faults; any
// line that breaks the format refuses the whole file and names the line.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "sim/SimulationFile.h"

namespace {

TEST(SimulationFile, DefaultSocketsHoldTheSampleFlash) {
    const sim::SimulationSetup setup = sim::DefaultSimulation();
    for (int m = 0; m < sim::SimModuleCount; ++m) {
        // Stops before the socket is dereferenced below, since a socket may be empty.
        ASSERT_TRUE(setup.sockets[static_cast<std::size_t>(m)]);
        EXPECT_EQ(setup.sockets[static_cast<std::size_t>(m)]->Name, "OV29F020");
        EXPECT_TRUE(setup.modulePresent[static_cast<std::size_t>(m)]);
    }
}

TEST(SimulationFile, FurtherUnitsByTheirSerial) {
    sim::SimulationSetup setup = sim::DefaultSimulation();
    std::string error;
    // Parsing adds to the setup passed in; the error text is shown only if the file is refused.
    ASSERT_TRUE(sim::ParseSimulationFile("unit KZ0123456790\nunit AB00ff00FF01\n", setup, error)) << error;
    ASSERT_EQ(setup.furtherUnits.size(), 2u);
    // The first two characters are kept as they are and the ten hex digits are packed in pairs:
    // "KZ0123456790" gives K, Z, 01, 23, 45, 67, 90.
    EXPECT_EQ(setup.furtherUnits[0], (std::array<std::uint8_t, 7>{'K', 'Z', 0x01, 0x23, 0x45, 0x67, 0x90}));
    // Hex digits are taken in either case: "ff" and "FF" both give 0xFF.
    EXPECT_EQ(setup.furtherUnits[1], (std::array<std::uint8_t, 7>{'A', 'B', 0x00, 0xFF, 0x00, 0xFF, 0x01}));
}

TEST(SimulationFile, PlacesChipsAndInjectsFaults) {
    // Besides the keywords, the text mixes in a comment line, a comment after a command, a
    // carriage return before the line feed, and decimal as well as hex numbers. SIM28 is defined
    // on the line before the sockets and used by socket 2.
    const std::string text =
        "# two empty sockets, another part, faults\n"
        "chip SIM28 0x8000 0 0x11 0x22\n"
        "socket 1 empty\r\n"
        "socket 2 SIM28   # a smaller part\n"
        "module 7 absent\n"
        "protected 3\n"
        "fault fail 4 0x100\n"
        "fault defect 5 16 0xA5\n"
        "fault over-current 6\n"
        "fault wrong-id 0 0x5A 0x00\n"
        "fault silent 12\n"
        "identification Kestrio-Z9Q V2.00 SIM\n";
    sim::SimulationSetup setup;
    std::string error;
    ASSERT_TRUE(sim::ParseSimulationFile(text, setup, error)) << error;
    EXPECT_FALSE(setup.sockets[1]);
    // The size and code come from the chip line above, which shows that the socket took the newly
    // defined part.
    EXPECT_EQ(setup.sockets[2]->SizeBytes, 0x8000u);
    EXPECT_EQ(setup.sockets[2]->ManufacturerId, 0x11);
    EXPECT_FALSE(setup.modulePresent[7]);
    EXPECT_TRUE(setup.chipProtected[3]);
    ASSERT_EQ(setup.faults.ModuleFailures.size(), 1u);
    EXPECT_EQ(setup.faults.ModuleFailures[0].Unit, 0x100u);
    ASSERT_EQ(setup.faults.Defects.size(), 1u);
    EXPECT_EQ(setup.faults.Defects[0].Value, 0xA5);
    // Module 6 is stored as a bit: 1 << 6 = 0x40.
    EXPECT_EQ(setup.faults.OverCurrentModules, 0x40);
    EXPECT_EQ(setup.faults.WrongIdentifications.size(), 1u);
    EXPECT_EQ(setup.faults.SilentExchanges, std::vector<std::uint64_t>{12});
    // The identification is the whole rest of the line, with its inner spaces.
    EXPECT_EQ(setup.faults.IdentificationText, "Kestrio-Z9Q V2.00 SIM");

    // The second half checks that ApplySimulation carries the setup into the core: an empty socket
    // becomes a null chip, while size, protection and absent module arrive unchanged.
    sim::ProgrammerCore core;
    sim::ApplySimulation(setup, core);
    EXPECT_EQ(core.ChipAt(1), nullptr);
    ASSERT_NE(core.ChipAt(2), nullptr);
    EXPECT_EQ(core.ChipAt(2)->Size(), 0x8000u);
    EXPECT_TRUE(core.ChipAt(3)->Protected());
    EXPECT_FALSE(core.ModulePresent(7));
}

// The self test's faults: pins are numbered 1 to 48 as the report prints them.
TEST(SimulationFile, InjectsSelfTestFaults) {
    const std::string text =
        "fault ram 0xA5 0x5A 0x00\n"
        "fault pin 3 5 open\n"
        "fault pin all 48 short\n"
        "fault mute 6\n";
    sim::SimulationSetup setup;
    std::string error;
    ASSERT_TRUE(sim::ParseSimulationFile(text, setup, error)) << error;
    EXPECT_EQ(setup.faults.RamReply, (std::array<std::uint8_t, 3>{0xA5, 0x5A, 0x00}));
    // "all" is spread over the modules, one entry each: 1 for module 3 plus 8 gives 9.
    ASSERT_EQ(setup.faults.PinFaults.size(), 9u);
    EXPECT_EQ(setup.faults.PinFaults[0].Module, 3);
    // The file counts pins from 1 and the plan from 0, so pin 5 is stored as 4 and pin 48 as 47.
    EXPECT_EQ(setup.faults.PinFaults[0].Pin, 4);
    EXPECT_EQ(setup.faults.PinFaults[0].Fault, sim::FaultPlan::PinFault::Kind::Open);
    // Entry 8 is the last of the eight made from "all", so it belongs to module 7.
    EXPECT_EQ(setup.faults.PinFaults[8].Module, 7);
    EXPECT_EQ(setup.faults.PinFaults[8].Pin, 47);
    EXPECT_EQ(setup.faults.PinFaults[8].Fault, sim::FaultPlan::PinFault::Kind::Short);
    // A single module number ends up as a bit here too: 1 << 6 = 0x40.
    EXPECT_EQ(setup.faults.MuteModules, 0x40);
}

// Plain `sim` swaps the chips of mass production by the operator's hands; a
// line sets how long each step takes or turns the hands off.
TEST(SimulationFile, SwapDelayOfTheOperatorsHands) {
    EXPECT_EQ(sim::DefaultSimulation().swapDelayMs, sim::DefaultSwapDelayMs);
    // An empty optional means that the hands are off, while a file without a swap line keeps the
    // default. 0xEA60 is 60000, the largest delay taken; 60001 is among the refusals below.
    const struct {
        const char* text;
        std::optional<std::uint32_t> delay;
    } cases[] = {{"", sim::DefaultSwapDelayMs}, {"swap 250\n", 250u}, {"swap 0xEA60\n", 60000u}, {"swap off\n", {}}};
    for (const auto& c : cases) {
        sim::SimulationSetup setup;
        std::string error;
        ASSERT_TRUE(sim::ParseSimulationFile(c.text, setup, error)) << error;
        EXPECT_EQ(setup.swapDelayMs, c.delay) << c.text;
        // A new core for each case, so no delay is left over from the one before.
        sim::ProgrammerCore core;
        sim::ApplySimulation(setup, core);
        EXPECT_EQ(core.SwapDelay(), c.delay) << c.text;
    }
}

// text is a std::string because one case carries a NUL character, where a plain C string would
// end. error holds only the start of the expected message.
struct BadCase {
    const char* name;
    std::string text;
    const char* error;
};

std::string EightFurtherUnits() {
    std::string text;
    for (int i = 0; i < 8; ++i) text += "unit KZ012345678" + std::to_string(i) + "\n";
    return text;
}

class SimulationFileRefusal : public ::testing::TestWithParam<BadCase> {};

TEST_P(SimulationFileRefusal, RefusesTheWholeFile) {
    // Starts from the default setup so that socket 0 is filled. The case whose first line empties
    // socket 0 and whose second line is wrong then shows that nothing is taken over from a file
    // that fails later on.
    sim::SimulationSetup setup = sim::DefaultSimulation();
    std::string error;
    EXPECT_FALSE(sim::ParseSimulationFile(GetParam().text, setup, error));
    // rfind from position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is free to change.
    EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
    EXPECT_TRUE(setup.sockets[0]);  // left as it was
}

// Some entries rely on details. The NUL case gives its length, 15, to keep the character after the
// 14 letters and spaces. The identification literal is split after \x01, since B would otherwise
// be read as a further hex digit. A sector of 0x300 does not divide 0x1000: 4096 / 768 leaves a
// remainder. The twenty nines exceed 64 bits. The last case, 70000 characters, is refused for the
// size of the whole file, so its message names no line.
INSTANTIATE_TEST_SUITE_P(
    Lines, SimulationFileRefusal,
    ::testing::Values(BadCase{"UnknownKeyword", "socket 0 empty\nchips X\n", "line 2: unknown keyword"},
                      BadCase{"ModuleEight", "socket 8 empty\n", "line 1: module '8'"},
                      BadCase{"UnknownChip", "socket 0 NOSUCH\n", "line 1: unknown chip"},
                      BadCase{"ChipNameTooLong", "chip " + std::string(28, 'C') + " 16 0 1 2\n", "line 1: chip name"},
                      BadCase{"ChipTooLarge", "chip BIG 0x2000000 0 1 2\n", "line 1: size"},
                      BadCase{"SectorNotDividingChip", "chip ODD 0x1000 0x300 1 2\n", "line 1: the chip size"},
                      BadCase{"CodeAboveByte", "fault wrong-id 0 0x100 1\n", "line 1: manufacturer code"},
                      BadCase{"NumberWithJunk", "fault defect 0 12z 1\n", "line 1: address"},
                      BadCase{"NumberOverflow", "fault silent 99999999999999999999\n", "line 1: exchange"},
                      BadCase{"ExchangeZero", "fault unplug 0\n", "line 1: exchange"},
                      BadCase{"UnknownFault", "fault melt 0\n", "line 1: unknown fault"},
                      BadCase{"RamReplyShort", "fault ram 0xA5 0x5A\n", "line 1: fault ram"},
                      BadCase{"RamByteAboveByte", "fault ram 0xA5 0x5A 0x100\n", "line 1: RAM reply byte"},
                      BadCase{"PinZero", "fault pin 0 0 open\n", "line 1: pin '0'"},
                      BadCase{"PinAbove48", "fault pin 0 49 short\n", "line 1: pin '49'"},
                      BadCase{"PinWithoutKind", "fault pin 0 5\n", "line 1: fault pin"},
                      BadCase{"PinUnknownKind", "fault pin 0 5 bent\n", "line 1: fault pin"},
                      BadCase{"LineTooLong", std::string(300, ' ') + "\n", "line 1: line longer"},
                      BadCase{"NulCharacter", std::string("socket 0 empty\0", 15), "line 1: NUL"},
                      BadCase{"ControlInIdentification",
                              "identification A\x01"
                              "B\n",
                              "line 1: identification"},
                      BadCase{"UnitSerialShort", "unit KZ01234567\n", "line 1: unit serial"},
                      BadCase{"UnitSerialNotHex", "unit KZ01234567G9\n", "line 1: unit serial"},
                      BadCase{"UnitSerialSign", "unit KZ+123456789\n", "line 1: unit serial"},
                      BadCase{"EightFurtherUnits", EightFurtherUnits(), "line 8: too many units"},
                      BadCase{"SwapWithoutDelay", "swap\n", "line 1: swap MILLISECONDS"},
                      BadCase{"SwapZero", "swap 0\n", "line 1: swap delay '0'"},
                      BadCase{"SwapAboveAMinute", "swap 60001\n", "line 1: swap delay '60001'"},
                      BadCase{"SwapWord", "swap soon\n", "line 1: swap delay 'soon'"},
                      BadCase{"TooLarge", std::string(70000, '#'), "simulation file larger"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
