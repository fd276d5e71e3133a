// Memory physics of the simulated chip.

#include <gtest/gtest.h>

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

}  // namespace
