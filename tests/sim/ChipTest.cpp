// Memory physics of the simulated chip.

#include <gtest/gtest.h>

#include <functional>
#include <span>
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
    auto mixed = [](sim::Chip& chip) { chip.Preload(0, {0xFF, 0x0F, 0xF0, 0x00, 0x5A, 0xFF, 0xFF, 0x33, 0xFF, 0xC3}); };
    return {
        {"plain", mixed, 0},
        {"defects",
         [&](sim::Chip& chip) {
             mixed(chip);
             chip.SetDefect(2, 0xFF);
             chip.SetDefect(6, 0x00);
         },
         0},
        {"protected",
         [&](sim::Chip& chip) {
             mixed(chip);
             chip.SetProtected(true);
         },
         0},
        {"across the end", mixed, 58},
        {"beyond the end", mixed, 64},
        {"defect near the end", [](sim::Chip& chip) { chip.SetDefect(62, 0x0F); }, 58},
    };
}

// Checks every run call against the cell calls over the run at address; the
// chip itself is left as ProgramRun leaves it.
void ExpectRunsAnswerLikeCells(sim::Chip& chip, std::uint32_t address, const std::vector<std::uint8_t>& values) {
    std::size_t notHeld = values.size(), mismatch = values.size(), notBlank = values.size();
    std::vector<std::uint8_t> cells(values.size());
    // Programming a cell changes no other, so one copy programmed cell by
    // cell tells which cells hold and what ProgramRun has to leave.
    sim::Chip byCell = chip;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(k);
        cells[k] = chip.Read(a);
        if (cells[k] != values[k] && mismatch == values.size()) mismatch = k;
        if (!chip.IsBlank(a) && notBlank == values.size()) notBlank = k;
        if (!byCell.Program(a, values[k]) && notHeld == values.size()) notHeld = k;
    }
    EXPECT_EQ(chip.FirstMismatch(address, values), mismatch);
    EXPECT_EQ(chip.FirstNotBlank(address, values.size()), notBlank);
    EXPECT_EQ(chip.FirstNotHeld(address, values), notHeld);
    std::vector<std::uint8_t> read(values.size(), 0x11);
    chip.ReadRun(address, read);
    EXPECT_EQ(read, cells);

    chip.ProgramRun(address, values);
    for (std::uint32_t a = 0; a < chip.Size(); ++a) ASSERT_EQ(chip.Read(a), byCell.Read(a)) << a;
}

TEST(Chip, RunsAnswerLikeTheirCells) {
    const std::vector<std::uint8_t> values = {0xFF, 0x0F, 0x00, 0x00, 0x5A, 0xF0, 0xFF, 0x33, 0x0F, 0xFF};
    for (const RunCase& c : RunCases()) {
        SCOPED_TRACE(c.name);
        sim::Chip chip = SmallChip();
        c.prepare(chip);
        ExpectRunsAnswerLikeCells(chip, c.address, values);
    }
}

// Long runs are checked a stretch at a time: a single cell that answers
// differently must be found wherever it sits against the stretches and
// words, on a plain and on a protected chip, and a run may start unaligned.
TEST(Chip, LongRunsFindTheOneDifferentCell) {
    sim::ChipModel model;
    model.SizeBytes = 4096;
    model.SectorBytes = 1024;
    const std::uint32_t starts[] = {0, 3, 256};
    const std::size_t positions[] = {0, 1, 7, 8, 9, 255, 256, 257, 263, 511, 512, 1000, 2047, 2048, 2049};
    // Values the cells can still be programmed to, but for one cell that
    // would need its top bit set again; around it the chip is either erased
    // or already holds the values.
    std::vector<std::uint8_t> values(2050);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<std::uint8_t>(0xF0 | (k % 15));
    for (bool protect : {false, true}) {
        for (bool programmed : {false, true}) {
            for (std::uint32_t start : starts) {
                for (std::size_t at : positions) {
                    SCOPED_TRACE(testing::Message() << "protected " << protect << " programmed " << programmed
                                                    << " start " << start << " at " << at);
                    sim::Chip chip(model);
                    std::vector<std::uint8_t> content =
                        programmed ? values : std::vector<std::uint8_t>(values.size(), 0xFF);
                    content[at] = static_cast<std::uint8_t>(values[at] & 0x7F);
                    chip.Preload(start, content);
                    chip.SetProtected(protect);
                    ExpectRunsAnswerLikeCells(chip, start, values);
                }
            }
        }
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

namespace {

// The RAM walk of one cell through the cell calls: the reference the run
// walk must answer like, and leave the cells like.
bool WalkRamCellByCell(sim::Chip& chip, std::uint32_t address, std::uint8_t pattern) {
    chip.WriteRam(address, pattern);
    for (std::uint32_t line = 1; line != 0 && line < chip.Size(); line <<= 1)
        if ((address ^ line) < chip.Size()) chip.WriteRam(address ^ line, static_cast<std::uint8_t>(~pattern));
    return chip.ReadRam(address) == pattern;
}

// Every fault a RAM part can carry, on a chip whose size is a power of two
// and on one whose size is not (some neighbours lie beyond it), walked whole
// in units of one to four cells as the test stream does, then once over a
// unit that leaves the chip.
TEST(Chip, RamWalkOfARunAnswersLikeItsCells) {
    struct Case {
        const char* name;
        std::function<void(sim::Chip&)> fault;
        bool held;
    };
    const Case cases[] = {
        {"healthy", [](sim::Chip&) {}, true},
        {"bits stuck low", [](sim::Chip& chip) { chip.SetStuckBits(37, 0x12, 0x00); }, false},
        {"bits stuck high", [](sim::Chip& chip) { chip.SetStuckBits(2, 0x81, 0x81); }, false},
        {"address line stuck low", [](sim::Chip& chip) { chip.SetAddressLineStuck(3, false); }, false},
        {"address line stuck high", [](sim::Chip& chip) { chip.SetAddressLineStuck(5, true); }, false},
        {"defective cell", [](sim::Chip& chip) { chip.SetDefect(44, 0x00); }, false},
    };
    const std::vector<std::uint8_t> patterns = {0x55, 0xAA, 0x0F, 0xF0};
    for (const std::uint32_t size : {48u, 64u}) {
        sim::ChipModel model;
        model.SizeBytes = size;
        model.SectorBytes = 16;
        for (const Case& c : cases) {
            for (std::uint32_t unit = 1; unit <= 4; ++unit) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << size << " bytes, units of " << unit);
                sim::Chip run(model);
                c.fault(run);
                sim::Chip byCell = run;
                auto walk = [&](std::uint32_t base, std::uint32_t cells) {
                    bool heldByCell = true;
                    for (std::uint32_t k = 0; k < cells; ++k)
                        heldByCell = WalkRamCellByCell(byCell, base + k, patterns[k]) && heldByCell;
                    const bool heldByRun = run.WalkRamRun(base, std::span(patterns.data(), cells));
                    EXPECT_EQ(heldByRun, heldByCell) << "the unit at " << base;
                    for (std::uint32_t a = 0; a < model.SizeBytes; ++a)
                        EXPECT_EQ(run.Read(a), byCell.Read(a)) << "after the unit at " << base << ", cell " << a;
                    return heldByRun;
                };
                bool held = true;
                for (std::uint32_t base = 0; base + unit <= size; base += unit) held = walk(base, unit) && held;
                EXPECT_EQ(held, c.held);
                walk(model.SizeBytes - 2, 4);
            }
        }
    }
}

}  // namespace
