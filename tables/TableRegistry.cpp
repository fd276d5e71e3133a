/*
 * Keeps four linked lists of table entries, each reached through a global pointer with its own
 * created flag. Append makes the record on first use, the finders walk from head to tail, and
 * FreeTableRegistries returns everything to the starting state. The records are owned here, the
 * entries are not.
 */
#include "tables/TableRegistry.h"

// These start values are constants, set before any constructor of a static object runs, so
// registration during start-up finds a valid empty state.
TTableRegistry* ConfigBitSetRegistry = nullptr;
int ConfigBitSetRegistryCreated = 0;
TTableRegistry* ConfigSetRegistry = nullptr;
int ConfigSetRegistryCreated = 0;
TTableRegistry* SectorLayoutRegistry = nullptr;
int SectorLayoutRegistryCreated = 0;
TTableRegistry* PinMapRegistry = nullptr;
int PinMapRegistryCreated = 0;

void TTableRegistry::Append(TTableRegistry*& registry, int& created, TTableEntry* entry) {
    if (created == 0) {
        registry = new TTableRegistry{};
        created = 1;
    }
    // An entry registered again after the registries were freed still carries
    // its old link; it must end the list now.
    entry->Next = nullptr;
    if (registry->Count == 0) {
        registry->Head = entry;
    } else {
        registry->Tail->Next = entry;
    }
    registry->Tail = entry;
    registry->Count = static_cast<std::uint16_t>(registry->Count + 1);
}

TTableEntry* TTableRegistry::FindFull(const TTableRegistry* registry, std::uint32_t key) {
    if (registry == nullptr) return nullptr;
    for (TTableEntry* e = registry->Head; e != nullptr; e = e->Next) {
        if (e->Key == key) return e;
    }
    return nullptr;
}

// Compares only the low half of the key: 0x600000AD matches code 0x00AD. Where several keys share
// that half, the earliest registered wins.
TTableEntry* TTableRegistry::FindLow16(const TTableRegistry* registry, std::uint16_t code) {
    if (registry == nullptr) return nullptr;
    for (TTableEntry* e = registry->Head; e != nullptr; e = e->Next) {
        if (static_cast<std::uint16_t>(e->Key) == code) return e;
    }
    return nullptr;
}

namespace {

// Pointer and flag are cleared together, because Append looks only at the flag and would otherwise
// use the deleted record.
void Delete(TTableRegistry*& registry, int& created) {
    delete registry;
    registry = nullptr;
    created = 0;
}

}  // namespace

void FreeTableRegistries() {
    Delete(SectorLayoutRegistry, SectorLayoutRegistryCreated);
    Delete(PinMapRegistry, PinMapRegistryCreated);
    Delete(ConfigBitSetRegistry, ConfigBitSetRegistryCreated);
    Delete(ConfigSetRegistry, ConfigSetRegistryCreated);
}
