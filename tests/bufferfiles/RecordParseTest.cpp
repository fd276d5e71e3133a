// Parsing and formatting of single records, one table per record class.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bufferfiles/IntelHexRecord.h"
#include "bufferfiles/MosTechnologyRecord.h"
#include "bufferfiles/MotorolaSRecord.h"
#include "bufferfiles/TektronixHexRecord.h"

namespace {

// Invalid stands for a refusal with neither error flag set, such as a bad digit; the two flags are
// expected to exclude each other.
enum Outcome { Valid, LengthError, ChecksumError, Invalid };

// Address and data matter only for Valid cases, so failing cases leave them at their defaults.
struct ParseCase {
    const char* name;
    const char* text;
    Outcome outcome;
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data = {};
};

// Works for any record class with Parse and the members Valid, LengthError, ChecksumError,
// Address, Count and Data. A failed ASSERT leaves only this function, so the remaining cases of
// the table still run.
template <class Record>
void CheckParse(const ParseCase& c) {
    SCOPED_TRACE(c.name);
    Record record;
    const bool valid = record.Parse(c.text);
    EXPECT_EQ(valid, c.outcome == Valid);
    EXPECT_EQ(record.Valid, c.outcome == Valid);
    EXPECT_EQ(record.LengthError, c.outcome == LengthError);
    EXPECT_EQ(record.ChecksumError, c.outcome == ChecksumError);
    if (c.outcome == Valid) {
        EXPECT_EQ(record.Address, c.address);
        // Must hold before the next line, which reads Count bytes from Data. Only those are
        // compared, since Data may be larger than the record.
        ASSERT_EQ(record.Count, c.data.size());
        EXPECT_EQ(std::vector<std::uint8_t>(record.Data.begin(), record.Data.begin() + record.Count), c.data);
    }
}

// The checksum makes all bytes add up to zero modulo 256: 04 + 00 + 10 + 00 + 01 + 02 + 03 + 04 is
// 0x1E, so it is 0xE2. Wrong lengths are reported as such even where the checksum would not fit
// either.
TEST(IntelHexRecord, Parse) {
    const ParseCase cases[] = {
        {"data", ":0400100001020304E2", Valid, 0x10, {1, 2, 3, 4}},
        {"lower case and blanks", " :04001000010203 04e2\r\n", Valid, 0x10, {1, 2, 3, 4}},
        {"end", ":00000001FF", Valid, 0, {}},
        {"checksum", ":0400100001020304E3", ChecksumError},
        {"one digit short", ":0400100001020304E", LengthError},
        {"count larger than the digits", ":0500100001020304E2", LengthError},
        {"no count", ":0", LengthError},
        {"bad digit", ":04001000010G0304E2", Invalid},
        {"bad count digit", ":G400100001020304E2", Invalid},
    };
    for (const auto& c : cases) CheckParse<IntelHexRecord>(c);
}

// A line without a leading colon counts as a comment. It is valid if it holds just hex digits and
// blanks, or nothing; other text is refused, yet Comment is still set and no error flag is.
TEST(IntelHexRecord, CommentLines) {
    IntelHexRecord record;
    EXPECT_TRUE(record.Parse("0123ABC"));
    EXPECT_TRUE(record.Comment);
    EXPECT_EQ(record.Type, ';');
    EXPECT_EQ(record.Text, "0123ABC");
    EXPECT_TRUE(record.Parse(" 01 23abc\t"));
    EXPECT_EQ(record.Text, "0123ABC") << "a comment is kept cleaned and in upper case";
    EXPECT_TRUE(record.Parse(""));
    EXPECT_FALSE(record.Parse(";written by hand"));
    EXPECT_TRUE(record.Comment);
    EXPECT_FALSE(record.LengthError);
    EXPECT_FALSE(record.ChecksumError);
}

// 0x3B is the code of ';', the Type that marks a comment, so a record whose type byte has this
// value must not be mistaken for one. The checksum fits: 3B + C5 = 0x100.
TEST(IntelHexRecord, TypeByteIsKeptApartFromComments) {
    IntelHexRecord record;
    ASSERT_TRUE(
        record.Parse(":000000"
                     "3B"
                     "C5"));
    EXPECT_FALSE(record.Comment);
    EXPECT_EQ(record.TypeByte, 0x3B);
}

// The text starts at the type digit, without the S. The count covers address, data and checksum,
// so S1 with 4 data bytes has 2 + 4 + 1 = 7, and a count of 2 cannot even hold address and
// checksum. For S0 and S9 the address bytes are delivered as part of the data and Address stays 0.
TEST(MotorolaSRecord, Parse) {
    const ParseCase cases[] = {
        {"header", "00600004844521B", Valid, 0, {0x00, 0x00, 0x48, 0x44, 0x52}},
        {"S1", "107001001020304DE", Valid, 0x10, {1, 2, 3, 4}},
        {"lower case and blanks", "1070010 01020304de\r\n", Valid, 0x10, {1, 2, 3, 4}},
        {"S2", "206010000AABB93", Valid, 0x10000, {0xAA, 0xBB}},
        {"S3", "30700000010CCDD3F", Valid, 0x10, {0xCC, 0xDD}},
        {"S9", "9030000FC", Valid, 0, {0x00, 0x00}},
        {"checksum", "107001001020304DF", ChecksumError},
        {"count larger than the digits", "108001001020304DE", LengthError},
        {"count too small for the address", "1020000", LengthError},
        {"type not a digit", "X07001001020304DE", Invalid},
        {"bad digit", "10700100102030GDE", Invalid},
    };
    for (const auto& c : cases) CheckParse<MotorolaSRecord>(c);
}

// The checksum is a plain 16-bit sum of count, address and data: 02 + 00 + 20 + AA + BB = 0x0187.
// A count of zero ends the parse, so the 0001 in the end record is not taken as an address.
TEST(MosTechnologyRecord, Parse) {
    const ParseCase cases[] = {
        {"data", "04001001020304001E", Valid, 0x10, {1, 2, 3, 4}},
        {"data with line end", "020020AABB0187\r\n", Valid, 0x20, {0xAA, 0xBB}},
        {"end record", "0000010001", Valid, 0, {}},
        {"end record takes anything after the count", "00zz", Valid, 0, {}},
        {"checksum", "04001001020304001F", ChecksumError},
        {"short", "04001001020304001", LengthError},
        {"empty", "", LengthError},
        {"bad digit", "0400100102030G001E", Invalid},
    };
    for (const auto& c : cases) CheckParse<MosTechnologyRecord>(c);
}

// Both checksums add up hex digits, not bytes. In the second case the header gives 0 + 0 + 0 + 0 +
// 0 + 2 = 02 and the data A + 0 + B + 1 = 0x16.
TEST(TektronixHexRecord, Parse) {
    const ParseCase cases[] = {
        {"data", "00100405010203040A", Valid, 0x10, {1, 2, 3, 4}},
        {"data with line end", "00000202A0B116\r\n", Valid, 0, {0xA0, 0xB1}},
        {"end record", "0000000000", Valid, 0, {}},
        {"header checksum", "00100406010203040A", ChecksumError},
        {"data checksum", "00100405010203040B", ChecksumError},
        {"lower-case digits are not digits", "00000202a0b116", Invalid},
        {"one data byte short", "001004050102030A", LengthError},
        {"odd digit count", "00100405010203040A0", LengthError},
        {"short header", "0010040", LengthError},
    };
    for (const auto& c : cases) CheckParse<TektronixHexRecord>(c);
}

// Argument order differs: the Motorola Format takes the type first and the count last, the others
// start with the count. With a count of zero the data pointer may be null. The Intel text comes
// without its colon, and Parse would take it for a comment unless one is put in front.
TEST(RecordFormat, ExactTexts) {
    const std::uint8_t four[] = {1, 2, 3, 4};
    const std::uint8_t upper[] = {0, 0};
    EXPECT_EQ(IntelHexRecord::Format(4, 0x0010, 0, four), "0400100001020304E2");
    EXPECT_EQ(IntelHexRecord::Format(2, 0, 4, upper), "020000040000FA");
    EXPECT_EQ(MotorolaSRecord::Format('1', 0x10, four, 4), "107001001020304DE");
    EXPECT_EQ(MotorolaSRecord::Format('9', 0, nullptr, 0), "9030000FC");
    EXPECT_EQ(MotorolaSRecord::Format('8', 0, nullptr, 0), "804000000FB");
    EXPECT_EQ(MotorolaSRecord::Format('7', 0, nullptr, 0), "70500000000FA");
    EXPECT_EQ(MosTechnologyRecord::Format(4, 0x10, four), "04001001020304001E");
    EXPECT_EQ(MosTechnologyRecord::Format(0, 0x800, nullptr), "0008000008");
    EXPECT_EQ(TektronixHexRecord::Format(4, 0x10, four), "00100405010203040A");
    EXPECT_EQ(TektronixHexRecord::Format(0, 0, nullptr), "0000000000");
}

}  // namespace
