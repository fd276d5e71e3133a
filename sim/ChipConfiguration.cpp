// Protection sector by sector and the option registers of the parts whose
// configuration the operator sets: a flash whose sectors are protected one by
// one, and a part with a few option registers and a lock.

#include <algorithm>

#include "sim/Chip.h"

namespace sim {

int Chip::SectorIndex(std::uint32_t address) const {
    if (address >= cells_.size()) return -1;
    if (!model_.SectorStarts.empty()) {
        const auto next = std::upper_bound(model_.SectorStarts.begin(), model_.SectorStarts.end(), address);
        return static_cast<int>(next - model_.SectorStarts.begin()) - 1;
    }
    if (model_.SectorBytes == 0) return -1;
    return static_cast<int>(address / model_.SectorBytes);
}

bool Chip::CellProtected(std::uint32_t address) const {
    if (protected_sectors_.empty()) return false;
    const int sector = SectorIndex(address);
    return sector >= 0 && static_cast<std::size_t>(sector) < protected_sectors_.size() &&
           protected_sectors_[static_cast<std::size_t>(sector)];
}

bool Chip::ProtectSector(std::uint32_t address) {
    const int sector = SectorIndex(address);
    if (!model_.SectorProtection || sector < 0) return false;
    const auto index = static_cast<std::size_t>(sector);
    if (protected_sectors_.size() <= index) protected_sectors_.resize(index + 1, false);
    protected_sectors_[index] = true;
    return true;
}

bool Chip::SectorProtected(std::uint32_t address) const { return CellProtected(address); }

void Chip::UnprotectSectors() { protected_sectors_.clear(); }

bool Chip::ConfigurationLocked() const { return !configuration_.empty() && configuration_.back() == 0x00; }

bool Chip::WriteConfigurationCell(std::uint32_t cell, std::uint8_t value) {
    if (cell >= configuration_.size() || ConfigurationLocked()) return false;
    configuration_[cell] = value;
    return true;
}

std::uint8_t Chip::ConfigurationCell(std::uint32_t cell) const {
    return cell < configuration_.size() ? configuration_[cell] : 0xFF;
}

}  // namespace sim
