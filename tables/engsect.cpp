/*
 * Provides the built-in sector layouts and the segment lists of a device. Layouts are stored as
 * runs of equal sectors and registered under 32-bit keys; LoadSectorLayout looks one up and
 * expands it into a table of sector boundaries. Segment lists need no registration: they sit in
 * constant tables indexed by number, and GetSegmentLists hands out pointers to them after checking
 * that their counts agree. RegisterSectorLayouts must run before a layout can be found.
 */
#include "tables/engsect.h"

#include <array>
#include <initializer_list>

#include "foundation/CoreServices.h"

namespace {

// Only the layouts listed here are built in.
constexpr TSectorRun Layout01Runs[] = {{1, 16384}, {2, 8192}, {1, 98304}, {1, 131072}};  // bottom boot block
constexpr TSectorRun Layout02Runs[] = {{1, 131072}, {1, 98304}, {2, 8192}, {1, 16384}};  // top boot block
constexpr TSectorRun LayoutADRuns[] = {{2048, 8192}, {1, 256}};
constexpr TSectorRun LayoutBARuns[] = {{8, 8192},   {1, 196608},  {30, 262144}, {1, 196608}, {1, 65536}, {8, 8192},
                                       {1, 196608}, {30, 262144}, {1, 196608},  {1, 65536},  {2, 65536}};
constexpr TSectorRun LayoutD9Runs[] = {{1, 32768}, {1, 4096}};

// The first value is the total number of sectors and should equal the sum of the run counts: here
// 1 + 2 + 1 + 1 = 5. Expansion stops at whichever runs out first, the total or the runs.
constexpr TSectorLayout Layout01{5, Layout01Runs};
constexpr TSectorLayout Layout02{5, Layout02Runs};
constexpr TSectorLayout LayoutAD{2049, LayoutADRuns};
constexpr TSectorLayout LayoutBA{84, LayoutBARuns};
constexpr TSectorLayout LayoutD9{2, LayoutD9Runs};

TSectorLayoutEntry LayoutEntries[5];

// Segment lists: {count, values}. Many indexes share one list.
constexpr std::int32_t Starts1[] = {2, 0, 0x1F0000};
constexpr std::int32_t Starts2[] = {2, 0, 0};
constexpr std::int32_t Lengths1[] = {2, 0x200000, 0x10000};
constexpr std::int32_t Starts42[] = {2, 0, 0xFC00};
constexpr std::int32_t Lengths42[] = {2, 0x400, 0x80};
constexpr std::int32_t Starts151[] = {3, 0, 0x3000, 0x10000};
constexpr std::int32_t Lengths151[] = {3, 0x1000, 0x1000, 0x800};
constexpr std::int32_t Buffer151[] = {3, 0, 0x3000, 0x4000};
constexpr std::int32_t Starts158[] = {8, 0, 0x8000, 0x10000, 0x18000, 0x20000, 0x28000, 0x30000, 0x38000};
constexpr std::int32_t Lengths158[] = {8, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000};
constexpr std::int32_t Granules104[] = {2, 0x80, 0x18};
constexpr std::int32_t Granules114[] = {2, 0x80, 0x80};

using SegmentTable = std::array<const std::int32_t*, SegmentIndexCount>;

// A table with the listed indexes set, every other index empty.
struct SegmentSlot {
    std::size_t index;
    const std::int32_t* list;
};
// Runs at compile time for the tables below, so an index beyond the array stops the build. Indexes
// that are not listed stay null, which GetSegmentLists reads as no list.
constexpr SegmentTable MakeSegmentTable(std::initializer_list<SegmentSlot> slots) {
    SegmentTable t{};
    for (const SegmentSlot& slot : slots) t[slot.index] = slot.list;
    return t;
}

constexpr SegmentTable SegmentStarts =
    MakeSegmentTable({{1, Starts1}, {2, Starts2}, {42, Starts42}, {151, Starts151}, {158, Starts158}});
constexpr SegmentTable SegmentLengths =
    MakeSegmentTable({{1, Lengths1}, {2, Lengths1}, {42, Lengths42}, {151, Lengths151}, {158, Lengths158}});
constexpr SegmentTable SegmentBufferAddresses = MakeSegmentTable({{42, Starts42}, {151, Buffer151}});
constexpr SegmentTable GranuleList = MakeSegmentTable({{104, Granules104}, {114, Granules114}});

}  // namespace

void RegisterSectorLayout(TSectorLayoutEntry& entry, std::uint32_t key, const TSectorLayout* layout) {
    entry.Key = key;
    entry.Layout = layout;
    TTableRegistry::Append(SectorLayoutRegistry, SectorLayoutRegistryCreated, &entry);
}

const TSectorLayout* FindSectorLayout(std::uint32_t key) {
    // The cast is valid only while every entry in this registry is a TSectorLayoutEntry, so add to
    // it through RegisterSectorLayout alone.
    const auto* entry = static_cast<const TSectorLayoutEntry*>(TTableRegistry::FindFull(SectorLayoutRegistry, key));
    return entry != nullptr ? entry->Layout : nullptr;
}

// Element 0 holds the sector count, the boundaries follow from element 1, and a zero closes the
// table. Layout01 becomes 5, 0, 16384, 24576, 32768, 131072, 262144, 0. Sector i, counted from 0,
// therefore starts at element i + 1 and ends at element i + 2.
std::vector<std::int32_t> ExpandSectorLayout(const TSectorLayout& layout) {
    std::vector<std::int32_t> out;
    out.push_back(0);
    out.push_back(0);
    // The sector counts are 16-bit values.
    std::int16_t remaining = static_cast<std::int16_t>(layout.SectorCount);
    std::int64_t sum = 0;  // no built-in layout passes 32 bits; the sum itself must not overflow
    for (const TSectorRun& run : layout.Runs) {
        if (remaining <= 0) break;
        for (std::int16_t n = static_cast<std::int16_t>(run.Count); n > 0 && remaining > 0; --n, --remaining) {
            sum += run.Size;
            out.push_back(static_cast<std::int32_t>(sum));
        }
    }
    // Taken from what was really added, not from the layout's total. It must come before the
    // closing zero, because the 2 stands only for the count element and the first boundary.
    out[0] = static_cast<std::int32_t>(out.size() - 2);
    out.push_back(0);
    return out;
}

std::vector<std::int32_t> LoadSectorLayout(std::uint32_t field) {
    // A field below the first key is no layout key and gives an empty result without a message; a
    // key in range that is not registered is reported. The comparison is signed, so a field with
    // the top bit set counts as negative.
    if (static_cast<std::int32_t>(field) < FirstSectorLayoutKey) return {};
    const TSectorLayout* layout = FindSectorLayout(field);
    if (layout == nullptr) {
        ShowErrorBox("Sector item %xh not found ! Check engsect & h", field);
        return {};
    }
    return ExpandSectorLayout(*layout);
}

// Each list carries its count in element 0 and its values from element 1. Starts and lengths are
// required; buffer addresses and granules may be null, but when present must have the same count,
// so a caller can walk all of them with one index. Index 42 gives two segments, 0x400 long at 0
// and 0x80 long at 0xFC00, with no granules. On failure the caller's structure is left unchanged.
bool GetSegmentLists(std::uint32_t index, TSegmentLists* lists) {
    if (lists == nullptr || index >= static_cast<std::uint32_t>(SegmentIndexCount)) return false;
    const std::int32_t* starts = SegmentStarts[index];
    const std::int32_t* lengths = SegmentLengths[index];
    const std::int32_t* buffer = SegmentBufferAddresses[index];
    const std::int32_t* granules = GranuleList[index];
    if (starts == nullptr || lengths == nullptr || starts[0] <= 0 || lengths[0] != starts[0]) return false;
    if (buffer != nullptr && buffer[0] != starts[0]) return false;
    if (granules != nullptr && granules[0] != starts[0]) return false;
    *lists = TSegmentLists{starts, lengths, buffer, granules};
    return true;
}

// Each layout needs its own entry, because the entry holds the list link. Lookup compares the full
// key, so FindSectorLayout(0xAD) does not find the layout stored under 0x600000AD.
void RegisterSectorLayouts() {
    RegisterSectorLayout(LayoutEntries[0], 0x60000001, &Layout01);
    RegisterSectorLayout(LayoutEntries[1], 0x60000002, &Layout02);
    RegisterSectorLayout(LayoutEntries[2], 0x600000AD, &LayoutAD);
    RegisterSectorLayout(LayoutEntries[3], 0x600000BA, &LayoutBA);
    RegisterSectorLayout(LayoutEntries[4], 0x600000D9, &LayoutD9);
}
