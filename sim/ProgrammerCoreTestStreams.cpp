// The unit's streams for chips that are tested rather than programmed, and
// the cell commands device routines use to work one cell at a time (see
// sim/DIALECT.md): the test stream walks a RAM, the vector stream drives a
// logic part, the extra-row stream stores the rows of extra-loop passes.
#include <cstdio>

#include "platform/ByteOrder.h"
#include "sim/ProgrammerCore.h"

namespace sim {

template <typename Check>
void ProgrammerCore::CheckUnits(std::uint16_t units, std::uint32_t step, Check check) {
    const std::uint8_t active = ActiveMask();
    for (std::uint32_t j = 0; j < units; ++j) {
        const std::uint32_t base = position_;
        const std::uint8_t status = LatchActiveModules([&](int m) {
            return ModuleWorks(m) && FirstFailingUnit(m, base / unit_bytes_, 1) != 0 && check(*modules_[m].chip, base);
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
    Reply({active, 0, 0});
}

bool ProgrammerCore::TestStreamBlock(std::span<const std::uint8_t> block) {
    const bool unitStream = stream_ == StreamMode::BlankCheck || stream_ == StreamMode::Test;
    if (unitStream && block.size() == 3) {
        // The unit address of the next block, 24 bits.
        position_ = (block[0] | (block[1] << 8) | (static_cast<std::uint32_t>(block[2]) << 16)) *
                    static_cast<std::uint32_t>(unit_bytes_);
        return true;
    }
    if (stream_ == StreamMode::Test && block.size() == 2) {
        CheckUnits(platform::GetLe16(block.data()), unit_bytes_, [&](Chip& chip, std::uint32_t base) {
            return chip.WalkRamRun(base, std::span<const std::uint8_t>(pattern_.data(), unit_bytes_));
        });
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
        // start; a pair may be split between two blocks. A module whose part
        // answers one wrongly leaves the transfer status.
        for (const std::uint8_t byte : block) {
            if (position_ % 2 == 0) {
                vector_inputs_ = byte;
                ++position_;
                continue;
            }
            const std::uint32_t vector = position_ / 2;
            ++position_;
            KeepPassedInTransfer(LatchActiveModules([&](int m) {
                return ModuleWorks(m) && modules_[m].chip->Model().Kind == ChipKind::Logic &&
                       (modules_[m].chip->ApplyVector(vector_inputs_) & 0x0F) == (byte & 0x0F) &&
                       FirstFailingUnit(m, vector, 1) != 0;
            }));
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
