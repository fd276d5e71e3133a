// Saving the buffer in every format: the exact bytes of the file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bufferfiles/FileIO.h"
#include "tests/bufferfiles/TransferFixture.h"

namespace bufferfilestest {
namespace {

// Fills the buffer, saves it through the transfer record and compares the file with bytes written
// out by hand. Small files are rows of a table and are compared whole. Files near the 64 KB limits
// are too long for that, so they are split into lines or records, and their number and last
// entries are checked. The refusals also check the message boxes and the file that was there
// before.
struct WriteCase {
    const char* name;
    std::uint16_t format;
    std::uint32_t bufferAddress;
    std::uint32_t size;
    Bytes content;  // written at the buffer address first
    std::string file;
    std::uint16_t bufferSplit = SplitNormal;
};

const Bytes Sixteen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const Bytes Four = {1, 2, 3, 4};

// Values wrap after 255, so byte 256 is 0 again and the last of 600 bytes is 599 - 512 = 87.
Bytes CountingBytes(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

class FormatWrite : public TransferFixture, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FormatWrite, WritesExactBytes) {
    const WriteCase& c = GetParam();
    SetBufferBytes(c.bufferAddress, c.content);
    record.BufferAddress = c.bufferAddress;
    record.Size = c.size;
    record.BufferSplitMode = c.bufferSplit;
    // Starts as false, so the check below passes only if the save reported success.
    bool result = false;
    const Bytes file = SaveAs(c.format, &result);
    EXPECT_TRUE(result);
    // Strings keep zero bytes in the comparison and print readably when it fails.
    EXPECT_EQ(std::string(file.begin(), file.end()), c.file);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Write file complete !"));
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"output.dat"});
}

// IntelCrosses64K starts 16 bytes below 10000h, so the data is split there and a new address
// record with 0001 is needed. IntelOddBytes keeps the buffer address 1234 but packs bytes 2 and 4
// together: 02+12+34+02+04 is 4E, checksum B2. IntelNothingToWrite expects an empty file, without
// even the end record. The buffer ends at 40000h, so a save from 3FFFE yields two bytes.
const WriteCase WriteCases[] = {
    {"Intel16BytesAt1000", FormatIntelHex, 0x1000, 16, Sixteen,
     ":020000040000FA\r\n:10100000000102030405060708090A0B0C0D0E0F68\r\n:00000001FF"},
    {"IntelCrosses64K", FormatIntelHex, 0xFFF0, 32, CountingBytes(32),
     ":020000040000FA\r\n:10FFF000000102030405060708090A0B0C0D0E0F89\r\n"
     ":020000040001F9\r\n:10000000101112131415161718191A1B1C1D1E1F78\r\n:00000001FF"},
    {"IntelOddBytes", FormatIntelHex, 0x1234, 4, Four, ":020000040000FA\r\n:021234000204B2\r\n:00000001FF", SplitOdd},
    {"MotorolaS1", FormatMotorolaS, 0, 4, Four, "S107000001020304EE\r\nS9030000FC\r\n"},
    {"MosTechnology", FormatMosTechnology, 0, 4, Four, ";04000001020304000E\r\n;0000010001\r\n"},
    {"Tektronix", FormatTektronixHex, 0x1000, 4, Four, std::string("/10000405010203040A\r\n\0/0000000000\r\n\0", 36)},
    {"StraightHex",
     FormatStraightHex,
     0,
     18,
     {0x0A, 0x1B, 0xFF, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
     "0a 1b ff 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\r\n10 11\r\n"},
    {"BinaryEvenBytes", FormatBinary, 0, 5, {1, 2, 3, 4, 5}, "\x01\x03\x05", SplitEven},
    {"BinaryOddOfOneByteIsEmpty", FormatBinary, 0, 1, {1}, "", SplitOdd},
    {"BinaryPastTheBufferIsEmpty", FormatBinary, 0x40000, 16, {}, ""},
    {"IntelNothingToWrite", FormatIntelHex, 0, 1, {1}, "", SplitOdd},
    {"BinaryCutAtBufferEnd", FormatBinary, 0x3FFFE, 16, {7, 8}, "\x07\x08"},
};

INSTANTIATE_TEST_SUITE_P(Formats, FormatWrite, ::testing::ValuesIn(WriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

class LargeWrite : public TransferFixture {
protected:
    // Keeps the line ends in the lines, so they are compared too. A last piece without a line feed
    // still counts as a line and would upset the expected number.
    std::vector<std::string> Lines(const Bytes& file) {
        std::vector<std::string> lines;
        std::string line;
        for (std::uint8_t b : file) {
            line.push_back(static_cast<char>(b));
            if (b == '\n') {
                lines.push_back(line);
                line.clear();
            }
        }
        if (!line.empty()) lines.push_back(line);
        return lines;
    }
};

TEST_F(LargeWrite, MotorolaPicksTheTypeFromTheEndAddress) {
    // FFFFh bytes make 2047 full records of 32 and one of 31, plus the end record: 2049 lines. The
    // short record's count is 2 address bytes + 31 + 1 checksum = 22h.
    record.Size = 0xFFFF;
    auto lines = Lines(SaveAs(FormatMotorolaS));
    ASSERT_EQ(lines.size(), 2049u);
    EXPECT_EQ(lines[2047], "S122FFE0" + std::string(62, 'F') + "1D\r\n");
    EXPECT_EQ(lines[2048], "S9030000FC\r\n");

    // One byte more makes the end address 10000h. The last byte, at FFFF, would still fit a 16-bit
    // address, but S2 is expected, with the count 3 + 32 + 1 = 24h and S8 as the end record.
    record.Size = 0x10000;
    lines = Lines(SaveAs(FormatMotorolaS));
    ASSERT_EQ(lines.size(), 2049u);
    EXPECT_EQ(lines[2047], "S22400FFE0" + std::string(64, 'F') + "1C\r\n");
    EXPECT_EQ(lines[2048], "S804000000FB\r\n");
}

TEST_F(LargeWrite, MosTechnologyFills64K) {
    record.Size = 0x10000;
    const auto lines = Lines(SaveAs(FormatMosTechnology));
    ASSERT_EQ(lines.size(), 2049u);
    EXPECT_EQ(lines[2047], ";20FFE0" + std::string(64, 'F') + "21DF\r\n");
    // The end record carries the number of data records, 2048 = 0800h, and then the sum of its
    // bytes, 0008.
    EXPECT_EQ(lines[2048], ";0008000008\r\n");
    EXPECT_TRUE(shell.boxes.empty());
}

// A save that would lose everything past 64 KB is refused: the box says why,
// the save fails and the old file stays as it was.
TEST_F(LargeWrite, SixtyFourKilobyteFormatsRefuseMore) {
    struct Case {
        std::uint16_t format;
        const char* box;
    } cases[] = {{FormatMosTechnology, "MOS Technology hex file can be 64 KB maximum !"},
                 {FormatTektronixHex, "Tektronic hex file can be 64 KB maximum !"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        shell.boxes.clear();
        // Written anew for each format, so that each refusal meets an existing file.
        const auto path = WriteFile("output.dat", ToBytes("old contents"));
        record.Format = c.format;
        record.Size = 0x20000;
        const std::string name = path.string();
        // Uses the class directly rather than SaveAs, so the path with the old contents is the
        // very one being saved to.
        RecentFileIn io(name.c_str(), record, *buffer, true, 8);
        EXPECT_FALSE(io.Save(false));
        ASSERT_EQ(shell.boxes.size(), 2u);
        EXPECT_EQ(shell.boxes[0].text, c.box);
        EXPECT_EQ(shell.boxes[1].text, "File write error !");
        EXPECT_EQ(ReadFile(path), ToBytes("old contents"));
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"output.dat"});
    }
}

// FFF8h + 16 ends at 10008h, so the size is small and only the position breaks the limit.
TEST_F(LargeWrite, TektronixRecordThatWouldCross64K) {
    record.BufferAddress = 0xFFF8;
    record.Size = 16;
    bool result = true;
    SaveAs(FormatTektronixHex, &result);
    EXPECT_FALSE(result);
}

TEST_F(LargeWrite, Hp64000AbsRecords) {
    SetBufferBytes(0x1000, CountingBytes(600));
    record.BufferAddress = 0x1000;
    record.Size = 600;
    const Bytes file = SaveAs(FormatHp64000Abs);
    // 600 bytes go out as 250 + 250 + 100, each part with 8 bytes in front, behind the 28-byte
    // header. The records therefore start at 28, 286 and 544.
    ASSERT_EQ(file.size(), 28u + 3 * 8 + 600);
    const Bytes header = {'P', 'r', 'o', 'g', 'r', 'a', 'm', 'm', 'e', 'r', ' ',  '9',  '9',  '~',
                          '2', '0', '0', '0', 0,   7,   0,   8,   0,   8,   0x10, 0x00, 0x00, 0x00};
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 28), header);
    // Each record: n = c + 5, c, load address low word, high word; data.
    const Bytes first = {0x00, 0xFF, 0x00, 0xFA, 0x10, 0x00, 0x00, 0x00};
    const Bytes second = {0x00, 0xFF, 0x00, 0xFA, 0x10, 0xFA, 0x00, 0x00};
    // 69h is 100 + 5, and the address 11F4h is 1000h + 500.
    const Bytes third = {0x00, 0x69, 0x00, 0x64, 0x11, 0xF4, 0x00, 0x00};
    EXPECT_EQ(Bytes(file.begin() + 28, file.begin() + 36), first);
    EXPECT_EQ(file[36], 0x00);
    EXPECT_EQ(Bytes(file.begin() + 286, file.begin() + 294), second);
    EXPECT_EQ(file[294], 250 & 0xFF);
    EXPECT_EQ(Bytes(file.begin() + 544, file.begin() + 552), third);
    EXPECT_EQ(file.back(), static_cast<std::uint8_t>(599));
    // What it writes is recognised as its own format.
    EXPECT_EQ(FileIO::DetectFormat(folder / "output.dat"), FormatHp64000Abs);
}

}  // namespace
}  // namespace bufferfilestest
