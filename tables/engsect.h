#pragma once
// Sector layouts (unequal sectors of a device's array or configuration area,
// reached by a layout key) and segment lists (the address segments of the
// address-table devices, reached by a segment index).

#include <cstdint>
#include <span>
#include <vector>

#include "tables/TableRegistry.h"

struct TSectorRun {
    std::int32_t Count;  // sectors of this size; 0 or negative adds nothing
    std::int32_t Size;   // bytes
};

// N sectors described by runs whose counts add up to N.
struct TSectorLayout {
    std::int32_t SectorCount;
    std::span<const TSectorRun> Runs;
};

struct TSectorLayoutEntry : TTableEntry {
    const TSectorLayout* Layout = nullptr;
};

// A sector field at or above this (compared as a signed number) is a layout
// key; a smaller one is a uniform sector size.
inline constexpr std::int32_t FirstSectorLayoutKey = 0x60000000;

void RegisterSectorLayout(TSectorLayoutEntry& entry, std::uint32_t key, const TSectorLayout* layout);

// The layout registered under the full 32-bit key, or null.
const TSectorLayout* FindSectorLayout(std::uint32_t key);

// {N, 0, e1, ..., eN, 0}: ei is the sum of the sizes of sectors 1 to i, so
// from the second value on the N + 1 sector boundaries in bytes, closed by 0.
// Runs that describe fewer sectors than N give a shorter list whose first
// value counts the sectors actually described; more are cut at N.
std::vector<std::int32_t> ExpandSectorLayout(const TSectorLayout& layout);

// A device record's sector field as an operation group takes it: a plain
// sector size gives no layout (empty); a layout key gives its expanded layout,
// or, when no layout has that key, the error box
// "Sector item %xh not found ! Check engsect & h" and no layout.
std::vector<std::int32_t> LoadSectorLayout(std::uint32_t field);

// --- segment lists -------------------------------------------------------------

inline constexpr int SegmentIndexCount = 224;

// The lists of one segment index, each {count, value 1, ..., value count}.
// BufferAddresses is null when the segments lie back to back in the buffer,
// Granules null when the index has no program-range granules.
struct TSegmentLists {
    const std::int32_t* Starts = nullptr;
    const std::int32_t* Lengths = nullptr;
    const std::int32_t* BufferAddresses = nullptr;
    const std::int32_t* Granules = nullptr;
};

// The segment index comes from a device record: an index outside the tables,
// an entry without segments or with lists of unequal counts is refused as
// missing (false).
bool GetSegmentLists(std::uint32_t index, TSegmentLists* lists);

void RegisterSectorLayouts();
