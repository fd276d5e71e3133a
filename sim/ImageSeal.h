#pragma once
// The check value the programmer's downloads carry: a CRC-32 (reflected
// polynomial 0xEDB88320, start 0xFFFFFFFF, result inverted) of an image's
// bytes, stored little-endian in its last four bytes. The simulated unit
// refuses a module configuration image or bridge firmware whose check does
// not match; tests and the sample world seal what they download with these.

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

// CRC-32 of the bytes ("123456789" gives CBF43926).
std::uint32_t ImageCheck(std::span<const std::uint8_t> bytes);

// True when the image is longer than its four check bytes and they hold the
// check of the bytes before them.
bool ImageSealed(std::span<const std::uint8_t> image);

// Writes the check of all but the last four bytes into the last four. An
// image of four bytes or fewer is left alone.
void SealImage(std::span<std::uint8_t> image);
std::vector<std::uint8_t> SealedImage(std::vector<std::uint8_t> image);

// Bridge firmware table: 22-byte records {u16 length, u16 load address, u8
// type, 16 data bytes, pad}, read the way the host downloads them (to the
// first record of length 0 or the last whole record, at most 16 bytes each).
// The check covers the bytes loaded, in rising address order; the four at the
// highest addresses hold it.
inline constexpr std::size_t FirmwareRecordBytes = 22;
inline constexpr std::size_t FirmwareRecordDataBytes = 16;

// Writes the check into the records that load the four highest addresses.
// A table loading four bytes or fewer is left alone.
void SealFirmwareTable(std::span<std::uint8_t> table);
std::vector<std::uint8_t> SealedFirmwareTable(std::vector<std::uint8_t> table);

}  // namespace sim
