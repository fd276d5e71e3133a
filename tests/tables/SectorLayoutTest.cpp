/*
 * Checks how sector layouts stored as runs of equal sectors expand into boundaries, and how
 * segment lists are fetched by index. The expanded list holds the sector count, the start of the
 * first sector, the end of each sector in turn and a closing 0, so N sectors give N + 3 values.
 * LoadSectorLayout joins lookup and expansion, and shows a message box if a layout key is not
 * found. The layout lookups need the tables that the fixture registers; the malformed layouts and
 * the segment lists do not.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tables/engsect.h"
#include "tests/tables/TablesFixture.h"

namespace {

using Values = std::vector<std::int32_t>;

using SectorLayoutTest = TablesFixture;

struct ExpandCase {
    std::uint32_t key;
    Values expanded;
};

// The first case reads: 2 sectors, from 0 to 32768 and from 32768 to 36864, then the closing 0.
const ExpandCase ExpandCases[] = {
    {0x600000D9, {2, 0, 32768, 36864, 0}},
    {0x60000001, {5, 0, 16384, 24576, 32768, 131072, 262144, 0}},
    {0x60000002, {5, 0, 131072, 229376, 237568, 245760, 262144, 0}},
};

TEST_F(SectorLayoutTest, ExpandsIntoSectorBoundaries) {
    for (const ExpandCase& c : ExpandCases) {
        const TSectorLayout* layout = FindSectorLayout(c.key);
        ASSERT_NE(layout, nullptr) << std::hex << c.key;
        EXPECT_EQ(ExpandSectorLayout(*layout), c.expanded) << std::hex << c.key;
        EXPECT_EQ(LoadSectorLayout(c.key), c.expanded) << std::hex << c.key;
    }
    EXPECT_TRUE(shell.boxes.empty());
}

TEST_F(SectorLayoutTest, LargestLayoutEndsAt2048By8KPlus256) {
    const Values v = LoadSectorLayout(0x600000AD);
    ASSERT_EQ(v.size(), 2052u);
    EXPECT_EQ(v[0], 2049);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 8192);
    EXPECT_EQ(v[2049], 2048 * 8192);
    EXPECT_EQ(v[2050], 16777472);
    EXPECT_EQ(v[2051], 0);
}

TEST_F(SectorLayoutTest, ElevenRunLayout) {
    const Values v = LoadSectorLayout(0x600000BA);
    ASSERT_EQ(v.size(), 87u);
    EXPECT_EQ(v[0], 84);
    // Entry 2 + k is the end of sector k, counted from 0, so the eighth sector ends in entry 9.
    EXPECT_EQ(v[2 + 7], 65536);      // after the eight 8K sectors
    EXPECT_EQ(v[2 + 8], 262144);     // then one of 192K
    EXPECT_EQ(v[2 + 40], 8388608);   // end of the first half
    EXPECT_EQ(v[2 + 83], 16908288);  // two closing 64K sectors
    EXPECT_EQ(v[86], 0);
}

// These values fall outside the range of layout keys, 0x5FFFFFFF just below it, and give an empty
// list with no message.
TEST_F(SectorLayoutTest, PlainSectorSizeIsNoLayout) {
    for (std::uint32_t field : {0x10000u, 0u, 0x5FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_TRUE(LoadSectorLayout(field).empty()) << std::hex << field;
    }
    EXPECT_TRUE(shell.boxes.empty());
}

TEST_F(SectorLayoutTest, MissingLayoutShowsTheBox) {
    EXPECT_TRUE(LoadSectorLayout(0x60000168).empty());
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "Sector item 60000168h not found ! Check engsect & h");
    EXPECT_EQ(shell.boxes[0].style, BoxOkError);
}

// Every built-in layout describes exactly its sectors.
TEST_F(SectorLayoutTest, BuiltInRunsAddUpToTheSectorCount) {
    ASSERT_NE(SectorLayoutRegistry, nullptr);
    for (const TTableEntry* e = SectorLayoutRegistry->Head; e != nullptr; e = e->Next) {
        const TSectorLayout& layout = *static_cast<const TSectorLayoutEntry*>(e)->Layout;
        // Summed in 64 bits so that a bad table shows as a wrong total and not as an overflow. The
        // byte total must fit 32 bits because the boundaries are 32-bit values.
        std::int64_t sectors = 0;
        std::int64_t bytes = 0;
        for (const TSectorRun& run : layout.Runs) {
            sectors += run.Count;
            bytes += std::int64_t{run.Count} * run.Size;
        }
        EXPECT_EQ(sectors, layout.SectorCount) << std::hex << e->Key;
        EXPECT_LE(bytes, INT32_MAX) << std::hex << e->Key;
        EXPECT_GE(e->Key, 0x60000001u);
        EXPECT_LE(e->Key, 0x60000167u);
    }
}

// Layouts whose runs do not add up: the expansion never writes past N
// sectors, and stops where the runs end.
struct MalformedCase {
    const char* name;
    std::int32_t sectors;
    std::vector<TSectorRun> runs;
    Values expanded;
};

// RunsBeyondN stops after 2 of the 3 sectors in its first run. RunsShortOfN yields 2 sectors, and
// its first value says 2, not the claimed 4. In CountTakenAs16Bits, 0x10001 counts as 1, so the
// sectors end at 4, 12 and 20. With no sectors the result is three zeros, not an empty list.
const MalformedCase MalformedCases[] = {
    {"RunsBeyondN", 2, {{3, 100}, {1, 5}}, {2, 0, 100, 200, 0}},
    {"RunsShortOfN", 4, {{1, 100}, {1, 50}}, {2, 0, 100, 150, 0}},
    {"ZeroAndNegativeCountsAddNothing", 2, {{0, 7}, {-3, 9}, {2, 10}}, {2, 0, 10, 20, 0}},
    {"CountTakenAs16Bits", 3, {{0x10001, 4}, {2, 8}}, {3, 0, 4, 12, 20, 0}},
    {"NoRuns", 3, {}, {0, 0, 0}},
    {"NoSectors", 0, {{1, 100}}, {0, 0, 0}},
    {"NegativeSectorCount", -5, {{1, 100}}, {0, 0, 0}},
};

class MalformedLayoutTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedLayoutTest, Expands) {
    const MalformedCase& c = GetParam();
    const TSectorLayout layout{c.sectors, c.runs};
    EXPECT_EQ(ExpandSectorLayout(layout), c.expanded);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MalformedLayoutTest, ::testing::ValuesIn(MalformedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- segment lists -----------------------------------------------------------------

Values ListOf(const std::int32_t* list) {
    // The first value is the number of entries after it, so 1 + list[0] values are copied, count
    // included. An empty vector can therefore stand for a null list: a real one has at least its
    // count.
    if (list == nullptr) return {};
    return Values(list, list + 1 + list[0]);
}

struct SegmentCase {
    std::uint32_t index;
    Values starts;
    Values lengths;
    Values buffer;  // empty: no buffer-address list
};

// Segments may overlap: in entry 1 the second covers 0x1F0000 to 0x200000, inside the first. Entry
// 151 starts its third segment at 0x10000, but in the buffer at 0x4000, right after the second.
const SegmentCase SegmentCases[] = {
    {1, {2, 0, 0x1F0000}, {2, 0x200000, 0x10000}, {}},
    {2, {2, 0, 0}, {2, 0x200000, 0x10000}, {}},
    {42, {2, 0, 0xFC00}, {2, 0x400, 0x80}, {2, 0, 0xFC00}},
    {151, {3, 0, 0x3000, 0x10000}, {3, 0x1000, 0x1000, 0x800}, {3, 0, 0x3000, 0x4000}},
    {158,
     {8, 0, 0x8000, 0x10000, 0x18000, 0x20000, 0x28000, 0x30000, 0x38000},
     {8, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000},
     {}},
};

TEST(SegmentLists, EntriesHoldTheirSegments) {
    for (const SegmentCase& c : SegmentCases) {
        TSegmentLists lists;
        ASSERT_TRUE(GetSegmentLists(c.index, &lists)) << c.index;
        EXPECT_EQ(ListOf(lists.Starts), c.starts) << c.index;
        EXPECT_EQ(ListOf(lists.Lengths), c.lengths) << c.index;
        EXPECT_EQ(ListOf(lists.BufferAddresses), c.buffer) << c.index;
        EXPECT_EQ(lists.Granules, nullptr) << c.index;
    }
}

// Indexes come from device records: outside the tables or without segments
// they are refused, never used to reach memory.
TEST(SegmentLists, IndexesWithoutSegmentsAreRefused) {
    for (std::uint32_t index : {0u, 3u, 104u, 114u, 223u, 224u, 0xFFFFu, 0xFFFFFFFFu}) {
        TSegmentLists lists;
        lists.Starts = reinterpret_cast<const std::int32_t*>(&lists);  // must stay untouched
        EXPECT_FALSE(GetSegmentLists(index, &lists)) << index;
        EXPECT_EQ(lists.Starts, reinterpret_cast<const std::int32_t*>(&lists)) << index;
    }
    // Index 1 is valid, as the cases above show, so the null output is the reason for this
    // refusal.
    EXPECT_FALSE(GetSegmentLists(1, nullptr));
}

}  // namespace
