/*
 * Answers catalogue indexes with constant texts and identification lists. The three text lookups
 * go through RowOf, which falls back to row 0, while DeviceIdEntryAt gives null, which its callers
 * must test for. The results point into static storage and stay valid for the whole run.
 */
#include "tables/DeviceTextTable.h"

#include <array>

namespace {

// The rows beyond these are device data of catalogues this build does not
// carry; they read as row 0.

constexpr std::array<const char*, 6> Notes = {
    "No Note",
    "This device requires an adapter.",
    "Please cover the device window if necessary.",
    "Press Alt-U to set IDs and configuartion word.",
    "Flash 0-fffff,OTP 100000-1001ff.",
    "Block0 0000h-1FFFh, Block1 E000h-FFFFh.",
};

// The array size has to match the number of texts: a missing one would be a null pointer, from
// which a string_view cannot be built.
constexpr std::array<const char*, 6> Notices = {
    "",
    "This device requires an adapter.Use the correct adapter (contact your supplier if necessary).",
    "Please cover the device window if necessary.",
    "Press Alt-U to set IDs and configuartion word.",
    "The flash memory is located on buffer 0000h~fffffh.\nThe OTP memory is located on buffer 100000h~1001ffh.\n",
    "The flash memory is located on buffer 0000h~ffffh.\nThe EEPROM memory is located on buffer 10000h~107ffh.\n",
};

constexpr std::array<const char*, 8> Adapters = {
    "None", "Customer Adapter", "AD-DIP40", "AD-PLCC32", "AD-TSOP32", "AD-PLCC44", "AD-SOIC8", "AD-TSOP48",
};

constexpr std::uint16_t IdCodes1[] = {2, 0x5A, 0xB4};
constexpr std::uint32_t IdAddresses1[] = {0x0000, 0x0001};
constexpr std::uint16_t IdCodes2[] = {2, 0x5A, 0x3D};
constexpr std::uint32_t IdAddresses2[] = {0x0000, 0x0001};
constexpr std::uint16_t IdCodes3[] = {2, 0x5A, 0xB4};
constexpr std::uint32_t IdAddresses3[] = {0x0100, 0x0101};

const DeviceIdEntry IdEntries[] = {
    {nullptr, nullptr, {}, {}},
    {"Man. ID", "Dev ID1", IdCodes1, IdAddresses1},
    {"Man. ID1", "Dev1 ID", IdCodes2, IdAddresses2},
    {"Man. ID1", "Dev1 ID1", IdCodes3, IdAddresses3},
};

template <typename Table>
auto RowOf(const Table& table, int index) {
    // Adapters has eight rows, so index 7 gives "AD-TSOP48", while 0, -1 and 8 all give "None".
    return index > 0 && static_cast<std::size_t>(index) < std::size(table) ? table[static_cast<std::size_t>(index)]
                                                                           : table[0];
}

}  // namespace

std::uint16_t DeviceIdEntry::Code(int i) const {
    // Word 0 is the count, so code i sits one further on: in IdCodes1 code 0 is 0x5A and code 1 is
    // 0xB4.
    const std::size_t word = static_cast<std::size_t>(i) + 1;
    // Checks the stated count and the words really present, so a count larger than the list yields
    // 0 instead of a read past its end.
    return i >= 0 && i < CodeCount() && word < CodeWords.size() ? CodeWords[word] : 0;
}

const char* DeviceIdEntry::Caption(int i) const {
    // A null caption falls through to "", so the result is never null.
    if (i == 0 && ManufacturerCaption != nullptr) return ManufacturerCaption;
    if (i == 1 && DeviceCaption != nullptr) return DeviceCaption;
    return "";
}

const DeviceIdEntry* DeviceIdEntryAt(int idNameIndex) {
    if (idNameIndex <= 0 || static_cast<std::size_t>(idNameIndex) >= std::size(IdEntries)) return nullptr;
    return &IdEntries[idNameIndex];
}

std::string_view DeviceNoteText(int noteIndex) {
    return RowOf(Notes, noteIndex);
}

std::string_view DeviceNoticeText(int noteIndex) {
    return RowOf(Notices, noteIndex);
}

std::string_view AdapterNameText(int adapterIndex) {
    return RowOf(Adapters, adapterIndex);
}
