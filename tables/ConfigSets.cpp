/*
 * Turns a device's configuration code into option descriptors and a fresh block of start values,
 * taken from constant tables. RegisterConfigurationTables has to run first, since it links the
 * entries into the two registries that the lookups search. SelectConfiguration writes the code and
 * the registry choice into SystemSettings; LoadMappedConfiguration reads them back from there,
 * finds the entry and copies its masks and defaults into a new block. The descriptors refer to the
 * static arrays while the block holds copies, so a changed option value does not reach the tables.
 */
#include "tables/ConfigSets.h"

#include <algorithm>
#include <bit>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"

// Only the sets listed here are built in. Where a set's item or choice names,
// a check mask or a range are not known, the descriptor carries an unnamed
// item (empty caption) so the set keeps its shape: its group count, the
// position of its groups on the pages and its defaults.

namespace {

// --- bit sets ------------------------------------------------------------------

constexpr TCheckGroupDesc BitSet1Groups[] = {
    {"Prot Options",
     7,
     {"000000H-> 003FFFH", "004000H-> 005FFFH", "006000H-> 007FFFH", "008000H-> 00FFFFH", "010000H-> 01FFFFH",
      "020000H-> 02FFFFH", "030000H-> 03FFFFH"}},
};
// One bit per item that exists: seven ranges give bits 0 to 6, which is 0x7F.
constexpr TCheckList BitSet1Masks{0x7F};

constexpr TCheckGroupDesc BitSet88Groups[] = {
    {"Prot Options P0", 8, {}},
    {"", 8, {}},
    {"", 8, {}},
    {"", 8, {}},
    {"Prot Options P2", 8, {}},
    {"", 8, {}},
    {"", 8, {}},
    {"Prot Options P3", 5, {}},
    {"", 8, {}},
};
// One word per group in the same order, with as many low bits as the group has items; group 7 has
// five, hence 0x1F among the 0xFF words.
constexpr TCheckList BitSet88Masks{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0xFF};
// Each page runs from its own entry up to, but not including, the next one: groups 0 to 3, 4 to 6,
// and 7 to 8. The final 9 only marks the end, so it has to follow the number of groups.
constexpr TOptionPageTable BitSet88Pages{3, {0, 4, 7, 9}};

constexpr TCheckGroupDesc BitSet111Groups[] = {
    {"Prot Options", 2, {"SecSi Sector Pt", "SecSi Factory Pt"}},
};
constexpr TCheckList BitSet111Masks{0x3};

// Two-chip parts: the fourth group holds the second chip's SecSi item on bit 2
// only and lies beyond the last page, so it is never shown and stays 0.
constexpr TCheckGroupDesc BitSet124Groups[] = {
    {"", 1, {}},
    {"", 1, {}},
    {"", 1, {}},
    {"", 1, {nullptr, nullptr, "SecSi Sector Pt(Chip 1)"}},
};
constexpr TCheckList BitSet124Masks{0x1, 0x1, 0x1, 0x4};
constexpr TOptionPageTable BitSet124Pages{2, {0, 2, 3}};

// Filled by RegisterConfigurationTables, one element per bit set code. The registry links these
// elements by address, so they need static storage, and a further bit set needs a larger array.
TConfigBitSet BitSetEntries[5];

// --- configuration sets ----------------------------------------------------------

constexpr TRadioGroupDesc Set10001Radios[] = {
    {"Sofeware Protection", 2, {"Enable", "Disable"}},
};
// No radio defaults are given, so the choice starts at 0, which is "Enable".
TConfigSet Set10001{{10001, nullptr}, {.RadioGroups = Set10001Radios, .RadioMask = 0x1}};

constexpr TNumberDesc Set10009Numbers[] = {
    {"Register[85H]", 5, 16, 0xFFFF, 0, 0},
    {"Register[86H]", 5, 16, 0xFFFF, 0, 0},
    {"Register[87H]", 5, 16, 0xFFFF, 0, 0},
    {"Register[88H]", 5, 16, 0xFFFF, 0, 0},
};
// Each register starts at its maximum, with all 16 bits set.
constexpr std::int32_t Set10009Defaults[] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
constexpr TCheckGroupDesc Set10009Checks[] = {
    {"Option", 1, {"Lock Registers"}},
};
constexpr TCheckList Set10009Masks{0x1};
TConfigSet Set10009{{10009, nullptr},
                    {.Numbers = Set10009Numbers,
                     .NumberMask = 0xF,
                     .NumberDefaults = Set10009Defaults,
                     .CheckGroups = Set10009Checks,
                     .CheckMasks = &Set10009Masks}};

// The calibration values are read from the part and only shown; a byte each.
constexpr TNumberDesc Set10081Numbers[] = {
    {"Cali. Address", 2, 16, 0x3, 0, 0},      {"Cali. Location", 5, 16, 0x3FFF, 0, 0},
    {"Cali. value->1MHz", 3, 16, 0xFF, 0, 1}, {"Cali. value->2MHz", 3, 16, 0xFF, 0, 1},
    {"Cali. value->4MHz", 3, 16, 0xFF, 0, 1}, {"Cali. value->8MHz", 3, 16, 0xFF, 0, 1},
};
// In the order of the numbers above: the location starts at its maximum 0x3FFF, the others at 0.
constexpr std::int32_t Set10081Defaults[] = {0, 0x3FFF, 0, 0, 0, 0};
constexpr TCheckGroupDesc Set10081Checks[] = {
    {"Fuse Bits", 16, {}},
};
constexpr TCheckList Set10081Masks{0xFFFF};
constexpr TRadioGroupDesc Set10081Radios[] = {
    {"Calibration Byte", 1, {}},
    {"Lock Bits", 1, {}},
    {"Boot Lock Bit0", 1, {}},
    {"Boot Lock Bit1", 1, {}},
};
// Neither check values nor radio defaults are listed, so all sixteen check items start unchecked
// and the four radio groups start at choice 0.
TConfigSet Set10081{{10081, nullptr},
                    {.Numbers = Set10081Numbers,
                     .NumberMask = 0x3F,
                     .NumberDefaults = Set10081Defaults,
                     .CheckGroups = Set10081Checks,
                     .CheckMasks = &Set10081Masks,
                     .RadioGroups = Set10081Radios,
                     .RadioMask = 0xF}};

constexpr TCheckGroupDesc Set10272Checks[] = {
    {"Config Options", 4, {}},
};
constexpr TCheckList Set10272Masks{0xF};
// The mask says which items exist; this list says that all four of them start checked.
constexpr TCheckList Set10272Values{0xF};
constexpr TRadioGroupDesc Set10272Radios[] = {
    {"", 2, {}}, {"", 2, {}}, {"", 3, {}}, {"", 3, {}}, {"", 3, {}}, {"", 2, {}},
};
// Each default is the last choice of its group: 1 for the groups of two, 2 for the groups of
// three.
constexpr TRadioDefaultList Set10272Defaults{1, 1, 2, 2, 2, 1};
TConfigSet Set10272{{10272, nullptr},
                    {.CheckGroups = Set10272Checks,
                     .CheckMasks = &Set10272Masks,
                     .CheckValues = &Set10272Values,
                     .RadioGroups = Set10272Radios,
                     .RadioMask = 0x3F,
                     .RadioDefaults = &Set10272Defaults}};

// Its page table ends one beyond the third group; readers clip it.
constexpr TCheckGroupDesc Set10381Checks[] = {
    {"", 1, {}},
    {"", 1, {}},
    {"", 1, {}},
};
constexpr TCheckList Set10381Masks{0x1, 0x1, 0x1};
constexpr TOptionPageTable Set10381Pages{2, {0, 2, 4}};
TConfigSet Set10381{{10381, nullptr},
                    {.PageTable = &Set10381Pages, .CheckGroups = Set10381Checks, .CheckMasks = &Set10381Masks}};

constexpr TNumberDesc Set20003Numbers[] = {
    {"Hi.Endurance Block", 2, 16, 0xF, 0, 0},
    {"Secu. Start Block", 2, 16, 0xF, 0, 0},
    {"Secu. No.of Block", 3, 16, 0x10, 0, 0},
};
// The start block begins at 0xF with a count of 0. The count may reach 0x10 because blocks 0 to
// 0xF are sixteen.
constexpr std::int32_t Set20003Defaults[] = {0, 0xF, 0};
TConfigSet Set20003{{20003, nullptr},
                    {.Numbers = Set20003Numbers, .NumberMask = 0x7, .NumberDefaults = Set20003Defaults}};

// --- loading --------------------------------------------------------------------

// Copies the first `count` words of a list; a count outside 0..32 is cut to
// the room a block has.
template <typename T, std::size_t N>
void CopyList(const T* source, std::int16_t count, T (&dest)[N]) {
    // The clamp works on int, so a negative count becomes 0 and copies nothing. Slots past the
    // count keep what the block started with.
    const int n = std::clamp<int>(count, 0, static_cast<int>(N));
    std::copy(source, source + n, dest);
}

// Leaves the code and the entry pointers in SystemSettings as they were, so HasConfiguration has
// to be tested before an entry pointer is used.
void ReportNotFound() {
    SystemSettings.HasConfiguration = 0;
    ShowErrorBox("%s", MappedConfigurationNotFoundText);
}

void FillFromBitSet(const TConfigBitSet& set, TOptionBlock& block) {
    if (set.CheckMasks != nullptr) CopyList(set.CheckMasks->Words, set.CheckMasks->Count, block.CheckMasks);
}

void FillFromSet(const TConfigSet& set, TOptionBlock& block) {
    if (set.CheckMasks != nullptr) CopyList(set.CheckMasks->Words, set.CheckMasks->Count, block.CheckMasks);
    if (set.CheckValues != nullptr) CopyList(set.CheckValues->Words, set.CheckValues->Count, block.CheckValues);
    block.RadioMask = set.RadioMask;
    if (set.RadioDefaults != nullptr) {
        CopyList(set.RadioDefaults->Choices, set.RadioDefaults->Count, block.RadioChoices);
    }
    block.NumberMask = set.NumberMask;
    // The number of mask bits, not their positions, decides how many defaults are taken, limited
    // by the list and by the block's slots. Mask 0x3F of set 10081 takes six defaults into slots 0
    // to 5; a set without defaults takes none. The number masks here run without gaps from bit 0,
    // so slot and bit agree.
    const std::size_t n = std::min<std::size_t>(std::popcount(set.NumberMask), set.NumberDefaults.size());
    std::copy_n(set.NumberDefaults.begin(), std::min(n, OptionSlotCount), block.Numbers);
}

}  // namespace

// The entry's fields are overwritten on every registration before it is linked. The page table,
// groups and masks are referenced, not copied, so they must live as long as the entry is in use.
void RegisterConfigBitSet(TConfigBitSet& entry, std::uint32_t key, const TOptionPageTable* pageTable,
                          std::span<const TCheckGroupDesc> checkGroups, const TCheckList* checkMasks) {
    entry.Key = key;
    entry.PageTable = pageTable;
    entry.CheckGroups = checkGroups;
    entry.CheckMasks = checkMasks;
    TTableRegistry::Append(ConfigBitSetRegistry, ConfigBitSetRegistryCreated, &entry);
}

// Unlike a bit set, the entry already carries its key and content from its definition.
void RegisterConfigSet(TConfigSet& entry) {
    TTableRegistry::Append(ConfigSetRegistry, ConfigSetRegistryCreated, &entry);
}

TConfigBitSet* FindConfigBitSet(std::uint16_t code) {
    // The downcast is unchecked; it relies on this registry holding nothing but TConfigBitSet
    // entries. A null result stays null.
    return static_cast<TConfigBitSet*>(TTableRegistry::FindLow16(ConfigBitSetRegistry, code));
}

TConfigSet* FindConfigSet(std::uint16_t code) {
    return static_cast<TConfigSet*>(TTableRegistry::FindLow16(ConfigSetRegistry, code));
}

// The lookup comes before any allocation, so a failed one returns two null pointers and a
// successful one fills both.
TMappedConfiguration LoadMappedConfiguration() {
    TMappedConfiguration result;
    const std::uint16_t code = SystemSettings.ConfigurationCode;
    if (SystemSettings.UsesConfigBitSet != 0) {
        const TConfigBitSet* set = FindConfigBitSet(code);
        if (set == nullptr) {
            ReportNotFound();
            return result;
        }
        SystemSettings.HasConfiguration = 1;
        // A bit set has no radio groups or numbers, so those two lists are empty. The page table
        // is not among the descriptors; it is reached through the entry stored in SystemSettings
        // below.
        result.Descriptors = std::make_unique<TOptionDescriptors>(TOptionDescriptors{set->CheckGroups, {}, {}});
        result.Block = std::make_unique<TOptionBlock>();
        SystemSettings.ConfigBitSetEntry = set;
        FillFromBitSet(*set, *result.Block);
    } else {
        const TConfigSet* set = FindConfigSet(code);
        if (set == nullptr) {
            ReportNotFound();
            return result;
        }
        SystemSettings.HasConfiguration = 1;
        result.Descriptors =
            std::make_unique<TOptionDescriptors>(TOptionDescriptors{set->CheckGroups, set->RadioGroups, set->Numbers});
        result.Block = std::make_unique<TOptionBlock>();
        SystemSettings.ConfigSetEntry = set;
        FillFromSet(*set, *result.Block);
    }
    return result;
}

TMappedConfiguration SelectConfiguration(std::uint16_t code) {
    if (code == 0) return {};
    SystemSettings.ConfigurationCode = code;
    // Code 9999 still goes to the bit sets, 10000 to the configuration sets. Both fields must be
    // written before the load, which takes no arguments and reads them.
    SystemSettings.UsesConfigBitSet = code <= 9999 ? 1 : 0;
    return LoadMappedConfiguration();
}

// Meant to run once per lifetime of the registries, because it appends without looking for entries
// already linked; RegisterBuiltInTables guards this with its flag.
void RegisterConfigurationTables() {
    // Definition order, not key order.
    RegisterConfigBitSet(BitSetEntries[0], 111, nullptr, BitSet111Groups, &BitSet111Masks);
    RegisterConfigBitSet(BitSetEntries[1], 1, nullptr, BitSet1Groups, &BitSet1Masks);
    RegisterConfigBitSet(BitSetEntries[2], 88, &BitSet88Pages, BitSet88Groups, &BitSet88Masks);
    RegisterConfigBitSet(BitSetEntries[3], 124, &BitSet124Pages, BitSet124Groups, &BitSet124Masks);
    // Codes 124 and 125 share all their tables but need an entry each, because an entry holds a
    // single key and link.
    RegisterConfigBitSet(BitSetEntries[4], 125, &BitSet124Pages, BitSet124Groups, &BitSet124Masks);

    RegisterConfigSet(Set10001);
    RegisterConfigSet(Set10009);
    RegisterConfigSet(Set10081);
    RegisterConfigSet(Set10272);
    RegisterConfigSet(Set10381);
    RegisterConfigSet(Set20003);
}
