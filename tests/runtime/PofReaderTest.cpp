/*
 * Checks how TPOFCoreCode reads a POF file and how the result is written to and read from an
 * object stream. The tests assemble file images in memory from a 12-byte head and length-prefixed
 * packets, pass them through ReadFrom, and compare the units, data runs, messages and records that
 * come out. A refusal has two forms: ReadOk 0 with an empty ReadError for a file of another
 * device, and ReadOk 0 with a reason for a damaged one. Fixed records go to a RecordArray owned by
 * the test fixture, fresh for each test. The stream tests need the POF classes registered first,
 * which their fixture does in SetUp.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/TBuffer.h"
#include "runtime/PofReader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the left side by value, so a chain of pluses keeps extending one temporary and the named
// constants used as operands stay unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Lowest byte first, whatever the byte order of the host: Le32(600) gives 58 02 00 00 in hex.
Bytes Le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// The 12-byte file head with a packet count.
Bytes FileHead(std::uint32_t packets) {
    // Eight fixed bytes and the four of the count make up the 12. The count is unsigned here so
    // that a test can pass 0xFFFFFFFF, which the reader reports as negative.
    return Bytes{'P', 'O', 'F', 0, 0x00, 0x00, 0x01, 0x00} + Le32(packets);
}

// A packet whose length field says exactly how many bytes follow.
Bytes Packet(std::uint16_t tag, const Bytes& data) {
    // Tag in two bytes, length in four, both low byte first, so the data start 6 bytes after the
    // packet does. The length leaves those 6 bytes out. Packets with a false length have to be
    // written by hand.
    return Bytes{static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8)} +
           Le32(static_cast<std::uint32_t>(data.size())) + data;
}

// The packets of a small electrical device, as offsets in the file:
//   12  tag 2, 5 bytes: "DEV1" and its zero
//   23  tag 7, 16 bytes: a 12-byte head (mask 0x3F at byte 8), data at 41
//   45  tag 12, 14 bytes
//   65  tag 8, 2 bytes
//   73  end
const Bytes DeviceText = {0x02, 0x00, 0x05, 0x00, 0x00, 0x00, 'D', 'E', 'V', '1', 0x00};
// Kept apart from its packet because it is also the expected content of the unit: the reader
// stores these 12 bytes and leaves the data behind them in the file.
const Bytes ElectricalHead = {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x3F, 0x00, 0x00, 0x00};
// The length 0x10 covers head and data together, 12 + 4 = 16.
const Bytes ElectricalData = Bytes{0x07, 0x00, 0x10, 0x00, 0x00, 0x00} + ElectricalHead + Bytes{0xAA, 0xBB, 0xCC, 0xDD};
// All 14 bytes differ, so a head read from the wrong offset or cut short fails the comparison.
const Bytes ElectricalHead14 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
const Bytes ElectricalHeadPacket = Bytes{0x0C, 0x00, 0x0E, 0x00, 0x00, 0x00} + ElectricalHead14;
// The two data bytes are not zero on purpose: the unit is expected to hold zeros, which shows that
// they were never copied from the file.
const Bytes Terminator = {0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x34, 0x12};
// Constants at namespace scope are initialized in the order they are defined, so the parts above
// must stay in front of this line. The count of 4 must match the packets joined here.
const Bytes TinyPof = FileHead(4) + DeviceText + ElectricalData + ElectricalHeadPacket + Terminator;

// A logical-data packet (tag 6) with 3 data bytes.
const Bytes LogicalData = {0x06, 0x00, 0x0B, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x22, 0x33};

// Parses the image from startAt on. Stream and buffer are gone when this returns, so the tests see
// only what the core code itself has kept. A null records pointer means that record packets are
// skipped.
RecordPtr<TPOFCoreCode> ReadFrom(const Bytes& file, RecordArray* records = nullptr, std::size_t startAt = 0) {
    // Built from iterators, not from a C string, because the images contain zero bytes.
    std::stringbuf buffer(std::string(file.begin(), file.end()), std::ios::in | std::ios::binary);
    // The position is set before the stream exists, so the reader finds it as its starting point.
    buffer.pubseekpos(static_cast<std::streamoff>(startAt), std::ios::in);
    ipstream is(&buffer);
    return RecordPtr<TPOFCoreCode>(new TPOFCoreCode(is, records));
}

TEST(PofReader, ReadsTheUnitsRunsAndKindOfAnElectricalFile) {
    auto code = ReadFrom(TinyPof);
    ASSERT_EQ(code->ReadOk, 1) << code->ReadError;
    EXPECT_TRUE(code->ReadError.empty());
    EXPECT_EQ(code->DataKind, PofKindElectrical);
    // Counts only the bytes behind the head: packet length 16 less the 12-byte head.
    EXPECT_EQ(code->DataSize, 4u);
    EXPECT_EQ(code->Security, 0);

    ASSERT_EQ(code->Units->GetCount(), 4);
    const TPOFUnit* text = code->Units->At(0);
    EXPECT_EQ(text->Tag, 2);
    EXPECT_EQ(text->Length, 5u);
    EXPECT_EQ(text->Data, (Bytes{'D', 'E', 'V', '1', 0}));
    EXPECT_EQ(code->Units->At(1)->Tag, 7);
    EXPECT_EQ(code->Units->At(1)->Length, 16u);
    EXPECT_EQ(code->Units->At(1)->Data, ElectricalHead) << "only the head is kept";
    EXPECT_EQ(code->Units->At(2)->Tag, 12);
    EXPECT_EQ(code->Units->At(2)->Data, ElectricalHead14);
    EXPECT_EQ(code->Units->At(3)->Tag, 8);
    // Data has the size given by Length, but the file's 34 12 does not appear in it.
    EXPECT_EQ(code->Units->At(3)->Data, (Bytes{0, 0})) << "the terminator's data are not read";

    ASSERT_EQ(code->DataRuns->GetCount(), 1);
    // Packet start 23, plus 6 bytes of tag and length, plus the 12-byte head.
    EXPECT_EQ(code->DataRuns->At(0)->FileOffset, 41u);
    EXPECT_EQ(code->DataRuns->At(0)->Size, 4u);
    EXPECT_EQ(code->DataRuns->At(0)->Mask, 0x3F);

    // The device text shows up twice, as a unit with its closing zero and as a message.
    ASSERT_EQ(code->Messages->GetCount(), 1);
    EXPECT_STREQ(code->Messages->At(0), "DEV1");
}

TEST(PofReader, LogicalDataPacketsGiveRunsWithAFullMask) {
    // Tag 6 at 12 (8-byte head, 3 data bytes at 26), then tag 17 at 29
    // (12-byte head, 2 data bytes at 47).
    const Bytes tag17 =
        Bytes{0x11, 0x00, 0x0E, 0x00, 0x00, 0x00, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0} + Bytes{0x44, 0x55};
    auto code = ReadFrom(FileHead(2) + LogicalData + tag17);
    ASSERT_EQ(code->ReadOk, 1) << code->ReadError;
    EXPECT_EQ(code->DataKind, PofKindLogical);
    // Summed over both packets, 3 + 2.
    EXPECT_EQ(code->DataSize, 5u);
    ASSERT_EQ(code->DataRuns->GetCount(), 2);
    EXPECT_EQ(code->DataRuns->At(0)->FileOffset, 26u);
    EXPECT_EQ(code->DataRuns->At(0)->Size, 3u);
    // The 8-byte head of tag 6 supplies no mask here; the run gets all bits set.
    EXPECT_EQ(code->DataRuns->At(0)->Mask, 0xFF);
    EXPECT_EQ(code->DataRuns->At(1)->FileOffset, 47u);
    EXPECT_EQ(code->DataRuns->At(1)->Size, 2u);
    ASSERT_EQ(code->Units->GetCount(), 2);
    EXPECT_EQ(code->Units->At(0)->Data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(code->Units->At(1)->Data.size(), 12u);
}

// With 5 foreign bytes in front, the data lie at 46 in the buffer, yet the run says 41. Whoever
// seeks to a run in such a stream has to add the start position.
TEST(PofReader, OffsetsCountFromWhereTheReadStarts) {
    const Bytes file = Bytes{0xEE, 0xEE, 0xEE, 0xEE, 0xEE} + TinyPof;
    auto code = ReadFrom(file, nullptr, 5);
    ASSERT_EQ(code->ReadOk, 1) << code->ReadError;
    ASSERT_EQ(code->DataRuns->GetCount(), 1);
    EXPECT_EQ(code->DataRuns->At(0)->FileOffset, 41u);
}

TEST(PofReader, TextSecurityAndSkippedPackets) {
    // 599 letters and a closing zero, longer than the 512 bytes a message keeps. The packets after
    // it still parse, so the reader has to move on by the packet length and not by the bytes it
    // kept.
    Bytes longText(600, 'x');
    longText[599] = 0;
    const Bytes file = FileHead(7) + Packet(1, Bytes{'A', 'B', 0, 'C'}) + Packet(4, Bytes{9, 9, 9}) +
                       Packet(3, longText) + Packet(9, {}) + Packet(5, Bytes{0x01, 0x00, 0x77}) + Packet(14, Bytes{1}) +
                       Packet(16, Bytes{2, 2});
    auto code = ReadFrom(file);
    ASSERT_EQ(code->ReadOk, 1) << code->ReadError;
    EXPECT_EQ(code->Units->GetCount(), 0) << "text and skipped packets are not kept";
    EXPECT_EQ(code->DataKind, PofKindNone);
    EXPECT_EQ(code->DataSize, 0u);
    // The value is the first two bytes, 01 00; the third byte, 0x77, is passed over and must not
    // leak into it.
    EXPECT_EQ(code->Security, 1);
    ASSERT_EQ(code->Messages->GetCount(), 2);
    EXPECT_STREQ(code->Messages->At(0), "AB") << "a text ends at its zero";
    EXPECT_EQ(std::string(code->Messages->At(1)), std::string(512, 'x')) << "a text holds at most 512 bytes";
}

// With a count of zero the read succeeds without any packet, not even a terminator.
TEST(PofReader, AnEmptyPacketListIsAcceptable) {
    auto code = ReadFrom(FileHead(0));
    EXPECT_EQ(code->ReadOk, 1) << code->ReadError;
    EXPECT_EQ(code->Units->GetCount(), 0);
    EXPECT_EQ(code->DataKind, PofKindNone);
}

// The three extra bytes could not form a packet's tag and length, so looking at them would fail
// the read. The count alone decides where reading ends.
TEST(PofReader, BytesAfterTheCountedPacketsAreNotExamined) {
    auto code = ReadFrom(TinyPof + Bytes{0xFF, 0xFF, 0x01});
    EXPECT_EQ(code->ReadOk, 1) << code->ReadError;
    EXPECT_EQ(code->Units->GetCount(), 4);
}

// Files that are well formed but not of any device: refused without a
// damage report, so the loader names them as files of another device.
struct ForeignCase {
    // Becomes part of the test's name, so it must be unique within the list and made of letters
    // and digits.
    const char* name;
    Bytes file;
};

class PofForeign : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(PofForeign, IsRefusedAsNotMatched) {
    auto code = ReadFrom(GetParam().file);
    EXPECT_EQ(code->ReadOk, 0);
    EXPECT_TRUE(code->ReadError.empty()) << code->ReadError;
}

// A file is either logical or electrical, and the first packet that settles it binds the rest. Tag
// 12 counts as electrical even without a tag 7, so it clashes with an earlier tag 6. Tags 11 and 0
// are unknown, though their lengths are right.
INSTANTIATE_TEST_SUITE_P(
    Cases, PofForeign,
    ::testing::Values(ForeignCase{"LogicalAfterElectrical", FileHead(3) + ElectricalData + LogicalData + Terminator},
                      ForeignCase{"ElectricalHeadAfterLogical", FileHead(2) + LogicalData + ElectricalHeadPacket},
                      ForeignCase{"UnknownTag", FileHead(2) + Packet(11, Bytes{1, 2}) + Terminator},
                      ForeignCase{"TagZero", FileHead(1) + Packet(0, {})}),
    [](const auto& info) { return std::string(info.param.name); });

// The one unit is the device text before tag 13. What was read up to a refusal stays in the
// object, so ReadOk has to be checked before Units is used.
TEST(PofReader, AnUnknownPacketStopsTheRead) {
    auto code = ReadFrom(FileHead(3) + DeviceText + Packet(13, {}) + Terminator);
    EXPECT_EQ(code->ReadOk, 0);
    EXPECT_EQ(code->Units->GetCount(), 1) << "nothing after the unknown packet is read";
}

// Damaged files: every count, length and offset is checked against the file.
struct DamagedCase {
    const char* name;
    Bytes file;
    const char* reason;  // part of ReadError
};

class PofDamaged : public ::testing::TestWithParam<DamagedCase> {};

// Only a part of the message is compared, which leaves the rest of its wording free to change.
TEST_P(PofDamaged, IsRefusedWithAReason) {
    const DamagedCase& c = GetParam();
    auto code = ReadFrom(c.file);
    EXPECT_EQ(code->ReadOk, 0);
    EXPECT_NE(code->ReadError.find(c.reason), std::string::npos) << code->ReadError;
}

// The first keep bytes of the file; keep must not exceed its size, or the end iterator would lie
// outside the vector.
Bytes Truncated(const Bytes& file, std::size_t keep) {
    return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
}

// Packets are numbered from 1 and offsets given in hex. DataRunCut keeps 43 bytes: packet 2 starts
// at 23, which is 17h, and claims 16 bytes where 14 are left. TerminatorCut loses one byte that is
// never read, yet the length is still checked. HugeLength would wrap around if added to a 32-bit
// offset. Each short head is one byte below its minimum, except the empty tag 17. 0x10000 is one
// more than the two-byte data count in a unit's stream form can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, PofDamaged,
    ::testing::Values(
        DamagedCase{"Empty", {}, "too short for a POF header"},
        DamagedCase{"HeadCut", Truncated(TinyPof, 11), "too short for a POF header"},
        DamagedCase{"NegativeCount", FileHead(0xFFFFFFFF) + Terminator, "negative"},
        DamagedCase{"MorePacketsCountedThanPresent", FileHead(5) + DeviceText + Terminator,
                    "ends before packet 3 of 5"},
        DamagedCase{"PacketHeadCut", Truncated(TinyPof, 15), "ends before packet 1"},
        DamagedCase{"DataRunCut", Truncated(TinyPof, 43), "packet 2 (tag 7) at offset 17h is 16 bytes long"},
        DamagedCase{"TerminatorCut", Truncated(TinyPof, 72), "packet 4 (tag 8)"},
        DamagedCase{"HugeLength", FileHead(1) + Bytes{0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 'x', 0},
                    "more than the rest"},
        DamagedCase{"LogicalHeadShort", FileHead(1) + Packet(6, Bytes{1, 2, 3, 4, 5, 6, 7}),
                    "too short for its 8-byte head"},
        DamagedCase{"ElectricalHeadShort", FileHead(1) + Packet(7, Bytes(11, 0)), "too short for its 12-byte head"},
        DamagedCase{"Tag12HeadShort", FileHead(1) + Packet(12, Bytes(13, 0)), "too short for its 14-byte head"},
        DamagedCase{"Tag17HeadShort", FileHead(1) + Packet(17, {}), "too short for its 12-byte head"},
        DamagedCase{"SecurityShort", FileHead(1) + Packet(5, Bytes{1}), "too short for its value"},
        DamagedCase{"DeviceTextTooLongToKeep", FileHead(1) + Packet(2, Bytes(0x10000, 'a')), "too long to keep"},
        DamagedCase{"TerminatorTooLongToKeep", FileHead(1) + Packet(8, Bytes(0x10000, 0)), "too long to keep"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- fixed records ---------------------------------------------------------------------

class PofRecords : public ::testing::Test {
protected:
    // Records of 3 bytes, each written with a zero after it.
    static Bytes RecordPacket(const std::string& a, const std::string& b) {
        // Both strings must have exactly 3 characters, since the length 12 is fixed: 4 bytes of
        // count and 2 records of 3 + 1. The file states no record size; it follows from (12 - 4) /
        // 2 - 1 = 3.
        return Bytes{0x0A, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00} + Bytes(a.begin(), a.end()) +
               Bytes{0} + Bytes(b.begin(), b.end()) + Bytes{0};
    }

    // Fetches one record as a string of RecordSize characters. The buffer has one spare byte,
    // dropped from the result, and is filled with 0xEE so that a byte GetRecord leaves unwritten
    // shows in the comparison.
    std::string At(std::size_t index) const {
        std::vector<std::uint8_t> out(records.RecordSize() + 1u, 0xEE);
        EXPECT_TRUE(records.GetRecord(static_cast<BufferAddress>(index), out.data()));
        return std::string(out.begin(), out.end() - 1);
    }

    // Has to be declared before records, which is constructed from it; members are built in order
    // of declaration and destroyed in reverse.
    TBuffer store{0x4000, 16};
    RecordArray records{20, store};
};

// Whole packets change places, not single records: the second packet's pair comes first, but b1y
// still precedes b2y.
TEST_F(PofRecords, ALaterPacketsRecordsGoInFront) {
    auto code = ReadFrom(FileHead(3) + RecordPacket("a1x", "a2x") + RecordPacket("b1y", "b2y") + Terminator, &records);
    ASSERT_EQ(code->ReadOk, 1) << code->ReadError;
    EXPECT_EQ(records.RecordSize(), 3) << "the record size follows the file's records";
    ASSERT_EQ(records.Count(), 4u);
    EXPECT_EQ(At(0), "b1y");
    EXPECT_EQ(At(1), "b2y");
    EXPECT_EQ(At(2), "a1x");
    EXPECT_EQ(At(3), "a2x");
    EXPECT_EQ(code->Units->GetCount(), 1) << "record packets are not kept as units";
}

TEST_F(PofRecords, PacketsBeyondTheInitialCapacityKeepTheirOrder) {
    // Two packets of 600 one-byte records (each followed by its zero): the
    // array grows past its 500 records while the first packet's move up.
    auto packet = [](std::uint8_t first) {
        // 600 records of 2 bytes follow the count, so the size works out as 1200 / 600 - 1 = 1.
        Bytes data = Le32(600);
        // The values run from first to first + 99 and repeat, so the two packets cover 0 to 99 and
        // 100 to 199 and never share a value.
        for (int i = 0; i < 600; ++i) data = data + Bytes{static_cast<std::uint8_t>(first + i % 100), 0};
        return Packet(10, data);
    };
    auto code = ReadFrom(FileHead(2) + packet(0) + packet(100), &records);
    ASSERT_EQ(code->ReadOk, 1) << code->ReadError;
    ASSERT_EQ(records.RecordSize(), 1);
    ASSERT_EQ(records.Count(), 1200u);
    EXPECT_EQ(records.Capacity(), 1200u);
    // The second packet now fills 0 to 599. The cast is needed because char may be signed, and
    // values such as 199 would compare as negative. The samples are the first record, the end of
    // the first cycle and the last record.
    for (std::size_t i : {0u, 99u, 599u}) EXPECT_EQ(static_cast<std::uint8_t>(At(i)[0]), 100 + i % 100) << i;
    // The first packet has moved up by 600, so index 699 holds its record 99.
    for (std::size_t i : {600u, 699u, 1199u}) EXPECT_EQ(static_cast<std::uint8_t>(At(i)[0]), (i - 600) % 100) << i;
}

// The second file has no record packet, so the array would still show the first file's two records
// if the read did not clear it at the start.
TEST_F(PofRecords, TheArrayIsEmptiedBeforeEveryRead) {
    auto first = ReadFrom(FileHead(1) + RecordPacket("a1x", "a2x"), &records);
    ASSERT_EQ(records.Count(), 2u);
    auto second = ReadFrom(FileHead(1) + Terminator, &records);
    EXPECT_EQ(records.Count(), 0u);
    EXPECT_EQ(records.Capacity(), 500u);
}

TEST_F(PofRecords, OnlyTheFirstRecordPacketSetsTheRecordSize) {
    // Second packet: 2 records of 5 bytes + zero; only the first 3 of each are kept.
    const Bytes longer = {0x0A, 0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 'c',
                          '1',  'c',  'c',  'c',  0,    'c',  '2',  'c',  'c',  'c',  0};
    // Third packet: 1 record of 1 byte + zero, padded with zeros.
    const Bytes shorter = {0x0A, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'd', 0};
    auto code = ReadFrom(FileHead(3) + RecordPacket("a1x", "a2x") + longer + shorter, &records);
    ASSERT_EQ(code->ReadOk, 1) << code->ReadError;
    EXPECT_EQ(records.RecordSize(), 3);
    ASSERT_EQ(records.Count(), 5u);
    // The length is given because a plain literal would end at its first zero.
    EXPECT_EQ(At(0), std::string("d\0\0", 3));
    EXPECT_EQ(At(1), "c1c");
    EXPECT_EQ(At(2), "c2c");
    EXPECT_EQ(At(3), "a1x");
}

struct SkippedRecordCase {
    const char* name;
    Bytes packet;
};

// Adds the parameter through WithParamInterface, since TestWithParam would bring in a second
// ::testing::Test base beside the one from PofRecords.
class PofRecordSkipped : public PofRecords, public ::testing::WithParamInterface<SkippedRecordCase> {};

TEST_P(PofRecordSkipped, TheRestOfTheFileIsStillRead) {
    // The terminator behind the bad packet shows that the reader skips it by its length and goes
    // on.
    auto code = ReadFrom(FileHead(2) + GetParam().packet + Terminator, &records);
    ASSERT_EQ(code->ReadOk, 1) << code->ReadError;
    EXPECT_EQ(records.Count(), 0u);
    EXPECT_EQ(records.RecordSize(), 20) << "a skipped packet sets no record size";
    ASSERT_EQ(code->Units->GetCount(), 1);
    EXPECT_EQ(code->Units->At(0)->Tag, 8);
}

// NoCount has 2 bytes where the count needs 4. ZeroCount would mean a division by zero. Three
// bytes do not divide into 2 records, nor 2 bytes into 5. NoRecordBytes divides evenly, 0 / 5 = 0,
// so a test of the remainder alone would let it through, although a record needs at least its
// closing zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, PofRecordSkipped,
    ::testing::Values(SkippedRecordCase{"NoCount", Packet(10, Bytes{1, 0})},
                      SkippedRecordCase{"ZeroCount", Packet(10, Bytes{0, 0, 0, 0, 'a', 0})},
                      SkippedRecordCase{"RecordsDoNotFillThePacket", Packet(10, Bytes{2, 0, 0, 0, 'a', 0, 'b'})},
                      SkippedRecordCase{"MoreRecordsThanBytes", Packet(10, Bytes{5, 0, 0, 0, 'a', 0})},
                      SkippedRecordCase{"NoRecordBytes", Packet(10, Bytes{5, 0, 0, 0})}),
    [](const auto& info) { return std::string(info.param.name); });

// The packet is well formed, one record of one byte, so the missing array is the sole reason to
// skip it.
TEST(PofReader, RecordPacketsAreSkippedWithoutARecordArray) {
    const Bytes records = {0x0A, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'a', 0};
    auto code = ReadFrom(FileHead(2) + records + Terminator);
    ASSERT_EQ(code->ReadOk, 1) << code->ReadError;
    EXPECT_EQ(code->Units->GetCount(), 1);
}

// --- stream form ---------------------------------------------------------------------

class PofStream : public ::testing::Test {
protected:
    // Objects are stored under their class names, so the classes are registered before a test
    // reads or writes one. This runs for each test, so the registration is repeated within one
    // process.
    void SetUp() override { RegisterPofStreamClasses(); }
};

// A core code with one terminator unit, DataSize 0x10 and DataKind 1, as an object.
const Bytes CoreCodeObject =
    Bytes{0x02, '[', 12, 'T', 'P', 'O', 'F', 'C', 'o', 'r', 'e', 'C', 'o', 'd', 'e'} +
    Bytes{0x02, '[', 14, 'T', 'P', 'O', 'F', 'C', 'o', 'l', 'l', 'e', 'c', 't', 'i', 'o', 'n'} + Le32(1) + Le32(20) +
    Le32(10) + Bytes{0x02, '[', 8, 'T', 'P', 'O', 'F', 'U', 'n', 'i', 't'} +
    Bytes{0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, ']'} + Bytes{']'} + Le32(0x10) +
    Bytes{0x01, 0x00} + Bytes{']'};

// Each object is 02, an opening bracket, the length of the class name, the name, the content and a
// closing bracket. The core code's content is its unit collection, DataSize in four bytes and
// DataKind in two. A unit holds its tag, its length and then a separate two-byte count of the data
// bytes kept.
TEST_F(PofStream, WritesTheStoredForm) {
    TPOFCoreCode code;
    code.Units->Insert(new TPOFUnit(PofTagTerminator, 2, Bytes{0, 0}));
    code.DataSize = 0x10;
    code.DataKind = PofKindElectrical;
    std::stringbuf buffer(std::ios::out | std::ios::binary);
    opstream os(&buffer);
    os.WriteObject(&code);
    ASSERT_TRUE(os.good());
    const std::string written = buffer.str();
    EXPECT_EQ(Bytes(written.begin(), written.end()), CoreCodeObject);
    // The core code lives on the stack here and no RecordPtr holds it, so its dependents are
    // released by hand, after the stream has finished with them.
    code.ReleaseDependents();
}

TEST_F(PofStream, ReadsTheStoredForm) {
    std::stringbuf buffer(std::string(CoreCodeObject.begin(), CoreCodeObject.end()), std::ios::in | std::ios::binary);
    ipstream is(&buffer);
    RecordPtr<TPOFCoreCode> code(is.ReadObject<TPOFCoreCode>());
    ASSERT_NE(code, nullptr);
    // No file was parsed, but an object restored from a stream counts as read.
    EXPECT_EQ(code->ReadOk, 1);
    EXPECT_EQ(code->Security, 0);
    EXPECT_EQ(code->DataSize, 0x10u);
    EXPECT_EQ(code->DataKind, PofKindElectrical);
    ASSERT_EQ(code->Units->GetCount(), 1);
    EXPECT_EQ(code->Units->At(0)->Tag, 8);
    EXPECT_EQ(code->Units->At(0)->Length, 2u);
    EXPECT_EQ(code->Units->At(0)->Data, (Bytes{0, 0}));
    EXPECT_EQ(code->DataRuns->GetCount(), 0);
    EXPECT_EQ(code->Messages->GetCount(), 0);
    EXPECT_EQ(code->Records, nullptr);
}

// The file sets Security to 1 and yields a run and a message, so the empty values in the copy show
// that the stream form leaves them out. Code that needs the runs has to read the POF file again.
TEST_F(PofStream, ACoreCodeReadFromAFileComesBackWithoutRunsOrMessages) {
    auto original = ReadFrom(FileHead(5) + DeviceText + Packet(5, Bytes{1, 0}) + ElectricalData + ElectricalHeadPacket +
                             Terminator);
    ASSERT_EQ(original->ReadOk, 1) << original->ReadError;
    // Open both ways: reading and writing have separate positions, so the input stream starts at
    // the first byte written.
    std::stringbuf buffer(std::ios::in | std::ios::out | std::ios::binary);
    opstream os(&buffer);
    os.WriteObject(original.get());
    ipstream is(&buffer);
    RecordPtr<TPOFCoreCode> copy(is.ReadObject<TPOFCoreCode>());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->DataSize, original->DataSize);
    EXPECT_EQ(copy->DataKind, original->DataKind);
    EXPECT_EQ(copy->Security, 0);
    EXPECT_EQ(copy->DataRuns->GetCount(), 0);
    EXPECT_EQ(copy->Messages->GetCount(), 0);
    ASSERT_EQ(copy->Units->GetCount(), original->Units->GetCount());
    for (std::int32_t i = 0; i < copy->Units->GetCount(); ++i) {
        EXPECT_EQ(copy->Units->At(i)->Tag, original->Units->At(i)->Tag) << i;
        // For the tag 7 unit, Length is 16 while Data has 12 bytes. Both must survive, which is
        // why the stream form stores the two numbers separately.
        EXPECT_EQ(copy->Units->At(i)->Length, original->Units->At(i)->Length) << i;
        EXPECT_EQ(copy->Units->At(i)->Data, original->Units->At(i)->Data) << i;
    }
}

struct BadStreamCase {
    const char* name;
    Bytes bytes;
};

// Inherits the class registration, so a case fails because of its content and not because a class
// name is unknown.
class PofBadStream : public PofStream, public ::testing::WithParamInterface<BadStreamCase> {};

// A broken part at any depth drops the whole core code: the caller gets null and the stream is
// marked bad, never a half-filled object.
TEST_P(PofBadStream, GivesAMissingRecord) {
    const Bytes& bytes = GetParam().bytes;
    std::stringbuf buffer(std::string(bytes.begin(), bytes.end()), std::ios::in | std::ios::binary);
    ipstream is(&buffer);
    EXPECT_EQ(is.ReadObject<TPOFCoreCode>(), nullptr);
    EXPECT_TRUE(is.bad());
}

// The same openings as in CoreCodeObject, split up so that a case can break off or go wrong after
// any of them.
const Bytes CoreCodeName = {0x02, '[', 12, 'T', 'P', 'O', 'F', 'C', 'o', 'r', 'e', 'C', 'o', 'd', 'e'};
const Bytes CollectionName = {0x02, '[', 14, 'T', 'P', 'O', 'F', 'C', 'o', 'l', 'l', 'e', 'c', 't', 'i', 'o', 'n'};
const Bytes UnitName = {0x02, '[', 8, 'T', 'P', 'O', 'F', 'U', 'n', 'i', 't'};

// A single 00 stands for a null object, first in place of the collection and then in place of its
// one unit. UnitDataCut announces 5 data bytes and supplies 2. SizesCut has a complete empty
// collection but only one of the four bytes of DataSize.
INSTANTIATE_TEST_SUITE_P(
    Cases, PofBadStream,
    ::testing::Values(
        BadStreamCase{"NoUnits", CoreCodeName + Bytes{0x00} + Le32(0) + Bytes{0, 0, ']'}},
        BadStreamCase{"NullUnit", CoreCodeName + CollectionName + Le32(1) + Le32(1) + Le32(1) + Bytes{0x00, ']'} +
                                      Le32(0) + Bytes{0, 0, ']'}},
        BadStreamCase{"UnitDataCut", CoreCodeName + CollectionName + Le32(1) + Le32(1) + Le32(1) + UnitName +
                                         Bytes{0x02, 0x00, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 'a', 'b'}},
        BadStreamCase{"SizesCut", CoreCodeName + CollectionName + Le32(0) + Le32(0) + Le32(0) + Bytes{']', 0x10}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
