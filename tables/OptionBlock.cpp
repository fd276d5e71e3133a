/*
 * Turns a TOptionBlock into its stored byte form and back, reads and sets single values by kind
 * and index, and works out which items a page of the sheet holds. The masks say which items exist.
 * The three count methods reduce them to totals, and OptionPageItems lays these end to end as one
 * sequence to cut into pages. Value access checks the slot index but not the masks, so a caller
 * that cares whether an item exists must test its mask. The descriptor lookups answer with null or
 * an empty string outside their lists.
 */
#include "tables/OptionBlock.h"

#include <algorithm>
#include <bit>

#include "platform/ByteOrder.h"

namespace {

// Field offsets are constants of the layout, all below OptionBlockSize - 4.
std::uint16_t GetU16(std::span<const std::uint8_t, OptionBlockSize> b, std::size_t at) {
    return platform::GetLe16(&b[at]);
}

std::uint32_t GetU32(std::span<const std::uint8_t, OptionBlockSize> b, std::size_t at) {
    return platform::GetLe32(&b[at]);
}

void PutU16(std::span<std::uint8_t, OptionBlockSize> b, std::size_t at, std::uint16_t v) {
    platform::PutLe16(&b[at], v);
}

void PutU32(std::span<std::uint8_t, OptionBlockSize> b, std::size_t at, std::uint32_t v) {
    platform::PutLe32(&b[at], v);
}

}  // namespace

int TOptionBlock::NumberCount() const {
    return std::popcount(NumberMask);
}

int TOptionBlock::RadioGroupCount() const {
    return std::popcount(RadioMask);
}

// Counts words, not bits: masks 0xF in word 0 and 0x1 in word 3 make two groups, however many
// items they hold.
int TOptionBlock::CheckGroupCount() const {
    return static_cast<int>(
        std::count_if(std::begin(CheckMasks), std::end(CheckMasks), [](std::uint32_t m) { return m != 0; }));
}

bool TOptionBlock::MasksEqual(const TOptionBlock& other) const {
    return RadioMask == other.RadioMask && NumberMask == other.NumberMask &&
           std::equal(std::begin(CheckMasks), std::end(CheckMasks), std::begin(other.CheckMasks));
}

// Each array of 32-bit values takes 4 * 32 = 128 bytes, so check masks run from 8 to 135 and check
// values start at 136. The last radio choice lies at 392 + 2 * 31 = 454, and its two bytes end the
// 456-byte form. WriteOptionBlock must use the same offsets and widths, or a stored block will not
// read back equal.
TOptionBlock ReadOptionBlock(std::span<const std::uint8_t, OptionBlockSize> bytes) {
    TOptionBlock block;
    block.RadioMask = GetU32(bytes, OptionRadioMaskOffset);
    block.NumberMask = GetU32(bytes, OptionNumberMaskOffset);
    for (std::size_t i = 0; i < OptionSlotCount; ++i) {
        block.CheckMasks[i] = GetU32(bytes, OptionCheckMasksOffset + 4 * i);
        block.CheckValues[i] = GetU32(bytes, OptionCheckValuesOffset + 4 * i);
        // Numbers are signed but stored as their 32-bit pattern: 0xFFFFFFFF reads as -1, and the
        // opposite cast in WriteOptionBlock restores the same bytes.
        block.Numbers[i] = static_cast<std::int32_t>(GetU32(bytes, OptionNumbersOffset + 4 * i));
        block.RadioChoices[i] = GetU16(bytes, OptionRadioChoicesOffset + 2 * i);
    }
    return block;
}

void WriteOptionBlock(const TOptionBlock& block, std::span<std::uint8_t, OptionBlockSize> bytes) {
    PutU32(bytes, OptionRadioMaskOffset, block.RadioMask);
    PutU32(bytes, OptionNumberMaskOffset, block.NumberMask);
    for (std::size_t i = 0; i < OptionSlotCount; ++i) {
        PutU32(bytes, OptionCheckMasksOffset + 4 * i, block.CheckMasks[i]);
        PutU32(bytes, OptionCheckValuesOffset + 4 * i, block.CheckValues[i]);
        PutU32(bytes, OptionNumbersOffset + 4 * i, static_cast<std::uint32_t>(block.Numbers[i]));
        PutU16(bytes, OptionRadioChoicesOffset + 2 * i, block.RadioChoices[i]);
    }
}

bool GetOptionValue(const TOptionBlock& block, int kind, unsigned index, std::int32_t* value) {
    if (index >= OptionSlotCount || value == nullptr) return false;
    switch (kind) {
        case OptionKindCheck:
            *value = static_cast<std::int32_t>(block.CheckValues[index]);
            return true;
        case OptionKindRadio:
            *value = block.RadioChoices[index];
            return true;
        case OptionKindNumber:
            *value = block.Numbers[index];
            return true;
        default:
            return false;
    }
}

// A radio choice keeps only the low 16 bits of the value: 0x10001 is stored as 1, and -1 is read
// back by GetOptionValue as 65535. Check values and numbers keep all 32 bits.
bool SetOptionValue(TOptionBlock& block, int kind, unsigned index, std::int32_t value) {
    if (index >= OptionSlotCount) return false;
    switch (kind) {
        case OptionKindCheck:
            block.CheckValues[index] = static_cast<std::uint32_t>(value);
            return true;
        case OptionKindRadio:
            block.RadioChoices[index] = static_cast<std::uint16_t>(value);
            return true;
        case OptionKindNumber:
            block.Numbers[index] = value;
            return true;
        default:
            return false;
    }
}

const char* TCheckGroupDesc::ItemName(unsigned bit) const {
    if (bit >= OptionSlotCount || ItemNames[bit] == nullptr) return "";
    return ItemNames[bit];
}

const char* TRadioGroupDesc::ChoiceName(unsigned choice) const {
    // The slot limit guards the array and the choice count guards the meaning. Both are needed,
    // because ChoiceCount is a 16-bit field that could hold more than 32.
    if (choice >= OptionSlotCount || choice >= ChoiceCount || ChoiceNames[choice] == nullptr) return "";
    return ChoiceNames[choice];
}

const TCheckGroupDesc* TOptionDescriptors::CheckGroup(std::size_t word) const {
    return word < CheckGroups.size() ? &CheckGroups[word] : nullptr;
}

const TRadioGroupDesc* TOptionDescriptors::RadioGroup(std::size_t index) const {
    return index < RadioGroups.size() ? &RadioGroups[index] : nullptr;
}

const TNumberDesc* TOptionDescriptors::Number(std::size_t index) const {
    return index < Numbers.size() ? &Numbers[index] : nullptr;
}

int OptionPageCount(const TOptionPageTable& table) {
    return std::min<int>(table.Count, MaxOptionPages);
}

TOptionPageItems OptionPageItems(const TOptionPageTable& table, int page, const TOptionBlock& block) {
    TOptionPageItems items;
    // OptionPageCount is at most ten, so after this test page + 1 is at most 10, the last index of
    // Bounds.
    if (page < 0 || page >= OptionPageCount(table)) return items;

    const int a = block.NumberCount();
    const int b = block.CheckGroupCount();
    const int r = block.RadioGroupCount();
    const int total = a + b + r;
    const int c = std::min<int>(table.Bounds[page], total);
    // The end is held at or above the start, so bounds that run backwards give an empty page and
    // not a negative count.
    const int d = std::max(c, std::min<int>(table.Bounds[page + 1], total));

    // The range [c, d) is now cut against three adjacent ranges: numbers [0, a), check groups [a,
    // a + b) and radio groups from a + b. With a = 3, b = 2, r = 4 and bounds 2 and 7, the page
    // gets number 2, check groups 0 and 1, and radio groups 0 and 1. Starts are relative to their
    // own kind and count existing items, so they are not slot numbers in the block.
    if (c < a) {
        items.NumberStart = c;
        items.NumberCount = std::min(d, a) - c;
    }
    if (d > a && c < a + b) {
        items.CheckStart = std::max(c, a) - a;
        items.CheckCount = std::min(d, a + b) - std::max(c, a);
    }
    if (d > a + b) {
        items.RadioStart = std::max(c, a + b) - (a + b);
        items.RadioCount = d - std::max(c, a + b);
    }
    return items;
}
