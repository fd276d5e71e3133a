/*
 * Checks the linked-list registries behind the built-in tables, from before registration through
 * lookup to freeing and registering again. Append creates a registry on its first entry and links
 * entries in call order; the lookups search that list and return null when no key matches. The
 * global registries and their created flags are shared by the tests, so registering and freeing
 * must bracket a test that uses them. The fixture does that, while the first test frees them
 * itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tables/BuiltInTables.h"
#include "tables/ConfigSets.h"
#include "tables/PinMaps.h"
#include "tables/TableRegistry.h"
#include "tables/engsect.h"
#include "tests/tables/TablesFixture.h"

namespace {

std::vector<std::uint32_t> KeysOf(const TTableRegistry* registry) {
    std::vector<std::uint32_t> keys;
    if (registry == nullptr) return keys;
    // The walk ends at a null Next, so an entry linked twice could make it loop forever.
    for (const TTableEntry* e = registry->Head; e != nullptr; e = e->Next) keys.push_back(e->Key);
    return keys;
}

// No registration yet: the registries do not exist, and a lookup finds nothing
// instead of walking a missing list.
TEST(TableRegistryBeforeStartUp, RegistriesDoNotExistAndLookupsReturnNothing) {
    // Makes the starting state independent of the tests that ran earlier.
    FreeBuiltInTables();
    EXPECT_EQ(ConfigBitSetRegistry, nullptr);
    EXPECT_EQ(ConfigBitSetRegistryCreated, 0);
    EXPECT_EQ(ConfigSetRegistry, nullptr);
    EXPECT_EQ(SectorLayoutRegistry, nullptr);
    EXPECT_EQ(PinMapRegistry, nullptr);
    EXPECT_EQ(FindConfigBitSet(1), nullptr);
    EXPECT_EQ(FindConfigSet(10001), nullptr);
    EXPECT_EQ(FindSectorLayout(0x60000001), nullptr);
}

TEST(TableRegistryAppend, CreatesOnFirstEntryAndKeepsOrder) {
    TTableRegistry* registry = nullptr;
    int created = 0;
    TTableEntry a{7, nullptr}, b{3, nullptr}, c{0x12345, nullptr};
    TTableRegistry::Append(registry, created, &a);
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(created, 1);
    TTableRegistry::Append(registry, created, &b);
    TTableRegistry::Append(registry, created, &c);
    EXPECT_EQ(registry->Count, 3);
    EXPECT_EQ(KeysOf(registry), (std::vector<std::uint32_t>{7, 3, 0x12345}));
    EXPECT_EQ(registry->Tail, &c);

    // The configuration registries compare only the low 16 bits; the sector
    // layouts compare all 32.
    EXPECT_EQ(TTableRegistry::FindLow16(registry, 0x2345), &c);
    // 0x12345 and 0x2345 share their low 16 bits, so the short search finds the entry and the full
    // one does not.
    EXPECT_EQ(TTableRegistry::FindFull(registry, 0x2345), nullptr);
    EXPECT_EQ(TTableRegistry::FindFull(registry, 0x12345), &c);
    EXPECT_EQ(TTableRegistry::FindFull(registry, 8), nullptr);
    // Frees the registry but not the entries, which are local variables: it links them and does
    // not own them.
    delete registry;
}

using TableRegistryTest = TablesFixture;

TEST_F(TableRegistryTest, LookupsFindEntriesWhateverTheirRegistrationOrder) {
    // The bit sets are linked in definition order, not key order.
    EXPECT_EQ(KeysOf(ConfigBitSetRegistry), (std::vector<std::uint32_t>{111, 1, 88, 124, 125}));
    // Key 125 is linked last, so the search has to get past the other four entries.
    ASSERT_NE(FindConfigBitSet(125), nullptr);
    EXPECT_EQ(FindConfigBitSet(125)->Key, 125u);
    ASSERT_NE(FindConfigSet(10001), nullptr);
    EXPECT_EQ(FindConfigSet(10001)->Key, 10001u);
    EXPECT_EQ(FindConfigBitSet(2), nullptr);
    EXPECT_EQ(FindConfigSet(10002), nullptr);
}

// Keys 1 and 10001 both exist, each in the other registry.
TEST_F(TableRegistryTest, BitSetsAndSetsAreSearchedInTheirOwnRegistryOnly) {
    EXPECT_EQ(FindConfigSet(1), nullptr);
    EXPECT_EQ(FindConfigBitSet(10001), nullptr);
}

// 0x00000001 and 0x70000001 have the same low 16 bits as an existing key; a 16-bit comparison
// would find them.
TEST_F(TableRegistryTest, SectorLayoutKeysMatchOnAll32Bits) {
    EXPECT_NE(FindSectorLayout(0x60000001), nullptr);
    EXPECT_EQ(FindSectorLayout(0x60000001)->SectorCount, 5);
    EXPECT_EQ(FindSectorLayout(0x60000168), nullptr);
    EXPECT_EQ(FindSectorLayout(0x00000001), nullptr);
    EXPECT_EQ(FindSectorLayout(0x70000001), nullptr);
}

TEST_F(TableRegistryTest, FreeDeletesEveryRegistryAndRegistrationStartsAfresh) {
    // Copies of the keys, taken now because the registries are gone after FreeBuiltInTables.
    const auto bitSets = KeysOf(ConfigBitSetRegistry);
    const auto sets = KeysOf(ConfigSetRegistry);
    const auto layouts = KeysOf(SectorLayoutRegistry);
    const auto pinMaps = KeysOf(PinMapRegistry);

    FreeBuiltInTables();
    EXPECT_EQ(ConfigBitSetRegistry, nullptr);
    EXPECT_EQ(ConfigSetRegistry, nullptr);
    EXPECT_EQ(SectorLayoutRegistry, nullptr);
    EXPECT_EQ(PinMapRegistry, nullptr);
    EXPECT_EQ(
        ConfigBitSetRegistryCreated + ConfigSetRegistryCreated + SectorLayoutRegistryCreated + PinMapRegistryCreated,
        0);

    // The static entries still carry their old links; registering them again
    // must give the same lists, not longer or looping ones.
    RegisterBuiltInTables();
    EXPECT_EQ(KeysOf(ConfigBitSetRegistry), bitSets);
    EXPECT_EQ(KeysOf(ConfigSetRegistry), sets);
    EXPECT_EQ(KeysOf(SectorLayoutRegistry), layouts);
    EXPECT_EQ(KeysOf(PinMapRegistry), pinMaps);
}

TEST_F(TableRegistryTest, RegisteringTwiceDoesNotLinkAnEntryTwice) {
    const std::uint16_t count = ConfigSetRegistry->Count;
    RegisterBuiltInTables();
    // Both the stored count and the walked length are checked, since a wrong link need not show in
    // the counter.
    EXPECT_EQ(ConfigSetRegistry->Count, count);
    EXPECT_EQ(KeysOf(ConfigSetRegistry).size(), count);
}

}  // namespace
