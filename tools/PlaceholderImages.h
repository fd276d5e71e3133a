#pragma once
// Placeholder images the build supplies in place of the programmer's own:
// the bridge firmware table the USB link downloads and the module
// configuration image. Their content is opaque filler; what matters is the
// layout the link expects and the check value the simulated unit verifies on
// download (see sim/README.md, "Placeholder images").

#include <cstdint>
#include <span>
#include <vector>

namespace tools {

inline constexpr std::size_t FirmwareRecordBytes = 22;
inline constexpr std::size_t FirmwareDataRecords = 310;
inline constexpr std::size_t FirmwareDataBytes = 4813;
inline constexpr std::uint16_t FirmwareLastAddress = 0x14C6;
inline constexpr std::size_t ModuleImageBytes = 8838;

// CRC-32 (reflected polynomial 0xEDB88320, start 0xFFFFFFFF, final inversion).
std::uint32_t ImageCheck(std::span<const std::uint8_t> bytes);

// 310 data records {u16 length, u16 load address, u8 type 0, 16 data bytes,
// pad byte} in rising address order, then the end record (length 0, type 1).
// The last four bytes loaded hold the check of all bytes loaded before them.
std::vector<std::uint8_t> BridgeFirmwareTable();

// 8838 bytes; the last four hold the check of the 8834 before them.
std::vector<std::uint8_t> ModuleConfigurationImage();

}  // namespace tools
