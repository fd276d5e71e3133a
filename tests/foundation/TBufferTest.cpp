#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "foundation/TBuffer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A buffer of 1 KB pages whose bytes are a known, non-repeating pattern, and a
// plain vector holding the same bytes to compare against.
class PagedBuffer : public ::testing::Test {
protected:
    static constexpr std::size_t Size = 3000;  // three pages of 1 KB, the last one partly used

    void SetUp() override {
        model.resize(Size);
        for (std::size_t i = 0; i < Size; ++i) {
            model[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        }
        ASSERT_EQ(buffer.Write(model.data(), 0, Size), Size);
        buffer.SetModified(false);
    }

    Bytes Contents() const {
        Bytes out(buffer.Size());
        buffer.Read(out.data(), 0, out.size());
        return out;
    }

    TBuffer buffer{Size, 1};
    Bytes model;
};

std::uint32_t Sum(const Bytes& bytes, std::size_t from, std::size_t to) {
    std::uint32_t sum = 0;
    for (std::size_t i = from; i <= to; ++i) {
        sum += bytes[i];
    }
    return sum;
}

// --- construction and size ---------------------------------------------------

struct ConstructionCase {
    std::size_t size;
    std::size_t pageKB;
    std::size_t pageSize;
    std::size_t pages;
};

TEST(TBufferConstruction, PagesAreErasedAndCounted) {
    const ConstructionCase cases[] = {
        {0x40000, 8, 8192, 33},  // the main buffer: one page more than the size needs
        {0, 1, 1024, 1},        {1023, 1, 1024, 1}, {1024, 1, 1024, 2},
        {20000, 16, 16384, 2},  {100, 0, 1024, 1},  // a page size of 0 KB would divide by zero; taken as 1 KB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TBuffer buffer(c.size, c.pageKB);
        EXPECT_EQ(buffer.Size(), c.size);
        EXPECT_EQ(buffer.PageSize(), c.pageSize);
        EXPECT_EQ(buffer.PageCount(), c.pages);
        EXPECT_FALSE(buffer.IsModified());
        EXPECT_EQ(buffer.Selection(), nullptr);
        EXPECT_EQ(buffer.LastChecksum(), static_cast<std::uint32_t>(c.size * 0xFF));
        if (c.size > 0) {
            EXPECT_EQ(buffer.GetByte(0), 0xFF);
            EXPECT_EQ(buffer.GetByte(static_cast<BufferAddress>(c.size) - 1), 0xFF);
        }
    }
}

TEST(TBufferConstruction, MainBufferChecksumIsAllErased) {
    TBuffer buffer(0x40000, 8);
    EXPECT_EQ(buffer.UpdateChecksum(), 0x40000u * 0xFFu);
}

// A device's buffer may be a gigabyte: only what is written costs memory,
// and the erased rest is read, summed and searched without pages behind it.
TEST(TBufferConstruction, LargeBufferCostsOnlyTheWrittenPages) {
    constexpr std::size_t Size = 0x40000000;
    TBuffer buffer(Size, 8);
    EXPECT_EQ(buffer.PageCount(), Size / 8192 + 1);
    EXPECT_EQ(buffer.AllocatedPages(), 0u);
    EXPECT_EQ(buffer.LastChecksum(), static_cast<std::uint32_t>(Size * 0xFFull));

    const Bytes data = {0x12, 0x34, 0x56};
    ASSERT_EQ(buffer.Write(data.data(), 0x2FFFFFFF, data.size()), 3u);  // across a page edge
    EXPECT_EQ(buffer.AllocatedPages(), 2u);
    Bytes read(6);
    ASSERT_EQ(buffer.Read(read.data(), 0x2FFFFFFE, read.size()), 6u);
    EXPECT_EQ(read, (Bytes{0xFF, 0x12, 0x34, 0x56, 0xFF, 0xFF}));
    EXPECT_EQ(buffer.GetByte(Size - 1), 0xFF);
    EXPECT_EQ(buffer.UpdateChecksum(), static_cast<std::uint32_t>((Size - 3) * 0xFFull + 0x12 + 0x34 + 0x56));

    // Erased bytes written into an untouched page, or over a whole page, leave no page behind.
    const Bytes erased(8192, 0xFF);
    buffer.Write(erased.data(), 0x1000, 100);
    buffer.Write(erased.data(), 0x30000000 - 0x2000, erased.size());  // the page holding 0x2FFFFFFF
    EXPECT_EQ(buffer.AllocatedPages(), 1u);
    EXPECT_EQ(buffer.GetByte(0x2FFFFFFF), 0xFF);
    EXPECT_EQ(buffer.GetByte(0x30000000), 0x34);

    BufferSearch search;
    search.position = 0x2FFF0000;
    search.length = 2;
    search.pattern[0] = 0x34;
    search.pattern[1] = 0x56;
    EXPECT_EQ(buffer.Search(search), 1);
    EXPECT_EQ(search.position, 0x30000002);
}

TEST_F(PagedBuffer, ResizeGrowsWithErasedPagesAndKeepsBytesBeyondAShrink) {
    EXPECT_EQ(buffer.Resize(1000), 3u);  // pages are never freed
    EXPECT_TRUE(buffer.IsModified());
    EXPECT_EQ(buffer.Size(), 1000u);
    EXPECT_EQ(buffer.GetByte(1500), 0xFF);  // beyond the size reads as erased

    EXPECT_EQ(buffer.Resize(5000), 5u);  // 5000 / 1024 + 1
    EXPECT_EQ(buffer.Size(), 5000u);
    // The bytes beyond the shrunk size come back within the old pages.
    EXPECT_EQ(buffer.GetByte(1500), model[1500]);
    EXPECT_EQ(buffer.GetByte(2999), model[2999]);
    // The new pages are erased.
    for (BufferAddress a : {3072, 4095, 4096, 4999}) {
        EXPECT_EQ(buffer.GetByte(a), 0xFF) << a;
    }
    EXPECT_EQ(buffer.Resize(5120), 6u);  // a multiple of the page size takes one page more
}

// --- Read and Write ------------------------------------------------------------

struct TransferCase {
    BufferAddress address;
    std::size_t count;
    std::size_t copied;
};

TEST_F(PagedBuffer, ReadCopiesAcrossPageEdgesAndClipsAtTheSize) {
    const TransferCase cases[] = {
        {0, 1024, 1024},                  // exactly one page
        {1020, 8, 8},                     // across the first page edge
        {1023, 1, 1},                     // last byte of a page
        {1024, 1, 1},                     // first byte of the next page
        {100, 2900, 2900},                // across two page edges to the end
        {0, 3000, 3000},                  // everything
        {2996, 16, 4},                    // 16 bytes at size - 4
        {2999, 5, 1},      {3000, 1, 0},  // at the size
        {3001, 1, 0},                     // beyond the size
        {-1, 4, 0},                       // a negative address lies outside too
        {-5000, 10000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        Bytes out(c.count + 1, 0xA5);
        EXPECT_EQ(buffer.Read(out.data(), c.address, c.count), c.copied);
        for (std::size_t i = 0; i < c.copied; ++i) {
            ASSERT_EQ(out[i], model[static_cast<std::size_t>(c.address) + i]) << i;
        }
        EXPECT_EQ(out[c.copied], 0xA5) << "wrote past the copied bytes";
    }
    EXPECT_FALSE(buffer.IsModified());
}

TEST_F(PagedBuffer, WriteCopiesAcrossPageEdgesAndClipsAtTheSize) {
    struct Case {
        BufferAddress address;
        std::size_t count;
        std::size_t written;
        bool modified;
    };
    const Case cases[] = {
        {1020, 8, 8, true},    // across a page edge
        {2040, 20, 20, true},  // across the second page edge
        {2990, 30, 10, true},  // clipped at the end
        {3000, 4, 0, true},    // exactly at the size: nothing written, still a write
        {3001, 4, 0, false},   // beyond the size: nothing happens
        {-1, 4, 0, false},     // negative reads as beyond the size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        SetUp();
        Bytes source(c.count);
        std::iota(source.begin(), source.end(), std::uint8_t{0x40});
        EXPECT_EQ(buffer.Write(source.data(), c.address, c.count), c.written);
        EXPECT_EQ(buffer.IsModified(), c.modified);
        for (std::size_t i = 0; i < c.written; ++i) {
            model[static_cast<std::size_t>(c.address) + i] = source[i];
        }
        EXPECT_EQ(Contents(), model);
    }
}

TEST_F(PagedBuffer, GetByteOutsideTheBufferReadsErased) {
    EXPECT_EQ(buffer.GetByte(1023), model[1023]);
    EXPECT_EQ(buffer.GetByte(1024), model[1024]);
    EXPECT_EQ(buffer.GetByte(2999), model[2999]);
    EXPECT_EQ(buffer.GetByte(3000), 0xFF);
    EXPECT_EQ(buffer.GetByte(1 << 30), 0xFF);
    EXPECT_EQ(buffer.GetByte(-1), 0xFF);
}

// --- CopyBlock -------------------------------------------------------------------

TEST(TBufferCopyBlock, OverlappingCopiesKeepTheSourceBytes) {
    struct Case {
        std::int32_t from, to, destination;
    };
    const Case cases[] = {
        {0x100, 0x1FF, 0x180},  // overlapping upwards
        {0x100, 0x1FF, 0x80},   // overlapping downwards
        {0x1FF, 0x100, 0x180},  // ends in the other order
        {0x100, 0x6FF, 0x180},  // more than a page, overlapping upwards
        {0x100, 0x6FF, 0x80},   // more than a page, overlapping downwards
        {0, 0x9FF, 1},          // nearly everything, one byte up
        {1, 0xA00, 0},          // nearly everything, one byte down
        {0x300, 0x3FF, 0x900},  // disjoint
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " -> " << c.destination);
        TBuffer buffer(0xA01, 1);
        Bytes model(0xA01);
        for (std::size_t i = 0; i < model.size(); ++i) {
            model[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
        }
        buffer.Write(model.data(), 0, model.size());
        buffer.SetModified(false);

        const std::int32_t low = std::min(c.from, c.to);
        const std::int32_t high = std::max(c.from, c.to);
        const Bytes source(model.begin() + low, model.begin() + high + 1);
        std::copy(source.begin(), source.end(), model.begin() + c.destination);

        BufferRange range{c.from, c.to, c.destination};
        buffer.CopyBlock(range);
        EXPECT_EQ(range.from, low);
        EXPECT_EQ(range.to, high);
        EXPECT_TRUE(buffer.IsModified());
        Bytes out(model.size());
        buffer.Read(out.data(), 0, out.size());
        EXPECT_EQ(out, model);
    }
}

TEST_F(PagedBuffer, CopyBlockClipsIntoTheBuffer) {
    // The destination near the end: only as many bytes as fit are copied.
    BufferRange nearEnd{0, 99, 2950};
    buffer.CopyBlock(nearEnd);
    std::copy(model.begin(), model.begin() + 50, model.begin() + 2950);
    EXPECT_EQ(Contents(), model);

    // A destination at or beyond the size copies nothing.
    for (std::int32_t destination : {3000, 5000}) {
        BufferRange beyond{0, 99, destination};
        buffer.CopyBlock(beyond);
        EXPECT_EQ(Contents(), model);
    }
    // A source running past the end copies only the bytes inside.
    BufferRange longSource{2900, 4000, 100};
    buffer.CopyBlock(longSource);
    std::copy(model.begin() + 2900, model.end(), model.begin() + 100);
    EXPECT_EQ(Contents(), model);

    // A negative destination skips the source bytes that would land below 0.
    BufferRange negative{1000, 1099, -10};
    buffer.CopyBlock(negative);
    std::copy(model.begin() + 1010, model.begin() + 1100, model.begin());
    EXPECT_EQ(Contents(), model);
}

TEST_F(PagedBuffer, CopyBlockOntoItselfDoesNothing) {
    BufferRange same{0x200, 0x100, 0x100};
    buffer.CopyBlock(same);
    EXPECT_FALSE(buffer.IsModified());
    EXPECT_EQ(same.from, 0x100);
    EXPECT_EQ(same.to, 0x200);
    EXPECT_EQ(Contents(), model);
}

// --- Fill ------------------------------------------------------------------------

TEST_F(PagedBuffer, FillOrdersTheRangeAndClipsIt) {
    struct Case {
        std::int32_t from, to;
        std::size_t first, last;  // bytes expected to change, inclusive
    };
    const Case cases[] = {
        {1030, 1000, 1000, 1030},  // reversed, across a page edge
        {0, 2999, 0, 2999},        // whole buffer in pieces of a page
        {2990, 5000, 2990, 2999},  // clipped at the end
        {-20, 5, 0, 5},            // clipped at the start
    };
    std::uint8_t value = 0x11;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        BufferFill fill{c.from, c.to, value};
        buffer.Fill(fill);
        EXPECT_EQ(fill.from, std::min(c.from, c.to));
        EXPECT_EQ(fill.to, std::max(c.from, c.to));
        for (std::size_t i = c.first; i <= c.last; ++i) {
            model[i] = value;
        }
        EXPECT_EQ(Contents(), model);
        EXPECT_TRUE(buffer.IsModified());
        value = static_cast<std::uint8_t>(value + 0x22);
    }
}

TEST(TBufferFill, NeverWritesBeyondTheSize) {
    TBuffer buffer(1000, 1);  // the page holds 24 bytes beyond the size
    BufferFill fill{0, 5000, 0x00};
    buffer.Fill(fill);
    buffer.Resize(1024);
    EXPECT_EQ(buffer.GetByte(999), 0x00);
    EXPECT_EQ(buffer.GetByte(1000), 0xFF);
    EXPECT_EQ(buffer.GetByte(1023), 0xFF);
}

// --- Checksum ----------------------------------------------------------------------

TEST_F(PagedBuffer, ChecksumSumsTheRangeInEitherOrder) {
    struct Case {
        BufferAddress first, second;
        std::size_t from, to;
    };
    const Case cases[] = {
        {0, 2999, 0, 2999},       {2999, 0, 0, 2999},       {1020, 1030, 1020, 1030},
        {1024, 1024, 1024, 1024}, {2000, 9999, 2000, 2999},  // clipped at the end
        {-50, 10, 0, 10},                                    // clipped at the start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::uint32_t expected = Sum(model, c.from, c.to);
        EXPECT_EQ(buffer.Checksum(c.first, c.second), expected);
        EXPECT_EQ(buffer.LastChecksum(), expected);
    }
    // Entirely outside: nothing to add.
    EXPECT_EQ(buffer.Checksum(3000, 4000), 0u);
    EXPECT_EQ(buffer.Checksum(-10, -1), 0u);
}

TEST(TBufferChecksum, EmptyBufferSumsToZero) {
    TBuffer buffer(0, 8);
    EXPECT_EQ(buffer.LastChecksum(), 0u);
    EXPECT_EQ(buffer.UpdateChecksum(), 0u);
    TBuffer shrunk(100, 1);
    shrunk.Resize(0);
    EXPECT_EQ(shrunk.UpdateChecksum(), 0u);
}

TEST(TBufferChecksum, WrapsModulo32Bits) {
    TBuffer buffer(0x1010102, 16);  // 0x1010102 x 0xFF exceeds 2^32
    EXPECT_EQ(buffer.UpdateChecksum(), static_cast<std::uint32_t>(0x1010102ull * 0xFF));
}

TEST_F(PagedBuffer, UpdateChecksumFollowsAnActiveSelectionClippedToTheSize) {
    BufferSelection selection{2500, 1000, BufferSelection::Active};
    buffer.SetSelection(&selection);
    EXPECT_EQ(buffer.UpdateChecksum(), Sum(model, 1000, 2500));

    selection = {2900, 7000, BufferSelection::Active};
    EXPECT_EQ(buffer.UpdateChecksum(), Sum(model, 2900, 2999));

    selection = {-7, 3, BufferSelection::Active};
    EXPECT_EQ(buffer.UpdateChecksum(), Sum(model, 0, 3));

    selection = {10, 20, 0};  // inactive: the whole buffer
    EXPECT_EQ(buffer.UpdateChecksum(), Sum(model, 0, 2999));
}

// --- Search --------------------------------------------------------------------------

struct SearchCase {
    const char* name;
    Bytes contents;    // the first bytes of an erased 2 KB buffer of 1 KB pages
    std::size_t size;  // the buffer's size after writing
    Bytes pattern;
    std::int32_t direction;
    std::int32_t position;
    int found;
    std::int32_t result;  // the position afterwards
};

class TBufferSearchTable : public ::testing::TestWithParam<SearchCase> {};

TEST_P(TBufferSearchTable, FindsTheSpecifiedMatch) {
    const SearchCase& c = GetParam();
    TBuffer buffer(2048, 1);
    BufferFill zero{0, 2047, 0x00};
    buffer.Fill(zero);
    buffer.Write(c.contents.data(), 0, c.contents.size());
    buffer.Resize(c.size);

    BufferSearch search;
    search.direction = c.direction;
    search.position = c.position;
    search.length = static_cast<std::int32_t>(c.pattern.size());
    std::copy(c.pattern.begin(), c.pattern.end(), search.pattern);
    buffer.SetModified(false);

    EXPECT_EQ(buffer.Search(search), c.found);
    EXPECT_EQ(search.position, c.result);
    EXPECT_FALSE(buffer.IsModified());
}

const SearchCase searchCases[] = {
    // A failed partial match does not skip the bytes it covered.
    {"ForwardRetriesInsideAPartialMatch", {0x41, 0x41, 0x41, 0x42}, 2048, {0x41, 0x41, 0x42}, 1, 0, 1, 4},
    {"ForwardFromThePosition", {0x41, 0x42, 0x41, 0x42}, 2048, {0x41, 0x42}, 1, 1, 1, 4},
    {"ForwardAnyNonZeroDirection", {0x41, 0x42}, 2048, {0x42}, -3, 0, 1, 2},
    {"ForwardNotFound", {0x41}, 2048, {0x43, 0x44}, 1, 0, 0, 0},
    {"ForwardStartingAtTheMatchFindsIt", {0x00, 0x41}, 2048, {0x41}, 1, 1, 1, 2},
    {"ForwardNegativePosition", {0x41}, 2048, {0x41}, 1, -1, 0, -1},
    {"ForwardPositionBeyondTheSize", {0x41}, 2048, {0x41}, 1, 5000, 0, 5000},
    {"BackwardFromTheEnd", {0x41, 0x42, 0x41, 0x42}, 2048, {0x41, 0x42}, 0, 2047, 1, 1},
    {"BackwardLastByteAtThePosition", {0x41, 0x42, 0x41, 0x42}, 2048, {0x41, 0x42}, 0, 3, 1, 1},
    {"BackwardMatchEndingPastThePosition", {0x41, 0x42, 0x41, 0x42}, 2048, {0x41, 0x42}, 0, 2, 1, -1},
    {"BackwardAtAddressZero", {0x5A}, 2048, {0x5A}, 0, 0, 1, -1},
    {"BackwardRetriesInsideAPartialMatch", {0x41, 0x42, 0x42, 0x42}, 2048, {0x41, 0x42, 0x42}, 0, 3, 1, -1},
    {"BackwardNegativePosition", {0x41}, 2048, {0x41}, 0, -1, 0, -1},
    {"BackwardNotFound", {0x41}, 2048, {0x43}, 0, 2047, 0, 2047},
    {"EmptyPattern", {0x41}, 2048, {}, 1, 0, 0, 0},
    {"EmptyPatternBackward", {0x41}, 2048, {}, 0, 10, 0, 10},
    {"PatternLongerThanTheBuffer", {0x41, 0x41}, 2, {0x41, 0x41, 0x41}, 1, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, TBufferSearchTable, ::testing::ValuesIn(searchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TBufferSearch, RejectsLengthsOutsideThePatternRecord) {
    TBuffer buffer(100, 1);
    for (std::int32_t length : {0, -1, 51, 1000}) {
        BufferSearch search;
        search.length = length;
        search.position = 7;
        std::fill(std::begin(search.pattern), std::end(search.pattern), 0xFF);
        EXPECT_EQ(buffer.Search(search), 0) << length;
        EXPECT_EQ(search.position, 7);
    }
}

// Every pattern length the search dialog can make is found, also when the
// match straddles a page edge, in both directions.
TEST(TBufferSearch, EveryLengthAcrossAPageEdge) {
    TBuffer buffer(4096, 1);
    BufferFill zero{0, 4095, 0x00};
    buffer.Fill(zero);
    for (std::int32_t length = 1; length <= 50; ++length) {
        SCOPED_TRACE(length);
        Bytes pattern(static_cast<std::size_t>(length));
        for (std::int32_t i = 0; i < length; ++i) {
            pattern[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x80 + i);
        }
        const std::int32_t at = 2048 - length / 2;
        BufferFill clear{0, 4095, 0x00};
        buffer.Fill(clear);
        buffer.Write(pattern.data(), at, pattern.size());

        BufferSearch forward;
        forward.direction = 1;
        forward.position = 0;
        forward.length = length;
        std::copy(pattern.begin(), pattern.end(), forward.pattern);
        EXPECT_EQ(buffer.Search(forward), 1);
        EXPECT_EQ(forward.position, at + length);

        BufferSearch backward = forward;
        backward.direction = 0;
        backward.position = 4095;
        EXPECT_EQ(buffer.Search(backward), 1);
        EXPECT_EQ(backward.position, at - 1);
    }
}

TEST(TBufferSearch, NeverReportsAMatchPastTheSize) {
    TBuffer buffer(1024, 1);
    const Bytes bytes = {0x12, 0x34, 0x56};
    buffer.Write(bytes.data(), 1021, bytes.size());  // the last three bytes
    buffer.Resize(1023);                             // the 0x56 now lies beyond the size

    BufferSearch search;
    search.direction = 1;
    search.length = 3;
    std::copy(bytes.begin(), bytes.end(), search.pattern);
    EXPECT_EQ(buffer.Search(search), 0);

    search.direction = 0;
    search.position = 5000;
    EXPECT_EQ(buffer.Search(search), 0);

    search.length = 2;  // 12 34 lies inside
    search.position = 5000;
    EXPECT_EQ(buffer.Search(search), 1);
    EXPECT_EQ(search.position, 1020);
}

TEST(TBufferSearch, SuccessiveSearchesStepThroughNonOverlappingMatches) {
    TBuffer buffer(3000, 1);
    BufferFill fill{0, 2999, 0xAA};  // every address matches AA AA
    buffer.Fill(fill);
    BufferSearch search;
    search.length = 2;
    search.pattern[0] = search.pattern[1] = 0xAA;

    search.direction = 1;
    std::vector<std::int32_t> forward;
    while (buffer.Search(search) == 1) {
        forward.push_back(search.position);
    }
    ASSERT_EQ(forward.size(), 1500u);
    EXPECT_EQ(forward.front(), 2);
    EXPECT_EQ(forward.back(), 3000);

    search.direction = 0;
    search.position = 2999;
    std::vector<std::int32_t> backward;
    while (buffer.Search(search) == 1) {
        backward.push_back(search.position);
    }
    ASSERT_EQ(backward.size(), 1500u);
    EXPECT_EQ(backward.front(), 2997);
    EXPECT_EQ(backward.back(), -1);
}

// --- ReverseGroups ---------------------------------------------------------------------

struct ReverseCase {
    const char* name;
    std::int32_t from, to, group;
    Bytes expected;  // the first eight bytes afterwards
    bool modified;
};

class TBufferReverseTable : public ::testing::TestWithParam<ReverseCase> {};

TEST_P(TBufferReverseTable, ReversesEachGroup) {
    const ReverseCase& c = GetParam();
    TBuffer buffer(8, 1);
    const Bytes start = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    buffer.Write(start.data(), 0, start.size());
    buffer.SetModified(false);

    BufferRange range{c.from, c.to, c.group};
    buffer.ReverseGroups(range);
    EXPECT_EQ(range.from, std::min(c.from, c.to));
    EXPECT_EQ(range.to, std::max(c.from, c.to));
    Bytes out(8);
    buffer.Read(out.data(), 0, out.size());
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(buffer.IsModified(), c.modified);
}

const ReverseCase reverseCases[] = {
    {"Words", 0, 3, 2, {0x22, 0x11, 0x44, 0x33, 0x55, 0x66, 0x77, 0x88}, true},
    {"LongWords", 0, 3, 4, {0x44, 0x33, 0x22, 0x11, 0x55, 0x66, 0x77, 0x88}, true},
    {"ReversedEnds", 3, 0, 2, {0x22, 0x11, 0x44, 0x33, 0x55, 0x66, 0x77, 0x88}, true},
    {"ShortLastGroupReversedAmongItself", 0, 7, 3, {0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0x88, 0x77}, true},
    {"ClippedAtTheEnd", 4, 100, 2, {0x11, 0x22, 0x33, 0x44, 0x66, 0x55, 0x88, 0x77}, true},
    {"GroupLargerThanTheRange", 1, 4, 16, {0x11, 0x55, 0x44, 0x33, 0x22, 0x66, 0x77, 0x88}, true},
    {"GroupOfOne", 0, 7, 1, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, false},
    {"GroupOfZero", 0, 7, 0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, false},
    {"NegativeGroup", 0, 7, -2, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, false},
    {"FromBeyondTheSize", 8, 20, 2, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, TBufferReverseTable, ::testing::ValuesIn(reverseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PagedBuffer, ReverseGroupsAcrossPageEdges) {
    for (std::int32_t group : {2, 4, 3, 1500}) {  // 1500 is larger than a page
        SCOPED_TRACE(group);
        SetUp();
        BufferRange range{10, 2999, group};
        buffer.ReverseGroups(range);
        for (std::size_t g = 10; g < 3000; g += static_cast<std::size_t>(group)) {
            std::reverse(model.begin() + static_cast<std::ptrdiff_t>(g),
                         model.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(g + group, 3000)));
        }
        EXPECT_EQ(Contents(), model);
    }
}

TEST(OrderRangeTest, OrdersAndCounts) {
    struct Case {
        std::int32_t a, b, low, high;
        BufferAddress count;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 1},
        {5, 2, 2, 5, 4},
        {2, 5, 2, 5, 4},
        {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0x100000000LL},  // no overflow
    };
    for (const auto& c : cases) {
        std::int32_t a = c.a, b = c.b;
        EXPECT_EQ(OrderRange(a, b), c.count);
        EXPECT_EQ(a, c.low);
        EXPECT_EQ(b, c.high);
    }
}

}  // namespace
