#pragma once
// One page of the "Configuration" sheet cut out of a device's configuration:
// the page's own descriptors and its own block, and where each of its items
// lives in the whole block, so that the page's values can be written back.
//
// Items of a block are not packed: number i exists where bit i of the number
// mask is set, a check group where its mask word is non-zero, a radio group
// where bit i of the radio mask is set. Item k of a kind on the sheet is the
// k-th existing one, so a page always shows real items even when the masks
// have holes.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tables/OptionBlock.h"

struct OptionPageSlice {
    TOptionPageItems Items;
    // The slot in the whole block of each item of the page, by kind.
    std::vector<int> NumberSlots;
    std::vector<int> CheckSlots;
    std::vector<int> RadioSlots;
    // The page's copies of the descriptors; item j of a kind is slot j of the page.
    std::vector<TNumberDesc> Numbers;
    std::vector<TCheckGroupDesc> CheckGroups;
    std::vector<TRadioGroupDesc> RadioGroups;
    // The page's block: item j of a kind in slot j. An item the descriptors do
    // not describe is left out of the page's masks, so the page shows nothing
    // for it and its value in the whole block stays as it was.
    TOptionBlock Block;
    // Item names the page makes up itself (NameUnnamedSectors).
    std::deque<std::string> MadeNames;

    // Descriptors over the copies above; valid while the slice lives unmoved.
    TOptionDescriptors Descriptors() const;
};

// The slot of the k-th existing item of each kind; -1 when there is none.
int NthNumberSlot(const TOptionBlock& block, int k);
int NthCheckSlot(const TOptionBlock& block, int k);
int NthRadioSlot(const TOptionBlock& block, int k);

// Page `page` of the table over the block and its descriptors. A page the
// table does not have is empty.
OptionPageSlice MakeOptionPageSlice(const TOptionPageTable& table, int page, const TOptionDescriptors& descriptors,
                                    const TOptionBlock& block);

// A bit set's check items are the sectors the device protects, one each,
// taken group by group and from bit 0 upward over the whole block; an item
// the set gives no name is named on the page by its sector, "Sector N".
void NameUnnamedSectors(OptionPageSlice& slice, const TOptionBlock& block);

// Writes the page's values back to their slots in the whole block: numbers,
// check values and radio choices of the items the page showed. Masks are
// never written.
void WriteBackOptionPageSlice(const OptionPageSlice& slice, TOptionBlock& block);
