#include "sim/Chip.h"

#include <algorithm>

namespace sim {

Chip::Chip(ChipModel model)
    : model_(std::move(model)),
      cells_(model_.SizeBytes, 0xFF),
      manufacturer_id_(model_.ManufacturerId),
      device_id_(model_.DeviceId) {}

std::uint8_t Chip::Read(std::uint32_t address) const {
    if (address >= cells_.size()) return 0xFF;
    auto defect = defects_.find(address);
    return defect != defects_.end() ? defect->second : cells_[address];
}

bool Chip::Program(std::uint32_t address, std::uint8_t value) {
    if (address >= cells_.size()) return false;
    if (!protected_) cells_[address] &= value;
    return Read(address) == value;
}

bool Chip::EraseAll() {
    if (protected_) return false;
    std::fill(cells_.begin(), cells_.end(), 0xFF);
    return IsBlank();
}

bool Chip::EraseSector(std::uint32_t address) {
    if (protected_ || address >= cells_.size() || model_.SectorBytes == 0) return false;
    const std::uint32_t first = address - address % model_.SectorBytes;
    const std::uint32_t last = std::min<std::uint32_t>(first + model_.SectorBytes, Size());
    std::fill(cells_.begin() + first, cells_.begin() + last, 0xFF);
    for (std::uint32_t a = first; a < last; ++a)
        if (!IsBlank(a)) return false;
    return true;
}

bool Chip::IsBlank() const {
    if (std::any_of(cells_.begin(), cells_.end(), [](std::uint8_t b) { return b != 0xFF; })) return false;
    return std::all_of(defects_.begin(), defects_.end(), [](const auto& d) { return d.second == 0xFF; });
}

void Chip::SetIdentification(std::uint8_t manufacturer, std::uint8_t device) {
    manufacturer_id_ = manufacturer;
    device_id_ = device;
}

void Chip::SetDefect(std::uint32_t address, std::uint8_t stuckValue) {
    if (address < cells_.size()) defects_[address] = stuckValue;
}

void Chip::Preload(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size() && address + i < cells_.size(); ++i) cells_[address + i] = bytes[i];
}

}  // namespace sim
