// Loading hand-written files of every format into the buffer: the bytes that
// land, what stays untouched, the result and the one warning line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bufferfiles/FileIO.h"
#include "tests/bufferfiles/TransferFixture.h"

namespace bufferfilestest {
namespace {

// Writes a small hand-made file, loads it through the transfer record's addresses and split modes,
// and compares the buffer, the message lines and the folder afterwards. Most situations are rows
// of one table run by a single parameterised body; loads whose error lines must match word for
// word have bodies of their own. The record is filled in before LoadAs, which takes the format and
// the file's bytes. Buffer places that no file byte reached are expected to read 0xFF, so a 0xFF
// at the end of an expected run shows that the load stopped there.
struct Expected {
    std::size_t address;
    Bytes bytes;
};

// Rows fill this by position, so the fields with defaults stand last. A row that needs only a file
// address must still spell out the empty warning in front of it.
struct ReadCase {
    const char* name;
    std::uint16_t format;
    std::string file;
    // False does not mean an untouched buffer: several failing rows still expect the bytes of the
    // records that came before the fault.
    bool result;
    // The addresses here are buffer addresses, not file addresses. With file address 0x10, a
    // record at 0x20 in the file is expected at 0x10.
    std::vector<Expected> expected;
    std::string warning = "";  // the level-3 line, or none
    // The address in the file whose byte lands on bufferAddress. With 0x12, a record of 1, 2, 3, 4
    // at 0x10 puts 3 at the start of the buffer and drops the two bytes below.
    std::uint32_t fileAddress = 0;
    std::uint32_t bufferAddress = 0;
    // Picks which bytes of the file are taken, and they land side by side: SplitOdd on 1, 2, 3, 4
    // gives 2, 4.
    std::uint16_t fileSplit = SplitNormal;
    // Picks which buffer places are filled while the file is read without gaps. SplitSecondOf4 at
    // 0x100 puts the first three bytes at 0x101, 0x105 and 0x109 and leaves the places between
    // alone.
    std::uint16_t bufferSplit = SplitNormal;
};

// Builds the string from a pair of iterators because the HP data is full of zero bytes, at which a
// conversion from a plain character pointer would stop.
std::string Hp(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A header as the writer of another tool would put it: name, 7, widths 8 and
// 16, transfer address 0x00012345.
Bytes HpHeader() {
    // The header is exactly 28 bytes long; the row with 27 bytes must end in the end-of-file
    // warning. The zero fill also supplies the high bytes of the words set below.
    Bytes header(28, 0);
    const std::string name = "LINKER";
    std::copy(name.begin(), name.end(), header.begin());
    // Words stand high byte first, so the value goes into the second byte of the pair at 18 and
    // 19. The row HpWrongWord puts 8 here and must be refused.
    header[19] = 7;
    header[21] = 8;
    header[23] = 16;
    // The low word comes first and each word has its high byte first: 0x2345 gives 23 45, then
    // 0x0001 gives 00 01.
    header[24] = 0x23, header[25] = 0x45, header[26] = 0x00, header[27] = 0x01;
    return header;
}

// Taking a list of Bytes lets a row mix named blocks with braced literals, such as a good record
// followed by a cut one.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The words are length 7, count 2, then address 0x0020 with its low word first; the length is the
// count plus 5. These constants must stay above the table, because the table copies them during
// start-up and objects of one source file are initialised in the order they are written.
const Bytes HpRecord0x20 = {0x00, 0x07, 0x00, 0x02, 0x00, 0x20, 0x00, 0x00, 0xAA, 0xBB};
// Length 8 is count 3 plus 5. This record has the lower address but is placed after the 0x20
// record in one row, to show that the order in the file does not matter.
const Bytes HpRecord0x10 = {0x00, 0x08, 0x00, 0x03, 0x00, 0x10, 0x00, 0x00, 0x01, 0x02, 0x03};

class FormatRead : public TransferFixture, public ::testing::WithParamInterface<ReadCase> {};

// The FFFF address record moves the next two records to FFFF0020 and FFFF0030. They are named as
// one range from the first byte of the one to the last byte of the other, although the 14 bytes
// between them are not in the file.
TEST_F(TransferFixture, FarRecordsAreReportedWithTheirRangeAndTheLoadIsIncomplete) {
    // Maps the near record at 0x10 to the start of the buffer.
    record.FileAddress = 0x10;
    const std::string file =
        ":0400100001020304E2\r\n:02000004FFFFFC\r\n:02002000AABB79\r\n:02003000CCDD25\r\n:00000001FF\r\n";
    // The result is false although the near record is loaded, as the next check shows.
    EXPECT_FALSE(LoadAs(FormatIntelHex, ToBytes(file)));
    EXPECT_EQ(BufferBytes(0, 5), (Bytes{1, 2, 3, 4, 0xFF}));
    EXPECT_EQ(
        shell.LinesAt(MsgError),
        (std::vector<std::string>{"Data at ffff0020h - ffff0031h lies too far from the rest of the file, not loaded !",
                                  "File read incomplete !"}));
    EXPECT_FALSE(shell.HasLine(MsgFileRead, "Read file complete !"));
}

// Records that follow each other on past the buffer and out beyond 16 MB
// are left out from there like records after a gap, and the load says so;
// the part short of 16 MB is named as lying beyond the buffer.
TEST_F(TransferFixture, ARunOfRecordsOutPastTheBufferIsReportedFromWhereItLiesTooFar) {
    // The first record fills 0 and 1. The address word 00FF puts 16 bytes at FFFFF0 to FFFFFF,
    // just short of 16 MB, and 0100 puts the next 16 at 1000000, directly behind them. One
    // unbroken run is therefore reported in two parts.
    const std::string file =
        ":02000000AABB99\r\n:0200000400FFFB\r\n:10FFF000303132333435363738393A3B3C3D3E3F89\r\n"
        ":020000040100F9\r\n:10000000303132333435363738393A3B3C3D3E3F78\r\n:00000001FF\r\n";
    EXPECT_FALSE(LoadAs(FormatIntelHex, ToBytes(file)));
    EXPECT_EQ(BufferBytes(0, 3), (Bytes{0xAA, 0xBB, 0xFF}));
    // Comparing the whole vector fixes the order as well: the part that is too far comes first,
    // then the part beyond the buffer, then the closing line.
    EXPECT_EQ(
        shell.LinesAt(MsgError),
        (std::vector<std::string>{"Data at 1000000h - 100000fh lies too far from the rest of the file, not loaded !",
                                  "Data at fffff0h - ffffffh lies beyond the device's buffer, not loaded !",
                                  "File read incomplete !"}));
}

// A file that reaches past the end of the buffer (the device's): what fits
// stays loaded, the load completes, and the file addresses left out are
// logged and shown in a warning box. A range the operator narrowed inside
// the buffer cuts the rest without a word.
TEST_F(TransferFixture, DataPastTheBufferIsNamedAndWhatFitsStaysLoaded) {
    // Separates the capacity of the buffer (bufferSize) from the range the record asks for (size),
    // since only the capacity decides whether anything is named.
    struct Case {
        const char* name;
        std::uint16_t format;
        std::size_t bufferSize;
        std::uint32_t size;
        std::uint32_t bufferAddress;
        std::uint16_t bufferSplit;
        const char* leftOut;  // null: nothing named
    };
    // The file holds 0x180 bytes, addresses 0 to 17F. Filling every second place of a 0x100 buffer
    // takes only 0x80 file bytes, so the rest is named from 80h. In the narrowed row with a 0x100
    // buffer the range ends at 0x80, yet the line begins at 100h: bytes 80h to FFh would have
    // fitted the buffer and are cut silently.
    const Case cases[] = {
        {"text within the buffer", FormatStraightHex, 0x200, 0x200, 0, SplitNormal, nullptr},
        {"text past the buffer", FormatStraightHex, 0x100, 0x100, 0, SplitNormal, "100h - 17fh"},
        {"binary past the buffer", FormatBinary, 0x100, 0x100, 0, SplitNormal, "100h - 17fh"},
        {"range narrowed inside the buffer", FormatStraightHex, 0x200, 0x80, 0, SplitNormal, nullptr},
        {"narrowed range of a file past the buffer", FormatBinary, 0x100, 0x80, 0, SplitNormal, "100h - 17fh"},
        {"from a buffer address", FormatStraightHex, 0x100, 0x80, 0x80, SplitNormal, "80h - 17fh"},
        {"every second buffer byte", FormatStraightHex, 0x100, 0x100, 0, SplitEven, "80h - 17fh"},
        {"every second buffer byte, binary", FormatBinary, 0x100, 0x100, 0, SplitEven, "80h - 17fh"},
    };
    Bytes data(0x180);
    // Neighbouring bytes differ by 5 and no value repeats within 256 bytes, so data shifted by a
    // few places cannot pass the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 5 + 1);
    std::string text;
    for (std::uint8_t b : data) {
        // Two digits, a blank and the closing null fill the four characters exactly.
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X ", b);
        text += digits;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shell double outlives each round, so its lines and boxes are emptied, and the new
        // buffer below drops the bytes of the round before.
        shell.lines.clear();
        shell.boxes.clear();
        buffer = std::make_unique<TBuffer>(c.bufferSize, 1);
        record.Size = c.size;
        record.BufferAddress = c.bufferAddress;
        // Set in each round, also to SplitNormal, because the record is shared and a split left
        // from one row would change the next.
        record.BufferSplitMode = c.bufferSplit;
        EXPECT_TRUE(LoadAs(c.format, c.format == FormatBinary ? data : ToBytes(text)));
        EXPECT_TRUE(shell.HasLine(MsgFileRead, "Read file complete !"));
        // The load must cut the data and not enlarge the buffer to make room for it.
        EXPECT_EQ(buffer->Size(), c.bufferSize);
        const std::uint32_t step = c.bufferSplit == SplitEven ? 2 : 1;
        // This is a span of buffer places, not a number of file bytes. For the split rows it is
        // the least of 0x100, 0x100 and 0x300, that is 0x100 places holding 0x80 bytes; from
        // buffer address 0x80 it is 0x80.
        const std::uint32_t loaded = std::min({c.size, static_cast<std::uint32_t>(c.bufferSize) - c.bufferAddress,
                                               static_cast<std::uint32_t>(data.size()) * step});
        // With step 2 the loop visits only the filled places: place 4 must hold data[2].
        for (std::uint32_t i = 0; i < loaded; i += step)
            ASSERT_EQ(BufferBytes(c.bufferAddress + i, 1), Bytes{data[i / step]}) << i;
        if (c.leftOut == nullptr) {
            EXPECT_TRUE(shell.LinesAt(MsgError).empty());
            EXPECT_TRUE(shell.boxes.empty());
            continue;
        }
        const std::string line = std::string("Data at ") + c.leftOut + " lies beyond the device's buffer, not loaded !";
        // An exact match with one line also shows that the load was not reported as incomplete.
        EXPECT_EQ(shell.LinesAt(MsgError), std::vector<std::string>{line});
        // Stops here on an empty list, because front() below needs an element.
        ASSERT_FALSE(shell.boxes.empty());
        EXPECT_EQ(shell.boxes.front().text, line);
    }
}

TEST_P(FormatRead, LoadsTheFile) {
    const ReadCase& c = GetParam();
    // Each of the four settings comes from the row, so its outcome does not hang on what the
    // fixture put in the record.
    record.FileAddress = c.fileAddress;
    record.BufferAddress = c.bufferAddress;
    record.FileSplitMode = c.fileSplit;
    record.BufferSplitMode = c.bufferSplit;
    EXPECT_EQ(LoadAs(c.format, ToBytes(c.file)), c.result);
    for (const auto& e : c.expected) {
        // The length read is that of the expected run, so a row controls how far past its data it
        // looks by adding 0xFF bytes.
        EXPECT_EQ(BufferBytes(e.address, e.bytes.size()), e.bytes) << "at " << std::hex << e.address;
    }
    const auto warnings = shell.LinesAt(MsgWarning);
    if (c.warning.empty()) {
        // front() is reached only when the check fails, and then the list has an element; the
        // macro does not evaluate the streamed text on success.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    } else {
        EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
    }
    // Exactly one of the two closing lines must appear, and it must agree with the returned
    // result.
    EXPECT_EQ(shell.HasLine(MsgError, "File read incomplete !"), !c.result);
    EXPECT_EQ(shell.HasLine(MsgFileRead, "Read file complete !"), c.result);
    // Neither the copy of the file nor the conversion image stays behind.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"input.dat"});
}

// Checksums decide many rows, so an edited record needs a new one. Intel: 04+00+10+00+01+02+03+04
// is 1E, and its two's complement is E2. Motorola: 07+00+10+01+02+03+04 is 21, inverted DE. MOS:
// the plain 16-bit sum, 001E. Tektronix adds single digits, 05 for the header and 0A for the data.
// In TektronixLowerCase the sum 16 is right, so the small letters alone cause the refusal. Strings
// with zero bytes inside need an explicit length, here 36.
const ReadCase ReadCases[] = {
    // Intel HEX
    {"IntelData", FormatIntelHex, ":0400100001020304E2\r\n:00000001FF\r\n", true, {{0, {1, 2, 3, 4, 0xFF}}}, "", 0x10},
    {"IntelWithoutEndRecord", FormatIntelHex, ":0400100001020304E2\r\n", true, {{0, {1, 2, 3, 4}}}, "", 0x10},
    {"IntelLastLineWithoutLineEnd", FormatIntelHex, ":0400100001020304E2", true, {{0, {1, 2, 3, 4}}}, "", 0x10},
    {"IntelLowerCaseAndLfOnly", FormatIntelHex, ":02002000aabb79\n:00000001ff\n", true, {{0, {0xAA, 0xBB}}}, "", 0x20},
    {"IntelOutOfOrderRecordsAreKept",
     FormatIntelHex,
     ":02002000AABB79\r\n:02001000CCDD45\r\n:00000001FF\r\n",
     true,
     {{0, {0xCC, 0xDD, 0xFF}}, {0x10, {0xAA, 0xBB, 0xFF}}},
     "",
     0x10},
    // Records written in one piece, one laid over them, one behind a gap.
    {"IntelLaterRecordsOverwriteEarlierOnes",
     FormatIntelHex,
     ":0400100001020304E2\r\n:020014000506DF\r\n:02001200AABB87\r\n:0100180007E0\r\n",
     true,
     {{0, {1, 2, 0xAA, 0xBB, 5, 6, 0xFF, 0xFF, 7, 0xFF}}},
     "",
     0x10},
    {"IntelFileAddressPicksTheStart", FormatIntelHex, ":0400100001020304E2\r\n", true, {{0, {3, 4, 0xFF}}}, "", 0x12},
    {"IntelToBufferAddress",
     FormatIntelHex,
     ":0400100001020304E2\r\n",
     true,
     {{0x100, {1, 2, 3, 4}}, {0, {0xFF}}},
     "",
     0x10,
     0x100},
    {"IntelExtendedLinearAddress",
     FormatIntelHex,
     ":020000040001F9\r\n:020000005A5B49\r\n:00000001FF\r\n",
     true,
     {{0, {0x5A, 0x5B}}},
     "",
     0x10000},
    {"IntelSegmentAddress", FormatIntelHex, ":020000021000EC\r\n:010000007788\r\n", true, {{0, {0x77}}}, "", 0x10000},
    {"IntelType05IsLoggedAndPassed",
     FormatIntelHex,
     ":020000050000F9\r\n:0400100001020304E2\r\n:00000001FF\r\n",
     true,
     {{0, {1, 2, 3, 4}}},
     " record = 5",
     0x10},
    {"IntelStopsAtEndRecord",
     FormatIntelHex,
     ":0400100001020304E2\r\n:00000001FF\r\n:02002000AABB79\r\n",
     true,
     {{0, {1, 2, 3, 4}}, {0x10, {0xFF, 0xFF}}},
     "",
     0x10},
    {"IntelJunkBeforeFirstRecord",
     FormatIntelHex,
     "\x01\x02junk:0400100001020304E2\r\n",
     true,
     {{0, {1, 2, 3, 4}}},
     "",
     0x10},
    {"IntelHexOnlyCommentLine", FormatIntelHex, "0123\r\n:0400100001020304E2\r\n", true, {{0, {1, 2, 3, 4}}}, "", 0x10},
    {"IntelTextLineIsAnError",
     FormatIntelHex,
     ":0400100001020304E2\r\n;made by hand\r\n:02002000AABB79\r\n",
     false,
     {{0, {1, 2, 3, 4}}, {0x10, {0xFF, 0xFF}}},
     "Record checksum error !",
     0x10},
    {"IntelChecksumError",
     FormatIntelHex,
     ":0400100001020304E2\r\n:02002000AABB78\r\n",
     false,
     {{0, {1, 2, 3, 4}}, {0x10, {0xFF}}},
     "Record checksum error !",
     0x10},
    {"IntelBadDigit", FormatIntelHex, ":04001000010G0304E2\r\n", false, {{0, {0xFF}}}, "Record checksum error !", 0x10},
    {"IntelCountDoesNotFit",
     FormatIntelHex,
     ":FF00100001020304E2\r\n",
     false,
     {{0, {0xFF}}},
     "Record length error !",
     0x10},
    {"IntelAddressRecordWithoutItsWord",
     FormatIntelHex,
     ":0400100001020304E2\r\n:0100000400FB\r\n",
     false,
     {{0, {1, 2, 3, 4}}},
     "Record length error !",
     0x10},
    // The far record is left out, said at level 5, and the load is not complete.
    {"IntelFarRecordIsSkipped",
     FormatIntelHex,
     ":0400100001020304E2\r\n:02000004FFFFFC\r\n:02002000AABB79\r\n",
     false,
     {{0, {1, 2, 3, 4}}},
     "",
     0x10},
    {"IntelFileAddressBelowTheData", FormatIntelHex, ":0400100001020304E2\r\n", false, {{0, {0xFF}}}, "", 0},
    {"IntelFileAddressPastTheData", FormatIntelHex, ":0400100001020304E2\r\n", false, {{0, {0xFF}}}, "", 0x14},

    // Motorola S
    {"MotorolaData",
     FormatMotorolaS,
     "S00600004844521B\r\nS107001001020304DE\r\nS9030000FC\r\n",
     true,
     {{0, {1, 2, 3, 4, 0xFF}}},
     "",
     0x10},
    {"MotorolaS2S3OutOfOrder",
     FormatMotorolaS,
     "S30700000010CCDD3F\r\nS206010000AABB93\r\n",
     true,
     {{0, {0xCC, 0xDD}}, {0xFFF0, {0xAA, 0xBB}}},
     "",
     0x10},
    {"MotorolaOtherLinesIgnored",
     FormatMotorolaS,
     "made by hand\r\nS107001001020304DE\r\nSX\r\n",
     true,
     {{0, {1, 2, 3, 4}}},
     "",
     0x10},
    {"MotorolaFirstRecordBad",
     FormatMotorolaS,
     "S107001001020304DF\r\nS1050020EEFFED\r\n",
     false,
     {{0, {0xFF}}, {0x10, {0xFF}}},
     "Record checksum error !",
     0x10},
    {"MotorolaLaterRecordBad",
     FormatMotorolaS,
     "S107001001020304DE\r\nS1050020EEFFEE\r\n",
     false,
     {{0, {1, 2, 3, 4}}, {0x10, {0xFF}}},
     "Record checksum error !",
     0x10},
    {"MotorolaCountDoesNotFit",
     FormatMotorolaS,
     "S107001001020304DE\r\nS1020000\r\n",
     false,
     {{0, {1, 2, 3, 4}}},
     "Record length error !",
     0x10},
    {"MotorolaNoRecordAtAll", FormatMotorolaS, "nothing here\r\n", false, {{0, {0xFF}}}, ""},

    // MOS Technology
    {"MosData",
     FormatMosTechnology,
     ";04001001020304001E\r\n;0000010001\r\n",
     true,
     {{0x10, {1, 2, 3, 4}}, {0, {0xFF}}},
     ""},
    {"MosFileAddress",
     FormatMosTechnology,
     ";04001001020304001E\r\n;0000010001\r\n",
     true,
     {{0, {1, 2, 3, 4, 0xFF}}},
     "",
     0x10},
    {"MosWithoutLineEnds",
     FormatMosTechnology,
     ";04001001020304001E;020020AABB0187",
     true,
     {{0x10, {1, 2, 3, 4}}, {0x20, {0xAA, 0xBB}}},
     ""},
    {"MosRecordAfterEndRecord",
     FormatMosTechnology,
     ";04001001020304001E\r\n;0000010001\r\n;020020AABB0187\r\n",
     false,
     {{0x10, {1, 2, 3, 4}}, {0x20, {0xFF}}},
     ""},
    {"MosEmptyRecord",
     FormatMosTechnology,
     ";04001001020304001E\r\n;;broken here\r\n",
     false,
     {{0x10, {1, 2, 3, 4}}},
     "broken here"},
    {"MosChecksumError",
     FormatMosTechnology,
     ";04001001020304001F\r\n",
     false,
     {{0x10, {0xFF}}},
     "Record checksum error !"},
    {"MosNoStartCharacter",
     FormatMosTechnology,
     "04001001020304001E\r\n",
     false,
     {{0x10, {0xFF}}},
     "Unexpected code reached !"},

    // Tektronix HEX
    {"TektronixData",
     FormatTektronixHex,
     std::string("/00100405010203040A\r\n\0/0000000000\r\n\0", 36),
     true,
     {{0x10, {1, 2, 3, 4}}},
     ""},
    {"TektronixLowerCase", FormatTektronixHex, "/00000202a0b116\r\n", false, {{0, {0xFF}}}, "Record checksum error !"},
    {"TektronixHeaderChecksum",
     FormatTektronixHex,
     "/00100406010203040A\r\n",
     false,
     {{0x10, {0xFF}}},
     "Record checksum error !"},

    // Straight HEX
    {"StraightPairs", FormatStraightHex, "0a 1B ff\r\n", true, {{0, {0x0A, 0x1B, 0xFF}}}, ""},
    {"StraightLinesFollowOn", FormatStraightHex, "0102\r\n03\r\n04", true, {{0, {1, 2, 3, 4}}}, ""},
    {"StraightFileAddress", FormatStraightHex, "01020304\r\n", true, {{0, {3, 4, 0xFF}}}, "", 2},
    // A line runs to its line feed: a bare CR inside it is only a blank.
    {"StraightBareCrInsideALine", FormatStraightHex, "0\r1\n2\r3\n", true, {{0, {0x01, 0x23, 0xFF}}}, ""},
    {"StraightOddLine", FormatStraightHex, "0102\r\n030\r\n", false, {{0, {1, 2, 0xFF}}}, "Record length error !"},
    {"StraightBadCharacter",
     FormatStraightHex,
     "0102\r\n0G\r\n",
     false,
     {{0, {1, 2, 0xFF}}},
     "Unexpected code reached !"},

    // HP64000ABS
    {"HpRecordsOutOfOrder",
     FormatHp64000Abs,
     Hp(Concat({HpHeader(), HpRecord0x20, HpRecord0x10})),
     true,
     {{0, {1, 2, 3, 0xFF}}, {0x10, {0xAA, 0xBB, 0xFF}}},
     "",
     0x10},
    {"HpHeaderOnly", FormatHp64000Abs, Hp(HpHeader()), true, {{0, {0xFF, 0xFF}}}, ""},
    {"HpShortHeader", FormatHp64000Abs, Hp(Bytes(27, 0)), false, {{0, {0xFF}}}, "Unexpected end of file reached !"},
    {"HpWrongWord",
     FormatHp64000Abs,
     Hp(Concat({Bytes(19, 0), {8}, Bytes(8, 0)})),
     false,
     {{0, {0xFF}}},
     "Unexpected code reached !"},
    {"HpLengthBelowFive",
     FormatHp64000Abs,
     Hp(Concat({HpHeader(), HpRecord0x10, {0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}})),
     false,
     {{0, {1, 2, 3}}},
     "Record length error !",
     0x10},
    {"HpLengthAbove256",
     FormatHp64000Abs,
     Hp(Concat({HpHeader(), {0x01, 0x01}})),
     false,
     {{0, {0xFF}}},
     "Record length error !"},
    {"HpTruncatedRecord",
     FormatHp64000Abs,
     Hp(Concat({HpHeader(), HpRecord0x10, {0x00, 0x08, 0x00, 0x03}})),
     false,
     {{0, {1, 2, 3}}},
     "Unexpected end of file reached !",
     0x10},
    {"HpCountLargerThanTheRecord",
     FormatHp64000Abs,
     Hp(Concat({HpHeader(), {0x00, 0x06, 0x00, 0x09, 0x00, 0x10, 0x00, 0x00, 0x42}})),
     true,
     {{0, {0x42, 0xFF}}},
     "",
     0x10},

    {"HpFarRecordEndsTheConversion",
     FormatHp64000Abs,
     Hp(Concat({HpHeader(), HpRecord0x10, {0x00, 0x06, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x77}, HpRecord0x20})),
     false,
     {{0, {1, 2, 3}}, {0x10, {0xFF, 0xFF}}},
     "",
     0x10},

    // Binary
    {"BinaryPlain", FormatBinary, "\x01\x02\x03", true, {{0, {1, 2, 3, 0xFF}}}, ""},
    {"BinaryFileAddressAndBufferAddress", FormatBinary, "\x01\x02\x03", true, {{0x20, {2, 3, 0xFF}}}, "", 1, 0x20},
    {"BinaryEvenOfFile", FormatBinary, "\x01\x02\x03", true, {{0, {1, 3, 0xFF}}}, "", 0, 0, SplitEven},
    {"BinaryOddOfFile", FormatBinary, "\x01\x02\x03\x04", true, {{0, {2, 4, 0xFF}}}, "", 0, 0, SplitOdd},
    {"BinarySecondOfFourInBuffer",
     FormatBinary,
     "\x01\x02\x03",
     true,
     {{0x100, {0xFF, 1, 0xFF, 0xFF, 0xFF, 2, 0xFF, 0xFF, 0xFF, 3, 0xFF}}},
     "",
     0,
     0x100,
     SplitNormal,
     SplitSecondOf4},
    {"BinaryFileShorterThanFileAddress", FormatBinary, "\x01\x02\x03", false, {{0, {0xFF}}}, "", 4},
    // An empty file holds nothing to load, whatever its format: the load is
    // not done.
    {"BinaryEmptyFile", FormatBinary, "", false, {{0, {0xFF}}}, ""},
    {"IntelEmptyFile", FormatIntelHex, "", false, {{0, {0xFF}}}, ""},
    {"MosEmptyFile", FormatMosTechnology, "", false, {{0, {0xFF}}}, ""},
    {"MotorolaEmptyFile", FormatMotorolaS, "", false, {{0, {0xFF}}}, ""},
    {"TektronixEmptyFile", FormatTektronixHex, "", false, {{0, {0xFF}}}, ""},
    {"StraightEmptyFile", FormatStraightHex, "", false, {{0, {0xFF}}}, ""},
};

// The row's name becomes part of the test's name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, FormatRead, ::testing::ValuesIn(ReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bufferfilestest
