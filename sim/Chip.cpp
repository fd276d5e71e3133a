#include "sim/Chip.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// The run checks below go over whole stretches at memory speed and look at
// single cells only inside the stretch that holds the first difference.
constexpr std::size_t Stretch = 256;
constexpr std::size_t Word = sizeof(std::uint64_t);

std::uint64_t LoadWord(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, Word);
    return word;
}

// Offset of the first byte where a and b differ, n when none does.
std::size_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::size_t k = 0;
    while (n - k >= Stretch && std::memcmp(a + k, b + k, Stretch) == 0) k += Stretch;
    while (n - k >= Word && LoadWord(a + k) == LoadWord(b + k)) k += Word;
    while (k < n && a[k] == b[k]) ++k;
    return k;
}

// Offset of the first value that needs a bit the cell has cleared (so
// programming cannot make the cell hold it), n when none does.
std::size_t FirstBitToSet(const std::uint8_t* cells, const std::uint8_t* values, std::size_t n) {
    std::size_t k = 0;
    while (n - k >= Stretch) {
        std::uint64_t missing = 0;
        for (std::size_t w = 0; w < Stretch; w += Word) missing |= LoadWord(values + k + w) & ~LoadWord(cells + k + w);
        if (missing != 0) break;
        k += Stretch;
    }
    while (k < n && (values[k] & ~cells[k]) == 0) ++k;
    return k;
}

// Offset of the first byte that is not 0xFF, n when none is.
std::size_t FirstNotErased(const std::uint8_t* cells, std::size_t n) {
    std::size_t k = 0;
    while (n - k >= Stretch) {
        std::uint64_t all = ~std::uint64_t{0};
        for (std::size_t w = 0; w < Stretch; w += Word) all &= LoadWord(cells + k + w);
        if (all != ~std::uint64_t{0}) break;
        k += Stretch;
    }
    while (k < n && cells[k] == 0xFF) ++k;
    return k;
}

}  // namespace

Chip::Chip(ChipModel model)
    : model_(std::move(model)),
      cells_(model_.SizeBytes, 0xFF),
      manufacturer_id_(model_.ManufacturerId),
      device_id_(model_.DeviceId),
      encryption_(model_.EncryptionEntries, 0xFF),
      configuration_(model_.ConfigurationCells, 0xFF) {}

std::uint8_t Chip::Read(std::uint32_t address) const {
    if (address >= cells_.size()) return 0xFF;
    auto defect = defects_.find(address);
    return defect != defects_.end() ? defect->second : cells_[address];
}

bool Chip::Program(std::uint32_t address, std::uint8_t value) {
    if (address >= cells_.size()) return false;
    if (!protected_ && !CellProtected(address)) cells_[address] &= value;
    return Read(address) == value;
}

bool Chip::EraseAll() {
    if (protected_ && !model_.ReadLock) return false;
    if (!protected_sectors_.empty()) return false;
    // A microcontroller's erase clears its lock bit and its encryption array
    // with the code, and the option registers with their lock.
    protected_ = false;
    std::fill(encryption_.begin(), encryption_.end(), 0xFF);
    std::fill(configuration_.begin(), configuration_.end(), 0xFF);
    std::fill(cells_.begin(), cells_.end(), 0xFF);
    return IsBlank();
}

bool Chip::EraseSector(std::uint32_t address) {
    if (protected_ || address >= cells_.size() || CellProtected(address)) return false;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    if (!model_.SectorStarts.empty()) {
        const auto next = std::upper_bound(model_.SectorStarts.begin(), model_.SectorStarts.end(), address);
        if (next == model_.SectorStarts.begin()) return false;
        first = *(next - 1);
        last = next == model_.SectorStarts.end() ? Size() : std::min<std::uint32_t>(*next, Size());
    } else {
        if (model_.SectorBytes == 0) return false;
        first = address - address % model_.SectorBytes;
        last = std::min<std::uint32_t>(first + model_.SectorBytes, Size());
    }
    std::fill(cells_.begin() + first, cells_.begin() + last, 0xFF);
    return FirstNotBlank(first, last - first) == last - first;
}

bool Chip::IsBlank() const {
    if (FirstNotErased(cells_.data(), cells_.size()) != cells_.size()) return false;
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
    if (const std::size_t inside = OnChip(address, bytes.size()); inside > 0)
        std::copy_n(bytes.begin(), inside, cells_.begin() + address);
}

}  // namespace sim

namespace sim {

std::size_t Chip::OnChip(std::uint32_t address, std::size_t length) const {
    return address >= cells_.size() ? 0 : std::min<std::size_t>(length, cells_.size() - address);
}

std::size_t Chip::FirstNotHeld(std::uint32_t address, std::span<const std::uint8_t> values) const {
    const std::size_t inside = OnChip(address, values.size());
    if (inside == 0) return 0;  // beyond the chip nothing is programmed
    if (defects_.empty() && protected_sectors_.empty()) {
        // A protected cell keeps its value; otherwise only the bits the
        // value clears go, so a value holds unless it needs a bit set.
        // Beyond the chip nothing is programmed.
        const std::uint8_t* cells = cells_.data() + address;
        return protected_ ? FirstDifference(cells, values.data(), inside) : FirstBitToSet(cells, values.data(), inside);
    }
    for (std::size_t k = 0; k < inside; ++k) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(k);
        auto defect = defects_.find(a);
        const bool kept = protected_ || CellProtected(a);
        const std::uint8_t after = defect != defects_.end()
                                       ? defect->second
                                       : (kept ? cells_[a] : static_cast<std::uint8_t>(cells_[a] & values[k]));
        if (after != values[k]) return k;
    }
    return inside;
}

void Chip::ProgramRun(std::uint32_t address, std::span<const std::uint8_t> values) {
    const std::size_t inside = OnChip(address, values.size());
    if (protected_ || inside == 0) return;
    std::uint8_t* cells = cells_.data() + address;
    if (!protected_sectors_.empty()) {
        for (std::size_t k = 0; k < inside; ++k)
            if (!CellProtected(address + static_cast<std::uint32_t>(k))) cells[k] &= values[k];
        return;
    }
    for (std::size_t k = 0; k < inside; ++k) cells[k] &= values[k];
}

std::size_t Chip::FirstMismatch(std::uint32_t address, std::span<const std::uint8_t> values) const {
    const std::size_t inside = OnChip(address, values.size());
    std::size_t k = 0;
    if (defects_.empty() && inside > 0) {
        k = FirstDifference(cells_.data() + address, values.data(), inside);
    } else {
        while (k < inside && Read(address + static_cast<std::uint32_t>(k)) == values[k]) ++k;
    }
    if (k < inside) return k;
    // Beyond the chip the floating bus reads 0xFF.
    while (k < values.size() && values[k] == 0xFF) ++k;
    return k;
}

std::size_t Chip::FirstNotBlank(std::uint32_t address, std::size_t length) const {
    const std::size_t inside = OnChip(address, length);
    if (inside == 0) return length;  // the floating bus reads blank
    if (defects_.empty()) {
        const std::size_t dirty = FirstNotErased(cells_.data() + address, inside);
        return dirty == inside ? length : dirty;
    }
    for (std::size_t k = 0; k < inside; ++k)
        if (!IsBlank(address + static_cast<std::uint32_t>(k))) return k;
    return length;
}

void Chip::ReadRun(std::uint32_t address, std::span<std::uint8_t> out) const {
    const std::size_t inside = OnChip(address, out.size());
    std::fill(out.begin(), out.end(), 0xFF);
    if (inside == 0) return;
    std::copy_n(cells_.begin() + address, inside, out.begin());
    for (auto it = defects_.lower_bound(address); it != defects_.end() && it->first - address < inside; ++it)
        out[it->first - address] = it->second;
}

}  // namespace sim
