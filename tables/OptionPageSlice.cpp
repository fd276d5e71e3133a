/*
 * Cuts one page out of a whole option block, packs its items into slots from 0 upward, and later
 * puts the edited values back. MakeOptionPageSlice takes start and count per kind from
 * OptionPageItems and finds the real slot of each item by counting through the masks. The slot
 * lists it records are what WriteBackOptionPageSlice follows. NameUnnamedSectors is an optional
 * step between the two and needs the same block, because it reads the masks at those recorded
 * slots.
 */
#include "tables/OptionPageSlice.h"

#include <bit>
#include <string>

namespace {

// The k-th set bit of the mask; -1 when the mask has fewer.
int NthSetBit(std::uint32_t mask, int k) {
    if (k < 0) return -1;
    for (int bit = 0; bit < static_cast<int>(OptionSlotCount); ++bit) {
        if (((mask >> bit) & 1u) == 0) continue;
        // The test uses k before it is lowered, so k = 0 accepts the first set bit. For mask 0x0B
        // and k = 2, bits 0 and 1 use up the count, bit 2 is clear, and bit 3 is returned.
        if (k-- == 0) return bit;
    }
    return -1;
}

}  // namespace

TOptionDescriptors OptionPageSlice::Descriptors() const {
    return TOptionDescriptors{CheckGroups, RadioGroups, Numbers};
}

int NthNumberSlot(const TOptionBlock& block, int k) {
    return NthSetBit(block.NumberMask, k);
}

int NthRadioSlot(const TOptionBlock& block, int k) {
    return NthSetBit(block.RadioMask, k);
}

int NthCheckSlot(const TOptionBlock& block, int k) {
    if (k < 0) return -1;
    for (int word = 0; word < static_cast<int>(OptionSlotCount); ++word) {
        if (block.CheckMasks[word] == 0) continue;
        if (k-- == 0) return word;
    }
    return -1;
}

OptionPageSlice MakeOptionPageSlice(const TOptionPageTable& table, int page, const TOptionDescriptors& descriptors,
                                    const TOptionBlock& block) {
    OptionPageSlice slice;
    slice.Items = OptionPageItems(table, page, block);
    const TOptionPageItems& items = slice.Items;

    for (int j = 0; j < items.NumberCount; ++j) {
        const int slot = NthNumberSlot(block, items.NumberStart + j);
        const TNumberDesc* desc = slot >= 0 ? descriptors.Number(static_cast<std::size_t>(slot)) : nullptr;
        // The slot and a descriptor are stored even when the item has no description, so that
        // index j means the same item in every list of the page. Only the mask bit and the value
        // are left out. With number mask 0x0B and a page starting at number 1 with two items, the
        // slots are 1 and 3 and the page's mask becomes 0x3.
        slice.NumberSlots.push_back(slot);
        slice.Numbers.push_back(desc != nullptr ? *desc : TNumberDesc{});
        if (desc == nullptr) continue;
        slice.Block.NumberMask |= 1u << j;
        slice.Block.Numbers[j] = block.Numbers[slot];
    }
    for (int j = 0; j < items.CheckCount; ++j) {
        const int slot = NthCheckSlot(block, items.CheckStart + j);
        const TCheckGroupDesc* desc = slot >= 0 ? descriptors.CheckGroup(static_cast<std::size_t>(slot)) : nullptr;
        slice.CheckSlots.push_back(slot);
        slice.CheckGroups.push_back(desc != nullptr ? *desc : TCheckGroupDesc{});
        if (desc == nullptr) continue;
        slice.Block.CheckMasks[j] = block.CheckMasks[slot];
        slice.Block.CheckValues[j] = block.CheckValues[slot];
    }
    for (int j = 0; j < items.RadioCount; ++j) {
        const int slot = NthRadioSlot(block, items.RadioStart + j);
        const TRadioGroupDesc* desc = slot >= 0 ? descriptors.RadioGroup(static_cast<std::size_t>(slot)) : nullptr;
        slice.RadioSlots.push_back(slot);
        slice.RadioGroups.push_back(desc != nullptr ? *desc : TRadioGroupDesc{});
        if (desc == nullptr) continue;
        slice.Block.RadioMask |= 1u << j;
        slice.Block.RadioChoices[j] = block.RadioChoices[slot];
    }
    return slice;
}

void NameUnnamedSectors(OptionPageSlice& slice, const TOptionBlock& block) {
    for (std::size_t j = 0; j < slice.CheckSlots.size(); ++j) {
        const int slot = slice.CheckSlots[j];
        if (slot < 0) continue;
        int sector = 0;
        // Sector numbers run over the whole block, so the bits of all earlier groups are counted
        // first. If word 0 is 0xF and this group is word 1 with mask 0x5, its bits 0 and 2 are
        // sectors 4 and 5.
        for (int w = 0; w < slot; ++w) sector += std::popcount(block.CheckMasks[w]);
        TCheckGroupDesc& group = slice.CheckGroups[j];
        for (unsigned bit = 0; bit < OptionSlotCount; ++bit) {
            if (((block.CheckMasks[slot] >> bit) & 1u) == 0) continue;
            if (*group.ItemName(bit) == '\0') {
                slice.MadeNames.push_back("Sector " + std::to_string(sector));
                // The descriptor keeps a bare pointer into MadeNames. Adding at the end of a deque
                // leaves existing strings in place, while a vector could move them and leave
                // earlier names dangling.
                group.ItemNames[bit] = slice.MadeNames.back().c_str();
            }
            ++sector;
        }
    }
}

// The page's masks decide what is copied. A bit or check mask is set only for an item with a valid
// slot, so testing it first also keeps a slot of -1 from being used as an index.
void WriteBackOptionPageSlice(const OptionPageSlice& slice, TOptionBlock& block) {
    for (std::size_t j = 0; j < slice.NumberSlots.size(); ++j)
        if (((slice.Block.NumberMask >> j) & 1u) != 0) block.Numbers[slice.NumberSlots[j]] = slice.Block.Numbers[j];
    for (std::size_t j = 0; j < slice.CheckSlots.size(); ++j)
        if (slice.Block.CheckMasks[j] != 0) block.CheckValues[slice.CheckSlots[j]] = slice.Block.CheckValues[j];
    for (std::size_t j = 0; j < slice.RadioSlots.size(); ++j)
        if (((slice.Block.RadioMask >> j) & 1u) != 0)
            block.RadioChoices[slice.RadioSlots[j]] = slice.Block.RadioChoices[j];
}
