// Memory physics of the simulated chip.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sim/Chip.h"

namespace {

sim::Chip SmallChip() {
    sim::ChipModel model;
    model.SizeBytes = 64;
    model.SectorBytes = 16;
    return sim::Chip(model);
}

TEST(Chip, ProgrammingOnlyClearsBits) {
    struct Case {
        std::uint8_t first, second, cell;
        bool secondHolds;
    };
    const Case cases[] = {
        {0xF0, 0xF0, 0xF0, true},   // same data again
        {0xF0, 0x30, 0x30, true},   // clears more bits
        {0xF0, 0x0F, 0x00, false},  // would need bits set again
        {0x00, 0xFF, 0x00, false},  // no erase by programming 0xFF
    };
    for (const auto& c : cases) {
        sim::Chip chip = SmallChip();
        EXPECT_TRUE(chip.Program(3, c.first));
        EXPECT_EQ(chip.Program(3, c.second), c.secondHolds) << int(c.first) << "/" << int(c.second);
        EXPECT_EQ(chip.Read(3), c.cell);
    }
}

TEST(Chip, EraseSetsEveryCellOfItsSectorOnly) {
    sim::Chip chip = SmallChip();
    for (std::uint32_t a = 0; a < 64; ++a) chip.Program(a, 0x00);
    EXPECT_TRUE(chip.EraseSector(20));  // sector 16..31
    for (std::uint32_t a = 0; a < 64; ++a) EXPECT_EQ(chip.Read(a), (a >= 16 && a < 32) ? 0xFF : 0x00) << a;
    EXPECT_FALSE(chip.IsBlank());
    EXPECT_TRUE(chip.EraseAll());
    EXPECT_TRUE(chip.IsBlank());
    EXPECT_FALSE(chip.EraseSector(64)) << "beyond the chip";
}

TEST(Chip, ProtectionKeepsContent) {
    sim::Chip chip = SmallChip();
    chip.Program(0, 0x12);
    chip.SetProtected(true);
    EXPECT_FALSE(chip.Program(1, 0x00));
    EXPECT_FALSE(chip.EraseAll());
    EXPECT_FALSE(chip.EraseSector(0));
    EXPECT_EQ(chip.Read(0), 0x12);
    EXPECT_EQ(chip.Read(1), 0xFF);
    chip.SetProtected(false);
    EXPECT_TRUE(chip.EraseAll());
}

TEST(Chip, DefectiveCellStaysStuck) {
    sim::Chip chip = SmallChip();
    chip.SetDefect(5, 0x7F);
    EXPECT_FALSE(chip.IsBlank());
    EXPECT_EQ(chip.EraseAll(), false) << "erase cannot make a stuck cell blank";
    EXPECT_FALSE(chip.Program(5, 0x00));
    EXPECT_TRUE(chip.Program(5, 0x7F));
    EXPECT_EQ(chip.Read(5), 0x7F);
}

TEST(Chip, OutsideTheChipReadsTheFloatingBus) {
    sim::Chip chip = SmallChip();
    EXPECT_EQ(chip.Read(64), 0xFF);
    EXPECT_EQ(chip.Read(0xFFFFFFFF), 0xFF);
    EXPECT_FALSE(chip.Program(64, 0x00));
    chip.Preload(62, {1, 2, 3, 4});  // cut at the end of the chip
    EXPECT_EQ(chip.Read(63), 2);
}

// The run calls the block loops use must answer exactly as the cell calls
// do, on every kind of chip: defects, protection, and runs that leave the chip.
struct RunCase {
    const char* name;
    std::function<void(sim::Chip&)> prepare;
    std::uint32_t address;
};

std::vector<RunCase> RunCases() {
    auto mixed = [](sim::Chip& chip) {
        chip.Preload(0, {0xFF, 0x0F, 0xF0, 0x00, 0x5A, 0xFF, 0xFF, 0x33, 0xFF, 0xC3});
    };
    return {
        {"plain", mixed, 0},
        {"defects", [&](sim::Chip& chip) { mixed(chip); chip.SetDefect(2, 0xFF); chip.SetDefect(6, 0x00); }, 0},
        {"protected", [&](sim::Chip& chip) { mixed(chip); chip.SetProtected(true); }, 0},
        {"across the end", mixed, 58},
        {"beyond the end", mixed, 64},
        {"defect near the end", [](sim::Chip& chip) { chip.SetDefect(62, 0x0F); }, 58},
    };
}

TEST(Chip, RunsAnswerLikeTheirCells) {
    const std::vector<std::uint8_t> values = {0xFF, 0x0F, 0x00, 0x00, 0x5A, 0xF0, 0xFF, 0x33, 0x0F, 0xFF};
    for (const RunCase& c : RunCases()) {
        SCOPED_TRACE(c.name);
        sim::Chip chip = SmallChip();
        c.prepare(chip);

        std::size_t notHeld = values.size(), mismatch = values.size(), notBlank = values.size();
        std::vector<std::uint8_t> cells(values.size());
        for (std::size_t k = values.size(); k-- > 0;) {
            const std::uint32_t a = c.address + static_cast<std::uint32_t>(k);
            cells[k] = chip.Read(a);
            if (cells[k] != values[k]) mismatch = k;
            if (!chip.IsBlank(a)) notBlank = k;
            sim::Chip trial = chip;
            if (!trial.Program(a, values[k])) notHeld = k;
        }
        EXPECT_EQ(chip.FirstMismatch(c.address, values), mismatch);
        EXPECT_EQ(chip.FirstNotBlank(c.address, values.size()), notBlank);
        EXPECT_EQ(chip.FirstNotHeld(c.address, values), notHeld);
        std::vector<std::uint8_t> read(values.size(), 0x11);
        chip.ReadRun(c.address, read);
        EXPECT_EQ(read, cells);

        sim::Chip byCell = chip;
        for (std::size_t k = 0; k < values.size(); ++k) byCell.Program(c.address + static_cast<std::uint32_t>(k), values[k]);
        chip.ProgramRun(c.address, values);
        for (std::uint32_t a = 0; a < 64; ++a) EXPECT_EQ(chip.Read(a), byCell.Read(a)) << a;
    }
}

}  // namespace

namespace {

sim::Chip SectorProtectedChip() {
    sim::ChipModel model;
    model.SizeBytes = 64;
    model.SectorBytes = 16;
    model.SectorProtection = true;
    return sim::Chip(model);
}

// A protected sector keeps its cells through every way of writing and
// erasing them; its neighbours do not; unprotect lifts it.
TEST(Chip, ProtectedSectorKeepsItsCellsOnly) {
    sim::Chip chip = SectorProtectedChip();
    ASSERT_TRUE(chip.ProtectSector(20));  // sector 1: 16-31
    EXPECT_TRUE(chip.SectorProtected(16));
    EXPECT_FALSE(chip.SectorProtected(32));

    EXPECT_FALSE(chip.Program(17, 0x00));
    const std::vector<std::uint8_t> zeros(48, 0x00);
    EXPECT_EQ(chip.FirstNotHeld(0, zeros), 16u);
    chip.ProgramRun(0, zeros);
    EXPECT_EQ(chip.Read(15), 0x00);
    EXPECT_EQ(chip.Read(16), 0xFF);
    EXPECT_EQ(chip.Read(32), 0x00);
    EXPECT_FALSE(chip.EraseSector(16));
    EXPECT_FALSE(chip.EraseAll());
    EXPECT_EQ(chip.Read(0), 0x00);
    EXPECT_TRUE(chip.EraseSector(0));

    chip.UnprotectSectors();
    EXPECT_TRUE(chip.Program(17, 0x00));
    EXPECT_TRUE(chip.EraseAll());
}

TEST(Chip, SectorsOfAPartWithoutSectorProtectionDoNotProtect) {
    sim::Chip chip = SmallChip();
    EXPECT_FALSE(chip.ProtectSector(0));
    EXPECT_TRUE(chip.Program(0, 0x00));
}

// The option registers: rewritten whole until the lock cell reads 0x00; a
// chip erase clears them and the lock.
TEST(Chip, OptionRegistersLockUntilAChipErase) {
    sim::ChipModel model;
    model.SizeBytes = 64;
    model.ConfigurationCells = 3;
    sim::Chip chip(model);
    EXPECT_EQ(chip.ConfigurationCell(0), 0xFF);
    EXPECT_TRUE(chip.WriteConfigurationCell(0, 0x12));
    EXPECT_TRUE(chip.WriteConfigurationCell(0, 0x34));
    EXPECT_EQ(chip.ConfigurationCell(0), 0x34);
    EXPECT_FALSE(chip.WriteConfigurationCell(3, 0x00));
    EXPECT_EQ(chip.ConfigurationCell(3), 0xFF);

    EXPECT_TRUE(chip.WriteConfigurationCell(2, 0x00));
    EXPECT_TRUE(chip.ConfigurationLocked());
    EXPECT_FALSE(chip.WriteConfigurationCell(0, 0x56));
    EXPECT_EQ(chip.ConfigurationCell(0), 0x34);

    EXPECT_TRUE(chip.EraseAll());
    EXPECT_FALSE(chip.ConfigurationLocked());
    EXPECT_EQ(chip.ConfigurationCell(0), 0xFF);
}

}  // namespace
