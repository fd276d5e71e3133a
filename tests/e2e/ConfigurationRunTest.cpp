// The devices with a configuration on eight simulated modules: the operator's
// configuration written by Program (sectors protected, option registers
// written and locked) and checked by its Verify Config step, read back from
// the chips by Read, and a part that cannot take it reported at its module.

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/E2eFixture.h"
#include "tools/ConfigurationFamilies.h"

namespace e2e {
namespace {

class ConfigurationRun : public SimLinkFixture {
protected:
    // The sockets as a simulation file's text describes them.
    void Sockets(const std::string& text) {
        sim::SimulationSetup setup;
        std::string error;
        ASSERT_TRUE(sim::ParseSimulationFile(text, setup, error)) << error;
        sim::ApplySimulation(setup, core);
    }

    TOptionBlock& Configuration() { return *RuntimeData.ConfigBlock; }

    bool Logged(const std::string& text) const {
        for (const auto& line : shell.lines)
            if (line.text.find(text) != std::string::npos) return true;
        return false;
    }

    std::uint16_t Register(int module, int i) {
        const sim::Chip& chip = *core.ChipAt(module);
        return static_cast<std::uint16_t>(chip.ConfigurationCell(2u * static_cast<unsigned>(i)) |
                                          chip.ConfigurationCell(2u * static_cast<unsigned>(i) + 1) << 8);
    }
};

constexpr std::uint32_t Sector = tools::SectorProtectedFlashSectorBytes;

TEST_F(ConfigurationRun, ProgramProtectsTheCheckedSectorsAndReadBringsThemBack) {
    Sockets(std::string("socket all ") + tools::SectorProtectedFlashName + "\n");
    BuildGroup(tools::SectorProtectedFlashName);
    ASSERT_TRUE(RuntimeData.ConfigBlock);
    // Sector 0 (group 0, item 0) and sector 33 (group 4, item 1).
    Configuration().CheckValues[0] = 0x1;
    Configuration().CheckValues[4] = 0x2;
    LoadBuffer(std::vector<std::uint8_t>(0x100, 0x5A));
    EXPECT_EQ(group->Program(), 1);
    EXPECT_TRUE(Logged("Program completed !"));
    for (int m = 0; m < ModuleCount; ++m) {
        SCOPED_TRACE(m);
        const sim::Chip& chip = *core.ChipAt(m);
        for (std::uint32_t s = 0; s < tools::SectorProtectedFlashSectors; ++s)
            EXPECT_EQ(chip.SectorProtected(s * Sector), s == 0 || s == 33) << "sector " << s;
        EXPECT_EQ(chip.Read(0xFF), 0x5A);
    }

    // Erase without UnProtect cannot touch a protected sector.
    SetEraseOption(memoption::EraseBlankCheck);
    EXPECT_EQ(group->Erase(), 0);
    EXPECT_EQ(core.ChipAt(0)->Read(0), 0x5A);

    Configuration().CheckValues[0] = 0;
    Configuration().CheckValues[4] = 0;
    EXPECT_EQ(group->Read(), 1);
    EXPECT_EQ(Configuration().CheckValues[0], 0x1u);
    EXPECT_EQ(Configuration().CheckValues[4], 0x2u);
    for (int k : {1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(Configuration().CheckValues[k], 0u) << k;

    // Program again: its erase, with UnProtect, lifts the protection first,
    // and what is checked now is all that stays protected.
    Configuration().CheckValues[0] = 0;
    Configuration().CheckValues[8] = 0x80;  // the last sector
    SetEraseOption(memoption::EraseUnprotect | memoption::EraseBlankCheck);
    EXPECT_EQ(group->Program(), 1);
    EXPECT_FALSE(core.ChipAt(5)->SectorProtected(0));
    EXPECT_TRUE(core.ChipAt(5)->SectorProtected(68 * Sector));
}

// A part with the same codes whose sectors cannot be protected: the step
// names its module, the others pass, and Program does not report success.
TEST_F(ConfigurationRun, APartThatCannotProtectFailsAtItsModule) {
    Sockets(std::string("chip PLAIN276 282624 4096 0x5A 0x69\nsocket all ") + tools::SectorProtectedFlashName +
            "\nsocket 3 PLAIN276\n");
    BuildGroup(tools::SectorProtectedFlashName);
    Configuration().CheckValues[2] = 0x4;  // sector 18
    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(Logged("error on Module 3"));
    EXPECT_FALSE(Logged("Program completed !"));
    EXPECT_TRUE(core.ChipAt(2)->SectorProtected(18 * Sector));
    EXPECT_EQ(SystemSettings.ModuleStatus[3], ModuleFailed);
}

TEST_F(ConfigurationRun, ProgramWritesTheRegistersAndTheirLockAndReadBringsThemBack) {
    Sockets(std::string("socket all ") + tools::OptionRegisterPartName + "\n");
    BuildGroup(tools::OptionRegisterPartName);
    ASSERT_TRUE(RuntimeData.ConfigBlock);
    EXPECT_EQ(Configuration().NumberMask, 0xFu);
    Configuration().Numbers[1] = 0x1234;
    Configuration().Numbers[3] = 0x00A5;
    Configuration().CheckValues[0] = 0x1;  // Lock Registers
    EXPECT_EQ(group->Program(), 1);
    EXPECT_TRUE(Logged("Program completed !"));
    for (int m = 0; m < ModuleCount; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(Register(m, 0), 0xFFFF);
        EXPECT_EQ(Register(m, 1), 0x1234);
        EXPECT_EQ(Register(m, 3), 0x00A5);
        EXPECT_TRUE(core.ChipAt(m)->ConfigurationLocked());
    }

    Configuration().Numbers[1] = 0;
    Configuration().CheckValues[0] = 0;
    EXPECT_EQ(group->Read(), 1);
    EXPECT_EQ(Configuration().Numbers[1], 0x1234);
    EXPECT_EQ(Configuration().Numbers[3], 0x00A5);
    EXPECT_EQ(Configuration().CheckValues[0], 0x1u);

    // A locked part takes new values only through the erase Program runs first.
    Configuration().Numbers[1] = 0x4321;
    Configuration().CheckValues[0] = 0;
    EXPECT_EQ(group->Program(), 1);
    EXPECT_EQ(Register(6, 1), 0x4321);
    EXPECT_FALSE(core.ChipAt(6)->ConfigurationLocked());
}

// Verify Config finds a register that changed after programming, at its module.
TEST_F(ConfigurationRun, VerifyConfigFindsAChangedRegister) {
    Sockets(std::string("socket all ") + tools::OptionRegisterPartName + "\n");
    BuildGroup(tools::OptionRegisterPartName);
    Configuration().Numbers[0] = 0x0F0F;
    SetProgramOption(memoption::ProgramAutoErase | memoption::ProgramProgram | memoption::ProgramProtect);
    ASSERT_EQ(group->Program(), 1);
    ASSERT_TRUE(core.ChipAt(5)->WriteConfigurationCell(1, 0x00));
    shell.lines.clear();
    SetProgramOption(memoption::ProgramVerifyConfig);
    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(Logged("Verifying Configuration error on Module 5"));
}

}  // namespace
}  // namespace e2e
