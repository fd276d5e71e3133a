// The unit's streams for chips that are tested rather than programmed, and
// the cell commands device routines use to work one cell at a time (see
// sim/DIALECT.md): the test stream walks a RAM, the vector stream drives a
// logic part, the extra-row stream stores the rows of extra-loop passes.
#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include "platform/ByteOrder.h"
#include "sim/ProgrammerCore.h"

namespace sim {

template <typename Check>
void ProgrammerCore::CheckUnits(std::uint16_t units, std::uint32_t step, Check check) {
    const std::uint8_t active = ActiveMask();
    // A RAM part is walked a unit at a time on every module, so what cannot
    // change within the block is asked once: a walk or a stored row neither
    // stops a module working nor adds a failing unit.
    std::uint8_t working = 0;
    std::uint8_t withFailingUnits = 0;
    for (int m = 0; m < SimModuleCount; ++m) {
        const auto bit = static_cast<std::uint8_t>(1u << m);
        if ((active & bit) != 0 && ModuleWorks(m)) working = static_cast<std::uint8_t>(working | bit);
        if (!failing_units_[static_cast<std::size_t>(m)].empty())
            withFailingUnits = static_cast<std::uint8_t>(withFailingUnits | bit);
    }
    for (std::uint32_t j = 0; j < units; ++j) {
        const std::uint32_t base = position_;
        const std::uint8_t status = LatchActiveModules([&](int m) {
            const auto bit = static_cast<std::uint8_t>(1u << m);
            return (working & bit) != 0 &&
                   ((withFailingUnits & bit) == 0 || FirstFailingUnit(m, base / unit_bytes_, 1) != 0) &&
                   check(*modules_[m].chip, base);
        });
        position_ += step;
        if (status != active) {
            std::uint8_t left[2];
            platform::PutLe16(left, static_cast<std::uint16_t>(units - j - 1));
            Reply({status, left[0], left[1]});
            KeepPassedInTransfer(status);
            return;
        }
    }
    Reply({active});
}

void ProgrammerCore::WalkUnits(std::uint16_t units) {
    const std::span<const std::uint8_t> pattern(pattern_.data(), unit_bytes_);
    const auto walk = [&](Chip& chip, std::uint32_t base) { return chip.WalkRamRun(base, pattern); };
    const std::uint32_t start = position_;
    const std::uint64_t bytes = std::uint64_t{units} * unit_bytes_;
    // Past the end of the unit's address space the units' numbers no longer
    // follow one another: unit by unit, as every other stream.
    if (units == 0 || start + bytes > std::numeric_limits<std::uint32_t>::max()) {
        CheckUnits(units, unit_bytes_, walk);
        return;
    }
    // Unit j of a module ends the block when the module fails it: at once
    // when the module does not work or the unit is one of its failing
    // units (failsAt, the first of them), or when the walk does not hold.
    // Every module walks every unit up to the one that ends the block,
    // except a failing unit of its own, so a module whose walks are known to
    // hold (ahead) can walk its units after the others have found that
    // unit: the chips are each module's own.
    const std::uint8_t active = ActiveMask();
    const std::uint32_t firstUnit = start / unit_bytes_;
    std::array<std::uint32_t, SimModuleCount> failsAt{};
    std::uint8_t ahead = 0;
    std::uint8_t stepwise = 0;
    std::uint32_t end = units;  // the unit that ends the block; units when none does
    for (int m = 0; m < SimModuleCount; ++m) {
        const auto bit = static_cast<std::uint8_t>(1u << m);
        if ((active & bit) == 0) continue;
        failsAt[m] = ModuleWorks(m) ? static_cast<std::uint32_t>(FirstFailingUnit(m, firstUnit, units)) : 0;
        end = std::min(end, failsAt[m]);
        if (failsAt[m] == 0) continue;
        if (modules_[m].chip->RamWalkHolds(start, static_cast<std::uint32_t>(bytes)))
            ahead = static_cast<std::uint8_t>(ahead | bit);
        else
            stepwise = static_cast<std::uint8_t>(stepwise | bit);
    }
    // The other working modules unit by unit, module 0 first, as far as the
    // unit that ends the block; held: their walks of the last unit walked.
    std::uint8_t held = 0;
    for (std::uint32_t j = 0; stepwise != 0 && j < units && j <= end; ++j) {
        held = 0;
        for (int m = 0; m < SimModuleCount; ++m) {
            const auto bit = static_cast<std::uint8_t>(1u << m);
            if ((stepwise & bit) == 0 || j >= failsAt[m]) continue;
            if (walk(*modules_[m].chip, start + j * unit_bytes_))
                held = static_cast<std::uint8_t>(held | bit);
            else
                end = j;
        }
    }
    const std::uint32_t last = std::min<std::uint32_t>(end, units - 1);  // the last unit walked
    std::uint8_t status = 0;
    for (int m = 0; m < SimModuleCount; ++m) {
        const auto bit = static_cast<std::uint8_t>(1u << m);
        if ((active & bit) == 0) continue;
        if ((ahead & bit) != 0) {
            modules_[m].chip->WalkRamUnits(start, pattern, std::min(last + 1, failsAt[m]));
            held = static_cast<std::uint8_t>(held | bit);
        }
        const bool passed = last < failsAt[m] && (held & bit) != 0;
        if (passed) status = static_cast<std::uint8_t>(status | bit);
        status_latch_ = static_cast<std::uint8_t>(passed ? status_latch_ | bit : status_latch_ & ~bit);
    }
    position_ = start + (last + 1) * unit_bytes_;
    if (end < units) {
        std::uint8_t left[2];
        platform::PutLe16(left, static_cast<std::uint16_t>(units - end - 1));
        Reply({status, left[0], left[1]});
        KeepPassedInTransfer(status);
        return;
    }
    Reply({active});
}

bool ProgrammerCore::TestStreamBlock(std::span<const std::uint8_t> block) {
    const bool unitStream = stream_ == StreamMode::BlankCheck || stream_ == StreamMode::Test;
    if (unitStream && block.size() == 3) {
        // The unit address of the next block, 24 bits.
        position_ = (block[0] | (block[1] << 8) | (static_cast<std::uint32_t>(block[2]) << 16)) *
                    static_cast<std::uint32_t>(unit_bytes_);
        test_address_due_ = false;
        return true;
    }
    if (stream_ == StreamMode::Test && block.size() == 2) {
        test_address_due_ = true;
        WalkUnits(platform::GetLe16(block.data()));
        return true;
    }
    if (stream_ == StreamMode::ExtraRows && block.size() == 2) {
        // One address holds a row of unit-size bytes: the pattern.
        CheckUnits(platform::GetLe16(block.data()), unit_bytes_, [&](Chip& chip, std::uint32_t base) {
            chip.StoreExtraRow(base / unit_bytes_, std::span<const std::uint8_t>(pattern_.data(), unit_bytes_));
            return true;
        });
        return true;
    }
    if (stream_ == StreamMode::Vectors) {
        // (inputs, expected outputs) pairs, numbered from the stream's
        // start; a pair may be split between two blocks. The stream has no
        // answer: what each module's part gave shows only in the status
        // latch, for the device code to look at.
        for (const std::uint8_t byte : block) {
            if (position_ % 2 == 0) {
                vector_inputs_ = byte;
                ++position_;
                continue;
            }
            const std::uint32_t vector = position_ / 2;
            ++position_;
            LatchActiveModules([&](int m) {
                return ModuleWorks(m) && modules_[m].chip->Model().Kind == ChipKind::Logic &&
                       (modules_[m].chip->ApplyVector(vector_inputs_) & 0x0F) == (byte & 0x0F) &&
                       FirstFailingUnit(m, vector, 1) != 0;
            });
        }
        return true;
    }
    return false;
}

bool ProgrammerCore::CellCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& ops) {
    switch (cmd) {
        case DialectSetPattern:
            for (std::size_t k = 0; k < pattern_.size(); ++k) pattern_[k] = ops[k];
            return true;
        case DialectReadCell: {
            const int module = ReadModule();
            const Chip* chip = module >= 0 ? modules_[module].chip.get() : nullptr;
            Reply({chip != nullptr && ModuleWorks(module) ? chip->Read(position_) : std::uint8_t{0xFF}});
            return true;
        }
        case DialectProgramCell:
        case DialectCompareCell: {
            LatchActiveModules([&](int m) {
                if (!ModuleWorks(m) || FirstFailingUnit(m, position_ / unit_bytes_, 1) == 0) return false;
                Chip& chip = *modules_[m].chip;
                return cmd == DialectProgramCell ? chip.Program(position_, ops[0]) : chip.Read(position_) == ops[0];
            });
            Reply({status_latch_});
            return true;
        }
        default:
            return false;
    }
}

}  // namespace sim
