#include "tools/PlaceholderImages.h"

#include <array>

#include "platform/ByteOrder.h"

namespace tools {

namespace {

// Deterministic filler, so every build writes the same images.
class Filler {
public:
    explicit Filler(std::uint32_t seed) : state_(seed) {}
    std::uint8_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<std::uint8_t>(state_ >> 24);
    }

private:
    std::uint32_t state_;
};

// The loaded stretches of bridge memory: two gaps of 256 and 250 bytes leave
// 4813 bytes between 0x0000 and 0x14C6.
struct Stretch {
    std::uint16_t first;
    std::uint16_t records;
    std::uint16_t recordLength;
    std::uint16_t lastLength;  // of the last record
};
constexpr std::array<Stretch, 3> Stretches{{
    {0x0000, 128, 16, 16},  // 0x0000 - 0x07FF
    {0x0900, 112, 16, 16},  // 0x0900 - 0x0FFF
    {0x10FA, 70, 14, 7},    // 0x10FA - 0x14C6
}};

}  // namespace

std::uint32_t ImageCheck(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::vector<std::uint8_t> BridgeFirmwareTable() {
    // The loaded bytes in address order; the check goes into the last four.
    Filler filler(0x5A17C0DEu);
    std::vector<std::uint8_t> loaded(FirmwareDataBytes);
    for (std::uint8_t& byte : loaded) byte = filler.Next();
    platform::PutLe32(loaded.data() + FirmwareDataBytes - 4,
                      ImageCheck(std::span<const std::uint8_t>(loaded.data(), FirmwareDataBytes - 4)));

    std::vector<std::uint8_t> table;
    table.reserve((FirmwareDataRecords + 1) * FirmwareRecordBytes);
    std::size_t taken = 0;
    for (const Stretch& stretch : Stretches) {
        std::uint16_t address = stretch.first;
        for (std::uint16_t r = 0; r < stretch.records; ++r) {
            const std::uint16_t length = r + 1 == stretch.records ? stretch.lastLength : stretch.recordLength;
            std::array<std::uint8_t, FirmwareRecordBytes> record{};
            platform::PutLe16(record.data(), length);
            platform::PutLe16(record.data() + 2, address);
            record[4] = 0;  // data record
            for (std::uint16_t k = 0; k < length; ++k) record[5 + k] = loaded[taken + k];
            table.insert(table.end(), record.begin(), record.end());
            taken += length;
            address = static_cast<std::uint16_t>(address + length);
        }
    }
    std::array<std::uint8_t, FirmwareRecordBytes> end{};
    end[4] = 1;  // end record, length 0
    table.insert(table.end(), end.begin(), end.end());
    return table;
}

std::vector<std::uint8_t> ModuleConfigurationImage() {
    Filler filler(0xC0F16A3Eu);
    std::vector<std::uint8_t> image(ModuleImageBytes);
    for (std::uint8_t& byte : image) byte = filler.Next();
    platform::PutLe32(image.data() + ModuleImageBytes - 4,
                      ImageCheck(std::span<const std::uint8_t>(image.data(), ModuleImageBytes - 4)));
    return image;
}

}  // namespace tools
