/*
 * Checks the stored form of a file transfer record against bytes laid out by hand, so a reader and
 * a writer that were wrong in the same way would still be noticed. The layout is read into a
 * record, compared field by field and written back. The other tests cover the limits of the name
 * field and the group that each split mode stands for.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "bufferfiles/FileTransferRecord.h"

namespace {

// The record as a project file stores it, laid out by hand.
FileTransferRecord::Bytes StoredRecord() {
    FileTransferRecord::Bytes bytes{};
    // Copies the 13 characters without a terminator; the zeroed array supplies it.
    std::memcpy(bytes.data(), "/data/rom.hex", 13);
    const std::uint8_t tail[] = {
        0x78, 0x56, 0x34, 0x12,  // file address 0x12345678
        0x00, 0x10, 0x00, 0x00,  // buffer address 0x1000
        0x00, 0x00, 0x04, 0x00,  // size 0x40000
        0x02, 0x00,              // Intel HEX
        0x01, 0x00,              // file split: even
        0x06, 0x00,              // buffer split: 4th of 4
        0x03, 0x00,              // clear with ones
    };
    // The name field takes the first 1024 bytes and the numbers follow without padding, low byte
    // first: three of 4 bytes and four of 2 make 20, hence 1044 in all.
    std::memcpy(bytes.data() + 1024, tail, sizeof tail);
    return bytes;
}

TEST(FileTransferRecord, ReadsAndWritesTheStoredLayout) {
    const auto stored = StoredRecord();
    const FileTransferRecord record = FileTransferRecord::FromBytes(stored.data());
    EXPECT_STREQ(record.FileName, "/data/rom.hex");
    EXPECT_EQ(record.FileAddress, 0x12345678u);
    EXPECT_EQ(record.BufferAddress, 0x1000u);
    EXPECT_EQ(record.Size, 0x40000u);
    EXPECT_EQ(record.Format, FormatIntelHex);
    EXPECT_EQ(record.FileSplitMode, SplitEven);
    EXPECT_EQ(record.BufferSplitMode, SplitFourthOf4);
    EXPECT_EQ(record.ClearMode, ClearOnes);
    EXPECT_EQ(record.ToBytes(), stored);
    EXPECT_EQ(FileTransferRecord::ByteSize, 1044u);
}

TEST(FileTransferRecord, NameWithoutTerminatorStaysTerminated) {
    FileTransferRecord::Bytes stored{};
    // No zero is left in the name field, so the reader has to give up the last character for the
    // terminator, and 1023 remain.
    std::memset(stored.data(), 'a', 1024);
    const FileTransferRecord record = FileTransferRecord::FromBytes(stored.data());
    EXPECT_EQ(std::strlen(record.FileName), 1023u);
}

TEST(FileTransferRecord, RefusesANameThatDoesNotFit) {
    FileTransferRecord record;
    ASSERT_TRUE(record.SetFileName("/short"));
    // With its terminator this name needs 1025 bytes, one more than the field has. The refusal
    // must leave the earlier name untouched.
    const std::string longName(1024, 'x');
    EXPECT_FALSE(record.SetFileName(longName.c_str()));
    EXPECT_STREQ(record.FileName, "/short");
}

TEST(FileTransferRecord, SplitGroups) {
    const SplitGroup expected[] = {{1, 0}, {2, 0}, {2, 1}, {4, 0}, {4, 1}, {4, 2}, {4, 3}};
    // The mode is the index into the table: mode 6 gives {4, 3}, the fourth of four, counted from
    // 0.
    for (std::uint16_t mode = 0; mode < SplitModeCount; ++mode) {
        EXPECT_EQ(SplitGroupOf(mode).size, expected[mode].size) << mode;
        EXPECT_EQ(SplitGroupOf(mode).index, expected[mode].index) << mode;
    }
    EXPECT_FALSE(IsValidSplitMode(7));
}

}  // namespace
