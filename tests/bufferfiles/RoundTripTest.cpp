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
    EXPECT_TRUE(shell.LinesAt(MsgError).empty()) << shell.LinesAt(MsgError).front();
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

// A text file cut short at a record loads what it holds and succeeds, and
// the log says that the end record is missing and how much was read. The
// file is cut where a record starts: after the first data record, or just
// before the end record.
TEST_F(TransferFixture, FileWithoutEndRecordLoadsAndSaysItMayBeIncomplete) {
    struct Case {
        std::uint16_t format;
        char start;             // the character every record begins with
        std::size_t firstData;  // records in front of the first data record
    } cases[] = {
        {FormatIntelHex, ':', 1},  // the extended linear address record
        {FormatMotorolaS, 'S', 0},
        {FormatMosTechnology, ';', 0},
        {FormatTektronixHex, '/', 0},
    };
    const Bytes data = CountingBytesFrom(64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        buffer = std::make_unique<TBuffer>(0x40000, 8);
        SetBufferBytes(0, data);
        record = FileTransferRecord{};
        record.Size = 64;
        const Bytes whole = SaveAs(c.format);
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < whole.size(); ++i)
            if (whole[i] == static_cast<std::uint8_t>(c.start)) starts.push_back(i);
        ASSERT_EQ(starts.size(), c.firstData + 3);  // two data records and the end record
        const std::string name = (folder / "input.dat").string();
        const struct {
            std::size_t records;  // kept up to this record
            std::size_t bytes;
        } cuts[] = {{c.firstData + 1, 32}, {c.firstData + 2, 64}};
        for (const auto& cut : cuts) {
            buffer = std::make_unique<TBuffer>(0x40000, 8);
            shell.lines.clear();
            record.Size = 0x40000;
            EXPECT_TRUE(LoadAs(c.format, Bytes(whole.begin(), whole.begin() + starts[cut.records])));
            EXPECT_EQ(BufferBytes(0, cut.bytes), Bytes(data.begin(), data.begin() + cut.bytes));
            EXPECT_EQ(BufferBytes(cut.bytes, 1), Bytes{0xFF});
            const std::string count = std::to_string(cut.bytes);
            EXPECT_EQ(
                shell.LinesAt(MsgError),
                std::vector<std::string>{"The file " + name + " ends without an end record and may be incomplete, " +
                                         count + " (" + (cut.bytes == 32 ? "20" : "40") + "h) bytes read !"});
            EXPECT_TRUE(shell.HasLine(MsgFileRead, "Read file complete !"));
        }
    }
}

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
