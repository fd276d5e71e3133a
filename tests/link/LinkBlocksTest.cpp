// Byte layouts of the fixed blocks against hand-written bytes.

#include <gtest/gtest.h>

#include <vector>

#include "link/LinkBlocks.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

template <typename Block>
Bytes Of(const Block& block) {
    // Kept in a local so that begin and end belong to the same object. The copy into a vector lets
    // blocks of different sizes be compared with a plain byte list.
    const auto bytes = block.Bytes();
    return Bytes(bytes.begin(), bytes.end());
}

TEST(LinkBlocks, BuildLittleEndianLayouts) {
    DownloadItemHeader header;
    header.ItemId = 0x487C;
    header.BodyLength = 0x0102;
    EXPECT_EQ(Of(header), (Bytes{0xAA, 0x55, 0x7C, 0x48, 0x02, 0x01}));

    ResidentCallBlock call;
    call.RoutineId = 0x1234;
    call.Argument = 0x9F;
    EXPECT_EQ(Of(call), (Bytes{0xAA, 0x55, 0x34, 0x12, 0x9F}));

    RampRecord ramp;
    ramp.Channel = 2;
    ramp.StartValue = 0x40;
    ramp.EndValue = 0x80;
    // The step 0x0103 goes out as 03 01. The 0x01 before it is a fixed marker with no field of its
    // own, and Parse insists on it.
    ramp.Step = 0x0103;
    EXPECT_EQ(Of(ramp), (Bytes{0x02, 0x40, 0x80, 0x01, 0x03, 0x01}));
}

TEST(LinkBlocks, ParseRefusesWhatIsNotTheBlock) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool header, call, ramp;
    };
    // A header is six bytes behind the guard AA 55, a call is five behind the same guard, and a
    // ramp is six with 0x01 in the fourth place. A ramp has no guard, so AA 55 20 01 05 00 passes
    // as header and as ramp: the receiver must know from the context which block it expects.
    const Case cases[] = {
        {"header", {0xAA, 0x55, 0x7C, 0x48, 0x01, 0x00}, true, false, false},
        {"call", {0xAA, 0x55, 0x20, 0x01, 0x00}, false, true, false},
        {"ramp", {0x00, 0x10, 0x20, 0x01, 0x05, 0x00}, false, false, true},
        {"swapped guard", {0x55, 0xAA, 0x7C, 0x48, 0x01, 0x00}, false, false, false},
        {"ramp-shaped header", {0xAA, 0x55, 0x20, 0x01, 0x05, 0x00}, true, false, true},
        {"ramp marker 0", {0x00, 0x10, 0x20, 0x00, 0x05, 0x00}, false, false, false},
        {"too long", {0xAA, 0x55, 0x7C, 0x48, 0x01, 0x00, 0x00}, false, false, false},
        {"empty", {}, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DownloadItemHeader::Parse(c.bytes).has_value(), c.header) << c.name;
        EXPECT_EQ(ResidentCallBlock::Parse(c.bytes).has_value(), c.call) << c.name;
        EXPECT_EQ(RampRecord::Parse(c.bytes).has_value(), c.ramp) << c.name;
    }
    const auto header = DownloadItemHeader::Parse(cases[0].bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->ItemId, 0x487C);
    EXPECT_EQ(header->BodyLength, 1);
}

}  // namespace
