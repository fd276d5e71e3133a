// The faces of a chip that only the test, vector and extra-loop streams of
// the unit see: the part as a static RAM with its decoder and stuck bits, a
// fixed-function logic part, and the extra rows of an extra-loop device.
#include <algorithm>
#include <bit>

#include "sim/Chip.h"

namespace sim {

std::uint32_t Chip::RamCell(std::uint32_t address) const {
    return (address & ~lines_low_) | lines_high_;
}

void Chip::WriteRam(std::uint32_t address, std::uint8_t value) {
    const std::uint32_t cell = RamCell(address);
    if (cell < cells_.size()) cells_[cell] = value;
}

std::uint8_t Chip::ReadRam(std::uint32_t address) const {
    const std::uint32_t cell = RamCell(address);
    if (cell >= cells_.size()) return 0xFF;
    std::uint8_t value = Read(cell);
    if (auto stuck = stuck_bits_.find(cell); stuck != stuck_bits_.end()) {
        const auto [mask, level] = stuck->second;
        value = static_cast<std::uint8_t>((value & ~mask) | (level & mask));
    }
    return value;
}

bool Chip::WalkRamRun(std::uint32_t address, std::span<const std::uint8_t> patterns) {
    // WriteRam written out: this loop runs the address-line count of times
    // for every cell of a RAM part, far more often than anything else the
    // unit does.
    std::uint8_t* const cells = cells_.data();
    const std::size_t count = cells_.size();
    const std::uint32_t size = Size();
    const std::uint32_t keep = ~lines_low_;  // RamCell's decoder
    const std::uint32_t force = lines_high_;
    // Without defective cells or stuck bits a cell reads back what it holds.
    const bool plainCells = defects_.empty() && stuck_bits_.empty();
    // A part of a power-of-two size whose address lines all switch: every
    // address one line away from a cell on the chip is a cell on the chip.
    // (The power of two tested by hand: std::has_single_bit is a library
    // call per walk on a processor without a population count.)
    const bool wholeDecoder =
        lines_low_ == 0 && lines_high_ == 0 && count == size && size != 0 && (size & (size - 1)) == 0;
    bool held = true;
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(k);
        const std::uint8_t pattern = patterns[k];
        const auto complement = static_cast<std::uint8_t>(~pattern);
        if (wholeDecoder && at < size) {
            cells[at] = pattern;
            for (std::uint32_t line = 1; line < size; line <<= 1) cells[at ^ line] = complement;
        } else {
            if (const std::uint32_t cell = (at & keep) | force; cell < count) cells[cell] = pattern;
            for (std::uint32_t line = 1; line != 0 && line < size; line <<= 1) {
                const std::uint32_t other = at ^ line;
                if (other >= size) continue;
                if (const std::uint32_t cell = (other & keep) | force; cell < count) cells[cell] = complement;
            }
        }
        if (const std::uint32_t cell = (at & keep) | force; plainCells && cell < count)
            held = cells[cell] == pattern && held;
        else
            held = ReadRam(at) == pattern && held;
    }
    return held;
}

bool Chip::RamWalkHolds(std::uint32_t address, std::uint32_t bytes) const {
    const std::uint32_t size = Size();
    return defects_.empty() && stuck_bits_.empty() && lines_low_ == 0 && lines_high_ == 0 && cells_.size() == size &&
           size != 0 && (size & (size - 1)) == 0 && address <= size && bytes <= size - address;
}

void Chip::WalkRamUnits(std::uint32_t address, std::span<const std::uint8_t> pattern, std::uint32_t units) {
    // WalkRamRun's whole-decoder branch, for a range RamWalkHolds has
    // cleared: every cell it writes lies on the chip and reads back what it
    // was given, so nothing is read back.
    std::uint8_t* const cells = cells_.data();
    const std::uint32_t size = Size();
    std::uint32_t at = address;
    for (std::uint32_t u = 0; u < units; ++u) {
        for (const std::uint8_t value : pattern) {
            const auto complement = static_cast<std::uint8_t>(~value);
            cells[at] = value;
            for (std::uint32_t line = 1; line < size; line <<= 1) cells[at ^ line] = complement;
            ++at;
        }
    }
}

void Chip::SetStuckBits(std::uint32_t address, std::uint8_t mask, std::uint8_t level) {
    if (address < cells_.size() && mask != 0) stuck_bits_[address] = {mask, level};
}

void Chip::SetAddressLineStuck(int line, bool high) {
    if (line < 0 || line > 31) return;
    const std::uint32_t bit = 1u << line;
    if (high) {
        lines_high_ |= bit;
        lines_low_ &= ~bit;
    } else {
        lines_low_ |= bit;
        lines_high_ &= ~bit;
    }
}

std::uint8_t Chip::ApplyVector(std::uint8_t inputs) const {
    std::uint8_t outputs = 0;
    for (int gate = 0; gate < 4; ++gate) {
        const bool a = (inputs >> (2 * gate)) & 1u;
        const bool b = (inputs >> (2 * gate + 1)) & 1u;
        if (!(a && b)) outputs = static_cast<std::uint8_t>(outputs | (1u << gate));
    }
    return static_cast<std::uint8_t>((outputs & ~outputs_low_) | outputs_high_);
}

void Chip::SetStuckOutput(int bit, bool high) {
    if (bit < 0 || bit > 3) return;
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    if (high) {
        outputs_high_ |= mask;
        outputs_low_ &= static_cast<std::uint8_t>(~mask);
    } else {
        outputs_low_ |= mask;
        outputs_high_ &= static_cast<std::uint8_t>(~mask);
    }
}

void Chip::StoreExtraRow(std::uint32_t address, std::span<const std::uint8_t> row) {
    ExtraCell& cell = extra_rows_[address];
    cell.row.assign(row.begin(), row.end());
    ++cell.passes;
}

std::vector<std::uint8_t> Chip::ExtraRow(std::uint32_t address) const {
    const auto it = extra_rows_.find(address);
    return it == extra_rows_.end() ? std::vector<std::uint8_t>{} : it->second.row;
}

int Chip::ExtraPasses(std::uint32_t address) const {
    const auto it = extra_rows_.find(address);
    return it == extra_rows_.end() ? 0 : it->second.passes;
}

}  // namespace sim
