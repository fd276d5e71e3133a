/*
 * Checks an array of fixed-size records that lives in a paged buffer and resizes that buffer as it
 * grows. The fixture turns short texts into records and back, so the tests can follow the order of
 * records by name through inserts, growth and page edges. The array and the buffer are inspected
 * together, since the buffer's size has to equal capacity times record size.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "foundation/TBuffer.h"

namespace {

// Records of 20 bytes holding a short text, as the POF reader keeps them.
class RecordArrayFixture : public ::testing::Test {
protected:
    static constexpr std::uint16_t RecordSize = 20;
    using Record = std::array<std::uint8_t, RecordSize>;
    using Text = std::array<std::uint8_t, RecordSize + 1>;

    // Cuts the text at 20 characters and pads a shorter one with zeros. A full record has no
    // terminator of its own, which is why Text has one byte more.
    static Record Make(const char* text) {
        Record r{};
        for (std::size_t i = 0; text[i] != '\0' && i < RecordSize; ++i) {
            r[i] = static_cast<std::uint8_t>(text[i]);
        }
        return r;
    }

    std::string At(std::size_t index) const {
        Text out;
        // The filler is not zero, so the check of the last byte proves that GetRecord wrote the
        // terminator itself.
        out.fill(0xEE);
        EXPECT_TRUE(records.GetRecord(static_cast<BufferAddress>(index), out.data()));
        EXPECT_EQ(out[RecordSize], 0) << "no terminator after the record";
        return std::string(reinterpret_cast<const char*>(out.data()));
    }

    // Must be declared before the array, which is built on it and sets its size to 500 records at
    // once.
    TBuffer buffer{100, 1};
    RecordArray records{RecordSize, buffer};
};

TEST_F(RecordArrayFixture, StartsWithRoomForFiveHundredRecords) {
    EXPECT_EQ(records.Count(), 0u);
    EXPECT_EQ(records.Capacity(), 500u);
    EXPECT_EQ(buffer.Size(), 500u * RecordSize);
}

TEST_F(RecordArrayFixture, GrowsByOneHundredRecordsPastTheCapacity) {
    for (int i = 0; i < 500; ++i) {
        records.AppendSlot();
    }
    EXPECT_EQ(records.Capacity(), 500u);
    EXPECT_EQ(buffer.Size(), 10000u);
    records.AppendSlot();  // the 501st
    EXPECT_EQ(records.Count(), 501u);
    EXPECT_EQ(records.Capacity(), 600u);
    EXPECT_EQ(buffer.Size(), 12000u);
}

TEST_F(RecordArrayFixture, InsertMovesTheLaterRecordsUp) {
    ASSERT_TRUE(records.InsertRecord(0, Make("beta").data()));
    ASSERT_TRUE(records.InsertRecord(1, Make("delta").data()));  // at the end: nothing moves
    ASSERT_TRUE(records.InsertRecord(0, Make("alpha").data()));  // at the front
    ASSERT_TRUE(records.InsertRecord(2, Make("gamma").data()));  // in the middle
    EXPECT_EQ(records.Count(), 4u);
    EXPECT_EQ(At(0), "alpha");
    EXPECT_EQ(At(1), "beta");
    EXPECT_EQ(At(2), "gamma");
    EXPECT_EQ(At(3), "delta");
}

TEST_F(RecordArrayFixture, InsertKeepsOrderAcrossGrowthAndPageEdges) {
    // 20-byte records straddle the 1 KB page edges; inserting at the front
    // moves everything through them and past a capacity step.
    for (int i = 0; i < 520; ++i) {
        const std::string text = "r" + std::to_string(i);
        ASSERT_TRUE(records.InsertRecord(0, Make(text.c_str()).data()));
    }
    EXPECT_EQ(records.Count(), 520u);
    EXPECT_EQ(records.Capacity(), 600u);
    for (std::size_t i = 0; i < 520; ++i) {
        // Each insert at the front pushes the earlier records up, so r519 comes first and r0 last.
        ASSERT_EQ(At(i), "r" + std::to_string(519 - i)) << i;
    }
}

TEST_F(RecordArrayFixture, RefusesIndexesOutsideTheBuffer) {
    EXPECT_FALSE(records.InsertRecord(-1, Make("x").data()));
    EXPECT_EQ(records.Count(), 0u);

    Text out;
    out.fill(0xEE);
    // The low 32 bits of the last index are zero. If it were narrowed to 32 bits on the way, it
    // would pass as record 0.
    for (BufferAddress index : {BufferAddress{-1}, BufferAddress{500}, BufferAddress{1} << 40}) {
        EXPECT_FALSE(records.GetRecord(index, out.data())) << index;
        EXPECT_EQ(out[0], 0);
    }
    // A slot not yet filled lies inside the buffer and reads as erased bytes.
    EXPECT_TRUE(records.GetRecord(499, out.data()));
    EXPECT_EQ(out[0], 0xFF);
}

TEST_F(RecordArrayFixture, ResetTakesANewRecordSize) {
    records.InsertRecord(0, Make("old").data());
    records.Reset(8);
    EXPECT_EQ(records.RecordSize(), 8);
    EXPECT_EQ(records.Count(), 0u);
    EXPECT_EQ(records.Capacity(), 500u);
    // 500 records of 8 bytes: the buffer shrinks from 10000 bytes.
    EXPECT_EQ(buffer.Size(), 4000u);
}

}  // namespace
