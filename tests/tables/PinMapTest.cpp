/*
 * Checks the built-in pin maps through their registry list: the start-up order, then the size, end
 * pins and socket size of each map, looked up by key. The fixture registers the maps before such a
 * test and frees them after it. The short-table test makes its own maps and needs no registration.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "tables/PinMaps.h"
#include "tests/tables/TablesFixture.h"

namespace {

using PinMapTest = TablesFixture;

TEST_F(PinMapTest, NineteenMapsInStartUpOrder) {
    ASSERT_NE(PinMapRegistry, nullptr);
    EXPECT_EQ(PinMapRegistry->Count, 19);
    std::vector<std::uint32_t> keys;
    for (const TTableEntry* e = PinMapRegistry->Head; e != nullptr; e = e->Next) keys.push_back(e->Key);
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{1, 5, 8, 9, 12, 13, 16, 18, 6, 11, 17, 19, 7, 14, 15, 2, 10, 3, 4}));
}

struct MapRow {
    std::uint32_t key;
    int n;
    int first;
    int last;
    int socketPins;
};

const MapRow MapRows[] = {
    {1, 48, 2, 48, 48},   {2, 44, 14, 48, 48}, {3, 48, 1, 36, 48},  {4, 48, 1, 48, 48},  {5, 48, 1, 48, 48},
    {6, 20, 6, 48, 48},   {7, 32, 3, 36, 48},  {8, 48, 1, 47, 48},  {9, 48, 1, 48, 48},  {10, 44, 48, 47, 48},
    {11, 32, 15, 45, 48}, {12, 48, 1, 48, 48}, {13, 48, 1, 48, 48}, {14, 32, 6, 36, 48}, {15, 44, 1, 48, 48},
    {16, 48, 1, 47, 48},  {17, 32, 3, 48, 48}, {18, 8, 12, 15, 48}, {19, 30, 1, 30, 30},
};

TEST_F(PinMapTest, EveryMapListsDistinctSocketPins) {
    // Keys run from 1 to 19, so slot 0 stays null; at() throws on a key beyond 19.
    std::vector<const TPinMapTable*> byKey(20, nullptr);
    for (const TTableEntry* e = PinMapRegistry->Head; e != nullptr; e = e->Next) {
        // The downcast holds because this registry links TPinMapEntry objects; the list itself
        // knows just the base type.
        byKey.at(e->Key) = static_cast<const TPinMapEntry*>(e)->Table;
    }
    for (const MapRow& row : MapRows) {
        SCOPED_TRACE(row.key);
        const TPinMapTable* map = byKey[row.key];
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->PinCount(), row.n);
        EXPECT_EQ(map->SocketPinCount(), row.socketPins);
        EXPECT_EQ(map->Pin(0), row.first);
        EXPECT_EQ(map->Pin(row.n - 1), row.last);
        // An index one past the end reads as 0, which cannot be mistaken for a pin, since pins
        // start at 1.
        EXPECT_EQ(map->Pin(row.n), 0);
        std::set<int> pins;
        for (int i = 0; i < map->PinCount(); ++i) {
            EXPECT_GE(map->Pin(i), 1);
            EXPECT_LE(map->Pin(i), row.socketPins);
            pins.insert(map->Pin(i));
        }
        EXPECT_EQ(static_cast<int>(pins.size()), row.n);  // no pin repeats; a full map is a permutation
    }
}

TEST(PinMapTable, ShortTablesReadAsEmpty) {
    // A whole table for five pins would take seven bytes: the count, the pins and the socket
    // count.
    const std::uint8_t cut[] = {5, 1, 2};  // claims five pins, holds two and no socket count
    const TPinMapTable map{cut};
    EXPECT_EQ(map.PinCount(), 0);
    EXPECT_EQ(map.Pin(0), 0);
    EXPECT_EQ(map.SocketPinCount(), 0);
    const TPinMapTable empty{};
    EXPECT_EQ(empty.PinCount(), 0);
    EXPECT_EQ(empty.SocketPinCount(), 0);
}

}  // namespace
