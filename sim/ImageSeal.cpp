#include "sim/ImageSeal.h"

#include <array>
#include <map>

#include "platform/ByteOrder.h"

namespace sim {

namespace {

// The CRC of every byte value, so that a byte costs one lookup, not eight
// shifts: the unit checks a module configuration image at every download.
constexpr auto CrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t value = 0; value < 256; ++value) {
        std::uint32_t crc = value;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        table[value] = crc;
    }
    return table;
}();

}  // namespace

std::uint32_t ImageCheck(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) crc = (crc >> 8) ^ CrcTable[(crc ^ byte) & 0xFFu];
    return ~crc;
}

bool ImageSealed(std::span<const std::uint8_t> image) {
    if (image.size() <= 4) return false;
    const std::size_t body = image.size() - 4;
    return ImageCheck(image.first(body)) == platform::GetLe32(image.data() + body);
}

void SealImage(std::span<std::uint8_t> image) {
    if (image.size() <= 4) return;
    const std::size_t body = image.size() - 4;
    platform::PutLe32(image.data() + body, ImageCheck(image.first(body)));
}

std::vector<std::uint8_t> SealedImage(std::vector<std::uint8_t> image) {
    SealImage(image);
    return image;
}

void SealFirmwareTable(std::span<std::uint8_t> table) {
    // Load address -> the table byte that ends up there (a later record
    // loading the same address overwrites an earlier one).
    std::map<std::uint16_t, std::size_t> cells;
    for (std::size_t at = 0; at + FirmwareRecordBytes <= table.size(); at += FirmwareRecordBytes) {
        const std::uint16_t length = platform::GetLe16(&table[at]);
        if (length == 0) break;
        const std::uint16_t address = platform::GetLe16(&table[at + 2]);
        const std::size_t count = length < FirmwareRecordDataBytes ? length : FirmwareRecordDataBytes;
        for (std::size_t k = 0; k < count; ++k) cells[static_cast<std::uint16_t>(address + k)] = at + 5 + k;
    }
    if (cells.size() <= 4) return;
    std::vector<std::uint8_t> loaded;
    std::vector<std::size_t> offsets;
    for (const auto& [address, offset] : cells) {
        loaded.push_back(table[offset]);
        offsets.push_back(offset);
    }
    SealImage(loaded);
    for (std::size_t k = loaded.size() - 4; k < loaded.size(); ++k) table[offsets[k]] = loaded[k];
}

std::vector<std::uint8_t> SealedFirmwareTable(std::vector<std::uint8_t> table) {
    SealFirmwareTable(table);
    return table;
}

}  // namespace sim
