/*
 * Holds the built-in pin maps as constant byte arrays and links one entry for each into the pin
 * map registry. TPinMapTable is a view that reads a map's count, pins and socket size straight
 * from the bytes, with no copy. RegisterPinMaps goes through a fixed order of keys, fills the
 * static entries one after another and appends them, so the registry list follows that order and
 * not the numbering of the arrays.
 */
#include "tables/PinMaps.h"

#include <cstddef>

namespace {

// {n, socket pins in map order, socket pin count}
constexpr std::uint8_t Map1Bytes[] = {
    48, 2,  4,  8,  10, 14, 13, 21, 1,  15, 17, 5,  3,  7,  9,  18, 12, 6,  11, 37, 24, 16, 20, 19, 23,
    25, 41, 31, 30, 29, 32, 33, 43, 34, 44, 35, 38, 39, 40, 22, 45, 26, 27, 36, 46, 28, 42, 47, 48, 48,
};
constexpr std::uint8_t Map2Bytes[] = {
    44, 14, 1,  3,  5,  6,  7,  8,  9,  10, 11, 12, 29, 24, 13, 15, 16, 19, 17, 21, 20, 23, 18,
    30, 25, 22, 26, 27, 28, 31, 32, 35, 37, 33, 34, 38, 40, 36, 39, 41, 43, 45, 44, 46, 48, 48,
};
constexpr std::uint8_t Map3Bytes[] = {
    48, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12, 11, 14, 34, 18, 16, 13, 17, 19, 20, 21, 22, 23, 24,
    25, 30, 26, 27, 28, 31, 32, 35, 37, 29, 33, 15, 38, 39, 40, 41, 42, 44, 43, 46, 45, 47, 48, 36, 48,
};
constexpr std::uint8_t Map4Bytes[] = {
    48, 1,  5,  3,  4,  2,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
    25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 47, 41, 42, 43, 44, 45, 46, 40, 48, 48,
};
constexpr std::uint8_t Map5Bytes[] = {
    48, 1,  2,  3,  4,  5,  8,  10, 13, 7,  15, 17, 12, 6,  20, 38, 34, 21, 9,  18, 16, 11, 24, 23, 19,
    31, 37, 32, 25, 30, 29, 22, 35, 39, 14, 33, 44, 36, 41, 26, 43, 27, 28, 40, 42, 45, 46, 47, 48, 48,
};
constexpr std::uint8_t Map6Bytes[] = {
    20, 6, 7, 9, 11, 15, 16, 18, 19, 23, 24, 25, 30, 32, 34, 38, 39, 41, 44, 46, 48, 48,
};
constexpr std::uint8_t Map7Bytes[] = {
    32, 3,  5,  14, 6,  7,  9,  11, 12, 15, 16, 17, 18, 19, 20, 23, 24,
    30, 31, 32, 33, 34, 35, 37, 38, 41, 43, 44, 46, 25, 29, 48, 36, 48,
};
constexpr std::uint8_t Map8Bytes[] = {
    48, 1,  2,  3,  4,  14, 5,  6,  7,  8,  9,  15, 10, 17, 11, 18, 20, 23, 16, 12, 19, 13, 21, 22, 24,
    31, 26, 27, 25, 29, 28, 30, 38, 32, 40, 33, 44, 34, 46, 35, 36, 37, 48, 39, 41, 42, 43, 45, 47, 48,
};
constexpr std::uint8_t Map9Bytes[] = {
    48, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 17, 13, 14, 15, 16, 12, 18, 19, 20, 21, 22, 23, 24,
    25, 26, 27, 28, 29, 30, 31, 33, 32, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 48,
};
constexpr std::uint8_t Map10Bytes[] = {
    44, 48, 3,  1,  46, 44, 40, 15, 24, 12, 14, 5,  6,  7,  8,  9,  10, 11, 30, 29, 17, 23, 18,
    20, 26, 19, 25, 28, 27, 16, 31, 13, 32, 33, 34, 35, 36, 37, 39, 41, 42, 43, 45, 38, 47, 48,
};
constexpr std::uint8_t Map11Bytes[] = {
    32, 15, 17, 5,  3,  7,  9,  18, 12, 31, 30, 37, 24, 6,  11, 16, 20,
    19, 23, 33, 43, 29, 32, 25, 41, 34, 44, 35, 38, 39, 40, 22, 45, 48,
};
constexpr std::uint8_t Map12Bytes[] = {
    48, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 19, 24, 20, 21, 22, 23, 18,
    25, 26, 27, 28, 30, 29, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 48,
};
constexpr std::uint8_t Map13Bytes[] = {
    48, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 17, 13, 14, 15, 16, 12, 18, 19, 20, 24, 22, 23, 21,
    30, 26, 27, 29, 31, 25, 28, 33, 32, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 48,
};
constexpr std::uint8_t Map14Bytes[] = {
    32, 6,  7,  14, 48, 15, 12, 9,  11, 17, 24, 16, 18, 19, 20, 25, 23,
    31, 30, 38, 29, 33, 35, 37, 39, 41, 43, 40, 44, 34, 45, 46, 36, 48,
};
constexpr std::uint8_t Map15Bytes[] = {
    44, 1,  3,  5,  6,  7,  9,  24, 14, 10, 11, 13, 15, 16, 17, 18, 20, 19, 12, 25, 21, 22, 23,
    26, 27, 28, 30, 31, 32, 29, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 44, 46, 45, 47, 48, 48,
};
constexpr std::uint8_t Map16Bytes[] = {
    48, 1,  2,  3,  4,  12, 5,  6,  7,  14, 8,  9,  10, 11, 15, 13, 16, 22, 48, 46, 23, 44, 24, 21, 19,
    31, 25, 29, 34, 18, 20, 33, 17, 28, 26, 36, 35, 27, 30, 40, 32, 37, 38, 39, 41, 42, 43, 45, 47, 48,
};
constexpr std::uint8_t Map17Bytes[] = {
    32, 3,  5,  6,  7,  9,  11, 14, 12, 15, 16, 17, 18, 19, 20, 23, 24,
    25, 29, 31, 32, 33, 34, 35, 36, 30, 38, 40, 44, 37, 39, 46, 48, 48,
};
constexpr std::uint8_t Map18Bytes[] = {
    8, 12, 11, 41, 9, 43, 25, 29, 15, 48,
};
constexpr std::uint8_t Map19Bytes[] = {
    30, 1,  2,  4,  5,  6,  7,  8,  9,  10, 12, 11, 3,  13, 14, 15,
    16, 17, 18, 19, 20, 22, 23, 24, 25, 21, 26, 29, 27, 28, 30, 30,
};

// The position is the key minus one, so the map for key k must stay at index k - 1. Each span
// takes its length from its array, which is what the length checks in the methods below compare
// against. The arrays have static storage, so the spans hold for the whole run.
constexpr TPinMapTable Maps[19] = {
    {Map1Bytes},  {Map2Bytes},  {Map3Bytes},  {Map4Bytes},  {Map5Bytes},  {Map6Bytes},  {Map7Bytes},
    {Map8Bytes},  {Map9Bytes},  {Map10Bytes}, {Map11Bytes}, {Map12Bytes}, {Map13Bytes}, {Map14Bytes},
    {Map15Bytes}, {Map16Bytes}, {Map17Bytes}, {Map18Bytes}, {Map19Bytes},
};

// The order in which the maps are defined and registered.
constexpr std::uint32_t RegistrationOrder[19] = {1, 5, 8, 9, 12, 13, 16, 18, 6, 11, 17, 19, 7, 14, 15, 2, 10, 3, 4};

// The entries are writable, unlike the maps, because registration stores the key and the list link
// in them. They are filled by position in the registration order: entry 1 belongs to key 5, not to
// key 2.
TPinMapEntry PinMapEntries[19];

}  // namespace

// A map of n pins needs n + 2 bytes: the leading count, the pins and the closing socket size.
// Anything shorter counts as having no pins, and bytes beyond that length are ignored. The empty
// test must come first, because the second test already reads the leading byte.
int TPinMapTable::PinCount() const {
    if (Bytes.empty() || Bytes.size() < static_cast<std::size_t>(Bytes[0]) + 2) return 0;
    return Bytes[0];
}

// Relies on PinCount for both the range and the length check, so a table that is too short gives 0
// for every index. The list starts after the count byte, hence the + 1. In the map for key 18,
// which begins with 8, Pin(0) is byte 1 and gives 12, Pin(7) gives 15, and Pin(8) gives 0.
int TPinMapTable::Pin(int i) const {
    if (i < 0 || i >= PinCount()) return 0;
    return Bytes[static_cast<std::size_t>(i) + 1];
}

// The socket size follows the last pin, so its place depends on the leading count: with a count of
// 8 it is byte 9.
int TPinMapTable::SocketPinCount() const {
    if (Bytes.empty() || Bytes.size() < static_cast<std::size_t>(Bytes[0]) + 2) return 0;
    return Bytes[static_cast<std::size_t>(Bytes[0]) + 1];
}

// Stores the addresses of the entry and the table, not copies, so both must outlive the registry.
// The key and table are set before the entry is linked, so anything found in the list is complete.
void RegisterPinMap(TPinMapEntry& entry, std::uint32_t key, const TPinMapTable* table) {
    entry.Key = key;
    entry.Table = table;
    TTableRegistry::Append(PinMapRegistry, PinMapRegistryCreated, &entry);
}

// Each entry may be in the list only once, since appending resets its link. Run this once, and
// again only after FreeTableRegistries has dropped the old list. In the second step i = 1 gives
// key 5, which takes PinMapEntries[1] and Maps[4].
void RegisterPinMaps() {
    for (std::size_t i = 0; i < std::size(RegistrationOrder); ++i) {
        const std::uint32_t key = RegistrationOrder[i];
        RegisterPinMap(PinMapEntries[i], key, &Maps[key - 1]);
    }
}
