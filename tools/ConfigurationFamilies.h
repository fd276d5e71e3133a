#pragma once
// The sample devices whose configuration the operator sets with the
// Configuration command, in one family file of the plain memory family's
// kernel layout (family code 102, "GAA____.rez"):
//
// - a flash of 69 sectors of 4 KB whose sectors protect one by one; its
//   configuration is the protection bit set of 69 items on three pages, and
//   Program protects the checked sectors and verifies the protection;
// - a part with four 16-bit option registers and their lock; its
//   configuration is the set of four numbers and a "Lock Registers" check on
//   one page, and Program writes the registers and verifies them.
//
// Read brings the chip's protection or registers back into the configuration.

#include <cstdint>
#include <vector>

#include "runtime/Edition.h"
#include "tools/RecordBuilders.h"

namespace tools {

inline constexpr std::uint16_t ConfigurationFamilyCode = 102;  // USB edition
inline constexpr const char* ConfigurationFamilyStem = "GAA____";

inline constexpr const char* SectorProtectedFlashName = "OV39F069";
inline constexpr std::uint16_t SectorProtectedFlashConfiguration = 88;  // bit set, three pages
inline constexpr std::uint32_t SectorProtectedFlashSectorBytes = 0x1000;
inline constexpr std::uint32_t SectorProtectedFlashSectors = 69;

inline constexpr const char* OptionRegisterPartName = "OV89R85";
inline constexpr std::uint16_t OptionRegisterPartConfiguration = 10009;  // four registers and their lock
// Register i is kept in cells 2i (low byte) and 2i + 1; the lock in cell 8.
inline constexpr std::uint32_t OptionRegisterLockCell = 8;

std::vector<CatalogueDevice> ConfigurationCatalogue(Edition edition);
std::vector<std::uint8_t> BuildConfigurationFamilyFile();

}  // namespace tools
