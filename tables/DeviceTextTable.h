#pragma once
// The constant texts the catalogue's devices point at by index: the short
// notes the device view and the selection dialog show, the longer notices
// shown once when a device is chosen, the adapter names, and the
// identification lists (a caption pair, the codes and the addresses they are
// read at) of devices whose catalogue entry names one.
//
// Row 0 of every sub-table means "none". An index beyond a sub-table gives
// its row 0: the indexes come from catalogue and project files.

#include <cstdint>
#include <span>
#include <string_view>

inline constexpr int DeviceIdRowCount = 130;
inline constexpr int DeviceNoteRowCount = 238;
inline constexpr int AdapterRowCount = 214;

// One identification list: the captions of its manufacturer and device code,
// the code words (word 0 the number of codes, then the manufacturer code and
// the device code, then any further codes) and the address each code is read
// at.
struct DeviceIdEntry {
    const char* ManufacturerCaption;
    const char* DeviceCaption;
    std::span<const std::uint16_t> CodeWords;
    std::span<const std::uint32_t> Addresses;

    int CodeCount() const { return CodeWords.empty() ? 0 : CodeWords[0]; }
    // Code i (0 the manufacturer code), 0 when the list has none.
    std::uint16_t Code(int i) const;
    // Caption i: 0 the manufacturer caption, 1 the device caption, "" beyond.
    const char* Caption(int i) const;
};

// Null for row 0 and every row without a list.
const DeviceIdEntry* DeviceIdEntryAt(int idNameIndex);
// "No Note" for row 0.
std::string_view DeviceNoteText(int noteIndex);
// "" for row 0.
std::string_view DeviceNoticeText(int noteIndex);
// "None" for row 0.
std::string_view AdapterNameText(int adapterIndex);
