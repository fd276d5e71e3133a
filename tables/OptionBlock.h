#pragma once
// The one format of a device's option values (configuration and operation
// options), the descriptors that name and bound its items, and the page
// tables that cut a configuration into the pages of the "Configuration" sheet.
//
// A TOptionBlock travels as 456 little-endian bytes (kernel header, project
// files); ReadOptionBlock/WriteOptionBlock are the only way between the two.

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t OptionSlotCount = 32;
inline constexpr std::size_t OptionBlockSize = 456;

// Offsets of the fields in the stored form.
inline constexpr std::size_t OptionRadioMaskOffset = 0;
inline constexpr std::size_t OptionNumberMaskOffset = 4;
inline constexpr std::size_t OptionCheckMasksOffset = 8;
inline constexpr std::size_t OptionCheckValuesOffset = 136;
inline constexpr std::size_t OptionNumbersOffset = 264;
inline constexpr std::size_t OptionRadioChoicesOffset = 392;

// Kinds by which the runtime addresses a value of a block.
inline constexpr int OptionKindCheck = 0;
inline constexpr int OptionKindRadio = 1;
inline constexpr int OptionKindNumber = 2;

struct TOptionBlock {
    std::uint32_t RadioMask = 0;                      // bit i: radio group i exists
    std::uint32_t NumberMask = 0;                     // bit i: number i exists
    std::uint32_t CheckMasks[OptionSlotCount] = {};   // word k: the items of check group k
    std::uint32_t CheckValues[OptionSlotCount] = {};  // word k: the checked items of group k
    std::int32_t Numbers[OptionSlotCount] = {};
    std::uint16_t RadioChoices[OptionSlotCount] = {};

    int NumberCount() const;      // population count of the number mask
    int RadioGroupCount() const;  // population count of the radio mask
    int CheckGroupCount() const;  // non-zero check-mask words

    // The masks decide which items a block has; two blocks of the same
    // device layout have equal masks whatever their values.
    bool MasksEqual(const TOptionBlock& other) const;

    friend bool operator==(const TOptionBlock&, const TOptionBlock&) = default;
};

TOptionBlock ReadOptionBlock(std::span<const std::uint8_t, OptionBlockSize> bytes);
void WriteOptionBlock(const TOptionBlock& block, std::span<std::uint8_t, OptionBlockSize> bytes);

// Value `index` of `kind` (check value, radio choice widened from 16 bits,
// number). The kind and index come from device code: false and nothing read
// or written when the kind is above 2 or the index outside the block.
bool GetOptionValue(const TOptionBlock& block, int kind, unsigned index, std::int32_t* value);
bool SetOptionValue(TOptionBlock& block, int kind, unsigned index, std::int32_t value);

// --- descriptors -------------------------------------------------------------

struct TCheckGroupDesc {
    const char* Caption = "";
    std::uint16_t ItemCount = 0;                  // not always the mask's population count; readers go by the mask
    const char* ItemNames[OptionSlotCount] = {};  // by bit number; null where the set names no item

    const char* ItemName(unsigned bit) const;  // "" for a bit without a name
};

struct TRadioGroupDesc {
    const char* Caption = "";
    std::uint16_t ChoiceCount = 0;  // 1 to 32
    const char* ChoiceNames[OptionSlotCount] = {};

    const char* ChoiceName(unsigned choice) const;  // "" beyond the choices
};

struct TNumberDesc {
    const char* Caption = "";
    std::uint16_t Width = 0;   // kept with the tables; nothing reads it
    std::uint16_t Radix = 16;  // 10 or 16
    std::int32_t Maximum = 0;
    std::int32_t Minimum = 0;
    std::uint32_t ReadOnly = 0;  // non-zero: shown, not editable
};

// How to name and show the items of a block. Each list may be empty. A block
// from a data file may select items the lists do not describe; the lookups
// return null for them, so a reader can skip them instead of running off the list.
struct TOptionDescriptors {
    std::span<const TCheckGroupDesc> CheckGroups = {};
    std::span<const TRadioGroupDesc> RadioGroups = {};
    std::span<const TNumberDesc> Numbers = {};

    const TCheckGroupDesc* CheckGroup(std::size_t word) const;
    const TRadioGroupDesc* RadioGroup(std::size_t index) const;
    const TNumberDesc* Number(std::size_t index) const;
};

// --- page tables ---------------------------------------------------------------

inline constexpr int MaxOptionPages = 10;  // the sheet has ten page templates

// Page k shows the items with sequence index in [Bounds[k], Bounds[k+1]);
// items are numbered numbers first, then check groups, then radio groups.
struct TOptionPageTable {
    std::uint16_t Count = 0;
    std::uint16_t Bounds[MaxOptionPages + 1] = {};
};

// The items of one page, as start and count per kind.
struct TOptionPageItems {
    int NumberStart = 0;
    int NumberCount = 0;
    int CheckStart = 0;
    int CheckCount = 0;
    int RadioStart = 0;
    int RadioCount = 0;

    friend bool operator==(const TOptionPageItems&, const TOptionPageItems&) = default;
};

// Pages the sheet can show of a table: its count, at most ten.
int OptionPageCount(const TOptionPageTable& table);

// The items of page `page` of `block`. Bounds that lie beyond the block's
// items are clipped to them (some built-in tables end one beyond their last
// item), so no count reaches past the block's numbers, groups or choices.
TOptionPageItems OptionPageItems(const TOptionPageTable& table, int page, const TOptionBlock& block);
