#pragma once
// The built-in configuration tables of the devices: bit sets (codes 1 to
// 9999, protectable sectors as check groups) and configuration sets (codes
// 10000 and above: numbers, check groups and radio groups with defaults), and
// the load of a device's configuration from its configuration code.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

#include "tables/OptionBlock.h"
#include "tables/TableRegistry.h"

// A check-mask or check-value list: {count, zero, words}. The fixed room of
// 32 words is all a block holds, so a count never reaches past the words.
struct TCheckList {
    std::int16_t Count = 0;
    std::uint16_t Zero = 0;
    std::uint32_t Words[OptionSlotCount] = {};

    constexpr TCheckList() = default;
    constexpr TCheckList(std::initializer_list<std::uint32_t> words) {
        for (std::uint32_t w : words) {
            if (Count < static_cast<std::int16_t>(OptionSlotCount)) Words[Count++] = w;
        }
    }
};

// A radio default list: {count, choices}.
struct TRadioDefaultList {
    std::int16_t Count = 0;
    std::uint16_t Choices[OptionSlotCount] = {};

    constexpr TRadioDefaultList() = default;
    constexpr TRadioDefaultList(std::initializer_list<std::uint16_t> choices) {
        for (std::uint16_t c : choices) {
            if (Count < static_cast<std::int16_t>(OptionSlotCount)) Choices[Count++] = c;
        }
    }
};

// Registry 1 (codes 1 to 9999): check groups only, every value unchecked at start.
struct TConfigBitSet : TTableEntry {
    const TOptionPageTable* PageTable = nullptr;  // null: one page
    std::span<const TCheckGroupDesc> CheckGroups = {};
    const TCheckList* CheckMasks = nullptr;  // always present in the built-in data
};

// The fields of a configuration set after its key and link. Any list may be
// missing; a missing value list means zeros.
struct TConfigSetContent {
    const TOptionPageTable* PageTable = nullptr;
    std::span<const TNumberDesc> Numbers = {};
    std::uint32_t NumberMask = 0;
    std::span<const std::int32_t> NumberDefaults = {};
    std::span<const TCheckGroupDesc> CheckGroups = {};
    const TCheckList* CheckMasks = nullptr;
    const TCheckList* CheckValues = nullptr;
    std::span<const TRadioGroupDesc> RadioGroups = {};
    std::uint32_t RadioMask = 0;
    const TRadioDefaultList* RadioDefaults = nullptr;
};

// Registry 2 (codes 10000 and above): a constant record that registration only links.
struct TConfigSet : TTableEntry, TConfigSetContent {};

void RegisterConfigBitSet(TConfigBitSet& entry, std::uint32_t key, const TOptionPageTable* pageTable,
                          std::span<const TCheckGroupDesc> checkGroups, const TCheckList* checkMasks);
void RegisterConfigSet(TConfigSet& entry);

// Matched on the low 16 bits of the key; null when nothing matches or the
// registry does not exist.
TConfigBitSet* FindConfigBitSet(std::uint16_t code);
TConfigSet* FindConfigSet(std::uint16_t code);

inline constexpr const char* MappedConfigurationNotFoundText = "The mapped set of configulation not found !";

// What a device load takes over from the configuration lookup: the
// descriptors (owned by the operation group) and the values (owned by the
// kernel). Both null when the device has no configuration.
struct TMappedConfiguration {
    std::unique_ptr<TOptionDescriptors> Descriptors;
    std::unique_ptr<TOptionBlock> Block;
};

// Searches the registry that SystemSettings.UsesConfigBitSet chooses for
// SystemSettings.ConfigurationCode and fills a new block from the entry found;
// sets HasConfiguration and the current bit set or set. A missing entry shows
// the error box and yields no configuration.
TMappedConfiguration LoadMappedConfiguration();

// The selection a device load makes from its configuration code: 0 means no
// configuration and changes nothing; otherwise the code and the registry
// choice go into SystemSettings and LoadMappedConfiguration runs.
TMappedConfiguration SelectConfiguration(std::uint16_t code);

// Links the built-in bit sets and sets into their registries, in the order
// they are defined.
void RegisterConfigurationTables();
