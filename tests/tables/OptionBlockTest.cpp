/*
 * Checks the stored form of an option block and the functions that work on it. StoredBlock and
 * ExpectedBlock describe the same block, once as 456 bytes and once as fields, so reading,
 * writing, counting and value access are held to one example. The page tests build blocks from
 * item counts and cut them with a table of bounds, in the order numbers, check groups, radio
 * groups. The last test covers descriptor lists shorter than the index asked for.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "tables/OptionBlock.h"

namespace {

// A stored block written out by hand: every field at its offset, words
// little-endian, a few slots at both ends of each array.
std::array<std::uint8_t, 456> StoredBlock() {
    // The braces zero the array, so slots not put below match the fields that ExpectedBlock leaves
    // at their defaults.
    std::array<std::uint8_t, 456> b{};
    auto put = [&b](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t v : bytes) b[at++] = v;
    };
    put(0, {0x05, 0x00, 0x00, 0x80});    // radio mask 0x80000005
    put(4, {0x0F, 0x00, 0x00, 0x00});    // number mask 0xF
    put(8, {0x7F, 0x00, 0x00, 0x00});    // check mask 0
    put(12, {0x00, 0x01, 0x00, 0x00});   // check mask 1 = 0x100
    put(132, {0x01, 0x02, 0x03, 0x04});  // check mask 31
    put(136, {0x0F, 0x00, 0x00, 0x00});  // check value 0
    put(260, {0xAA, 0xBB, 0xCC, 0xDD});  // check value 31
    put(264, {0xFF, 0xFF, 0x00, 0x00});  // number 0 = 0xFFFF
    put(268, {0xFE, 0xFF, 0xFF, 0xFF});  // number 1 = -2
    put(388, {0x78, 0x56, 0x34, 0x12});  // number 31
    put(392, {0x02, 0x00});              // radio choice 0
    put(394, {0xFF, 0xFF});              // radio choice 1 = 0xFFFF
    // Choices take two bytes: 392 + 31 * 2 = 454, so this one fills the last two of the 456 bytes.
    put(454, {0x34, 0x12});              // radio choice 31
    return b;
}

// Must be kept in step with StoredBlock; the read and write tests compare the two.
TOptionBlock ExpectedBlock() {
    TOptionBlock block;
    block.RadioMask = 0x80000005;
    block.NumberMask = 0xF;
    block.CheckMasks[0] = 0x7F;
    block.CheckMasks[1] = 0x100;
    block.CheckMasks[31] = 0x04030201;
    block.CheckValues[0] = 0xF;
    block.CheckValues[31] = 0xDDCCBBAA;
    block.Numbers[0] = 0xFFFF;
    block.Numbers[1] = -2;
    block.Numbers[31] = 0x12345678;
    block.RadioChoices[0] = 2;
    block.RadioChoices[1] = 0xFFFF;
    block.RadioChoices[31] = 0x1234;
    return block;
}

TEST(OptionBlockBytes, ReadsTheStoredLayout) {
    const auto stored = StoredBlock();
    EXPECT_EQ(ReadOptionBlock(stored), ExpectedBlock());
}

TEST(OptionBlockBytes, WritesTheStoredLayout) {
    std::array<std::uint8_t, 456> out;
    out.fill(0xEE);  // every byte must be written
    WriteOptionBlock(ExpectedBlock(), out);
    EXPECT_EQ(out, StoredBlock());
}

TEST(OptionBlockCounts, CountsItemsByMasksAndNonZeroWords) {
    const TOptionBlock block = ExpectedBlock();
    // Numbers and radio groups are counted by set bits: 0xF gives 4, and 0x80000005 (bits 0, 2 and
    // 31) gives 3. Check groups are counted by non-zero words: 0x7F in word 0 is one group, and
    // words 1 and 31 make it 3.
    EXPECT_EQ(block.NumberCount(), 4);
    EXPECT_EQ(block.RadioGroupCount(), 3);
    EXPECT_EQ(block.CheckGroupCount(), 3);

    TOptionBlock other = block;
    other.CheckValues[0] = 0;
    other.Numbers[3] = 9;
    other.RadioChoices[0] = 1;
    EXPECT_TRUE(block.MasksEqual(other));
    other.CheckMasks[30] = 1;
    EXPECT_FALSE(block.MasksEqual(other));
}

// The runtime addresses values by kind and index taken from device code.
struct ValueCase {
    int kind;
    unsigned index;
    bool accepted;
    std::int32_t read;  // from ExpectedBlock
};

// Kind 0 reads CheckValues, 1 RadioChoices and 2 Numbers. Kinds -1 and 3 lie just outside that
// range, and index 32 is the first past the 32 slots.
const ValueCase ValueCases[] = {
    {0, 0, true, 0xF},    {0, 31, true, static_cast<std::int32_t>(0xDDCCBBAA)},
    {1, 1, true, 0xFFFF},  // widened from 16 bits, not sign-extended
    {2, 1, true, -2},     {2, 31, true, 0x12345678},
    {0, 32, false, 0},    {2, 255, false, 0},
    {3, 0, false, 0},     {-1, 0, false, 0},
};

TEST(OptionBlockValues, ReadsByKindAndIndexWithinTheBlockOnly) {
    const TOptionBlock block = ExpectedBlock();
    for (const ValueCase& c : ValueCases) {
        // A refused read must leave the output alone, so the variable starts with a value that
        // none of the accepted cases returns.
        std::int32_t value = 0x5A5A;
        EXPECT_EQ(GetOptionValue(block, c.kind, c.index, &value), c.accepted) << c.kind << "/" << c.index;
        EXPECT_EQ(value, c.accepted ? c.read : 0x5A5A) << c.kind << "/" << c.index;
    }
}

TEST(OptionBlockValues, WritesByKindAndIndexWithinTheBlockOnly) {
    TOptionBlock block;
    EXPECT_TRUE(SetOptionValue(block, OptionKindRadio, 4, 0x12345));
    EXPECT_EQ(block.RadioChoices[4], 0x2345);  // a radio choice takes the low 16 bits
    EXPECT_TRUE(SetOptionValue(block, OptionKindNumber, 0, -7));
    EXPECT_EQ(block.Numbers[0], -7);
    EXPECT_TRUE(SetOptionValue(block, OptionKindCheck, 2, -1));
    EXPECT_EQ(block.CheckValues[2], 0xFFFFFFFFu);

    // Taken after the accepted writes, so the comparison below shows that a refused index or kind
    // changed nothing.
    const TOptionBlock before = block;
    EXPECT_FALSE(SetOptionValue(block, OptionKindNumber, 32, 1));
    EXPECT_FALSE(SetOptionValue(block, 3, 0, 1));
    EXPECT_EQ(block, before);
}

// --- pages -------------------------------------------------------------------

TOptionBlock Shape(int numbers, int checks, int radios) {
    TOptionBlock block;
    // Sets the low bits, one per item: 5 gives 0x1F. The count must stay below 32, as shifting a
    // 32-bit value by 32 is undefined.
    block.NumberMask = (1u << numbers) - 1;
    for (int k = 0; k < checks; ++k) block.CheckMasks[k] = 1;
    block.RadioMask = (1u << radios) - 1;
    return block;
}

struct PageCase {
    const char* name;
    TOptionPageTable table;
    TOptionBlock block;
    int page;
    // Three pairs of first index and count: numbers, check groups, radio groups.
    TOptionPageItems items;
};

// A page covers the items from its own bound up to, but not including, the next one. In
// NumberAndTwoGroups these are items 4 to 6: the fifth number, then check groups 0 and 1. In
// BoundsFallingBack page 1 runs from 3 back to 1, which gives a start at check group 1 and a count
// of 0.
const PageCase PageCases[] = {
    // 5 numbers, 3 check groups, 2 radio groups over {3; 0, 4, 7, 10}.
    {"NumbersOnly", {3, {0, 4, 7, 10}}, Shape(5, 3, 2), 0, {0, 4, 0, 0, 0, 0}},
    {"NumberAndTwoGroups", {3, {0, 4, 7, 10}}, Shape(5, 3, 2), 1, {4, 1, 0, 2, 0, 0}},
    {"GroupAndRadios", {3, {0, 4, 7, 10}}, Shape(5, 3, 2), 2, {0, 0, 2, 1, 0, 2}},
    // The last bound lies beyond the items: clipped.
    {"LastBoundBeyondChecks", {2, {0, 2, 4}}, Shape(0, 3, 0), 1, {0, 0, 2, 1, 0, 0}},
    {"LastBoundBeyondRadios", {2, {0, 2, 4}}, Shape(0, 2, 1), 1, {0, 0, 0, 0, 0, 1}},
    {"FirstBoundBeyondItems", {2, {0, 3, 5}}, Shape(1, 1, 0), 1, {0, 0, 0, 0, 0, 0}},
    {"BoundsFallingBack", {2, {0, 3, 1}}, Shape(2, 2, 2), 1, {0, 0, 1, 0, 0, 0}},
    // Pages that the table does not have.
    {"PageBeyondCount", {2, {0, 2, 3}}, Shape(0, 4, 0), 2, {}},
    {"NegativePage", {2, {0, 2, 3}}, Shape(0, 4, 0), -1, {}},
};

class OptionPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(OptionPageTest, ItemsOfThePage) {
    const PageCase& c = GetParam();
    EXPECT_EQ(OptionPageItems(c.table, c.page, c.block), c.items);
}

INSTANTIATE_TEST_SUITE_P(Tables, OptionPageTest, ::testing::ValuesIn(PageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OptionPageCount, AtMostTenPages) {
    EXPECT_EQ(OptionPageCount(TOptionPageTable{3, {0, 4, 7, 9}}), 3);
    TOptionPageTable tooMany{12, {}};
    EXPECT_EQ(OptionPageCount(tooMany), 10);
    // Page 9 reads the last bound the record holds and no further.
    EXPECT_EQ(OptionPageItems(tooMany, 9, Shape(3, 0, 0)), (TOptionPageItems{}));
}

// --- descriptors ---------------------------------------------------------------

TEST(OptionDescriptors, ItemsBeyondTheListsHaveNoDescriptor) {
    const TCheckGroupDesc checks[] = {{"A", 1, {"a0"}}};
    const TRadioGroupDesc radios[] = {{"R", 2, {"r0", "r1"}}};
    const TNumberDesc numbers[] = {{"N", 5, 16, 0xFFFF, 0, 0}, {"M", 5, 10, 9, 1, 1}};
    const TOptionDescriptors d{checks, radios, numbers};
    // Comparing addresses shows that the descriptors refer to the caller's arrays and do not copy
    // them, so the arrays must outlive d.
    EXPECT_EQ(d.CheckGroup(0), &checks[0]);
    EXPECT_EQ(d.CheckGroup(1), nullptr);
    EXPECT_EQ(d.RadioGroup(1), nullptr);
    EXPECT_EQ(d.Number(1), &numbers[1]);
    EXPECT_EQ(d.Number(2), nullptr);
    // Slot 31 has no name and 32 is no slot at all; both give an empty string, not a null pointer,
    // which this comparison would reject.
    EXPECT_STREQ(checks[0].ItemName(31), "");
    EXPECT_STREQ(checks[0].ItemName(32), "");
    EXPECT_STREQ(radios[0].ChoiceName(1), "r1");
    EXPECT_STREQ(radios[0].ChoiceName(0xFFFF), "");

    const TOptionDescriptors none{};
    EXPECT_EQ(none.CheckGroup(0), nullptr);
    EXPECT_EQ(none.RadioGroup(0), nullptr);
    EXPECT_EQ(none.Number(0), nullptr);
}

}  // namespace
