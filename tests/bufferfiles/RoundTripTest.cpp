// Data saved in each format and loaded back comes back unchanged, and a
// large Intel HEX file loads as a whole.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bufferfiles/FileIO.h"
#include "tests/bufferfiles/TransferFixture.h"

namespace bufferfilestest {
namespace {

struct RoundTripCase {
    const char* name;
    std::uint16_t format;
    std::uint32_t loadFileAddress;  // where the data lies in the file's image
};

class RoundTrip : public TransferFixture, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, KeepsTheData) {
    constexpr std::uint32_t Address = 0x1230;
    constexpr std::uint32_t Count = 0x3001;
    Bytes data(Count);
    std::mt19937 random(7);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    SetBufferBytes(Address, data);
    record.BufferAddress = Address;
    record.Size = Count;
    bool saved = false;
    const Bytes file = SaveAs(GetParam().format, &saved);
    ASSERT_TRUE(saved);

    buffer = std::make_unique<TBuffer>(0x40000, 8);
    record.FileAddress = GetParam().loadFileAddress;
    ASSERT_TRUE(LoadAs(GetParam().format, file));
    EXPECT_EQ(BufferBytes(Address, Count), data);
    EXPECT_EQ(BufferBytes(Address - 1, 1), Bytes{0xFF});
    EXPECT_EQ(BufferBytes(Address + Count, 1), Bytes{0xFF});
}

const RoundTripCase RoundTripCases[] = {
    {"Binary", FormatBinary, 0},
    {"Hp64000Abs", FormatHp64000Abs, 0x1230},
    {"IntelHex", FormatIntelHex, 0x1230},
    {"MosTechnology", FormatMosTechnology, 0x1230},
    {"MotorolaS", FormatMotorolaS, 0x1230},
    {"TektronixHex", FormatTektronixHex, 0x1230},
    {"StraightHex", FormatStraightHex, 0},
};

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::ValuesIn(RoundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Split bytes go out through one byte of each group and come back to it.
TEST_F(TransferFixture, SplitRoundTrip) {
    SetBufferBytes(0, CountingBytesFrom(64));
    record.Size = 64;
    record.BufferSplitMode = SplitThirdOf4;
    const Bytes file = SaveAs(FormatIntelHex);

    buffer = std::make_unique<TBuffer>(0x40000, 8);
    ASSERT_TRUE(LoadAs(FormatIntelHex, file));
    for (std::size_t a = 0; a < 64; ++a) {
        EXPECT_EQ(BufferBytes(a, 1)[0], a % 4 == 2 ? a : 0xFF) << a;
    }
}

TEST_F(TransferFixture, LargeIntelHexFile) {
    constexpr std::size_t Count = 7u << 20;  // 16 MB of text
    buffer = std::make_unique<TBuffer>(Count, 16);
    Bytes data(Count);
    std::mt19937 random(11);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    SetBufferBytes(0, data);
    record.Size = Count;
    const Bytes file = SaveAs(FormatIntelHex);
    ASSERT_GT(file.size(), 16u << 20);

    buffer = std::make_unique<TBuffer>(0x40000, 8);
    ASSERT_TRUE(LoadAs(FormatIntelHex, file));
    ASSERT_EQ(buffer->Size(), Count);
    EXPECT_TRUE(BufferBytes(0, Count) == data);
}

}  // namespace
}  // namespace bufferfilestest
