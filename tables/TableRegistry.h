#pragma once
// The four registries of built-in device tables: keyed singly linked lists of
// entries that live in static storage for the whole run. A registry record is
// created by the first registration into it and does not exist before; the
// application deletes the records at exit (the entries stay, they are static).

#include <cstdint>

// Every entry begins with these two fields; the kind-specific ones follow.
struct TTableEntry {
    std::uint32_t Key = 0;
    TTableEntry* Next = nullptr;
};

struct TTableRegistry {
    TTableEntry* Head = nullptr;
    TTableEntry* Tail = nullptr;
    std::uint16_t Count = 0;

    // Creates the registry (registry and its created flag) when the flag is
    // 0, then links entry at the end. Entries are never removed.
    static void Append(TTableRegistry*& registry, int& created, TTableEntry* entry);

    // The first entry whose key matches, or null. A registry that does not
    // exist holds nothing.
    static TTableEntry* FindFull(const TTableRegistry* registry, std::uint32_t key);
    static TTableEntry* FindLow16(const TTableRegistry* registry, std::uint16_t code);
};

extern TTableRegistry* ConfigBitSetRegistry;
extern int ConfigBitSetRegistryCreated;
extern TTableRegistry* ConfigSetRegistry;
extern int ConfigSetRegistryCreated;
extern TTableRegistry* SectorLayoutRegistry;
extern int SectorLayoutRegistryCreated;
extern TTableRegistry* PinMapRegistry;
extern int PinMapRegistryCreated;

// End of life: deletes the four registry records in the order sector layouts,
// pin maps, configuration bit sets, configuration sets, and clears their
// flags, so that a later registration (a test fixture) starts afresh.
void FreeTableRegistries();
