#pragma once
// The fixed blocks the link writes with BlockWrite after a command byte. They
// are built and parsed byte by byte, little-endian, so their layout never
// depends on the compiler's packing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Written after CmdDownloadItem: 0xAA, 0x55, u16 item id, u16 body length.
struct DownloadItemHeader {
    static constexpr std::size_t Size = 6;
    std::uint16_t ItemId = 0;
    std::uint16_t BodyLength = 0;

    std::array<std::uint8_t, Size> Bytes() const;
    // Empty when the block is not exactly Size bytes or lacks the guard bytes.
    static std::optional<DownloadItemHeader> Parse(std::span<const std::uint8_t> block);
};

// Written after CmdCallResident: 0xAA, 0x55, u16 routine id, u8 argument.
struct ResidentCallBlock {
    static constexpr std::size_t Size = 5;
    std::uint16_t RoutineId = 0;
    std::uint8_t Argument = 0;

    std::array<std::uint8_t, Size> Bytes() const;
    static std::optional<ResidentCallBlock> Parse(std::span<const std::uint8_t> block);
};

// Written after CmdRampChannel: channel, start value, end value, 1, u16 step.
struct RampRecord {
    static constexpr std::size_t Size = 6;
    static constexpr std::uint8_t Marker = 1;
    std::uint8_t Channel = 0;
    std::uint8_t StartValue = 0;
    std::uint8_t EndValue = 0;
    std::uint16_t Step = 1;

    std::array<std::uint8_t, Size> Bytes() const;
    // Empty when the block is not exactly Size bytes or its fourth byte is not 1.
    static std::optional<RampRecord> Parse(std::span<const std::uint8_t> block);
};
