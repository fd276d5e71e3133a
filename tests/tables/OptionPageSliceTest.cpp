// Cutting a configuration into the pages of the "Configuration" sheet and
// writing the pages back: items are found by the masks, not by position, and
// a page only ever writes the values it showed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/OptionPageSlice.h"

namespace {

const TNumberDesc NumberDescs[] = {
    {"N0", 4, 16, 0xFF, 0, 0}, {"N1", 4, 16, 0xFF, 0, 0}, {"N2", 4, 16, 0xFF, 0, 0}, {"N3", 4, 16, 0xFF, 0, 0},
    {"N4", 4, 16, 0xFF, 0, 0}, {"N5", 4, 16, 0xFF, 0, 0}, {"N6", 4, 16, 0xFF, 0, 0},
};
const TCheckGroupDesc CheckDescs[] = {{"C0", 1, {"a"}}, {"C1", 1, {"b"}}, {"C2", 1, {"c"}}, {"C3", 1, {"d"}}};
const TRadioGroupDesc RadioDescs[] = {{"R0", 2, {"x", "y"}}, {"R1", 2, {"x", "y"}}, {"R2", 2, {"x", "y"}}};
const TOptionDescriptors Descriptors{CheckDescs, RadioDescs, NumberDescs};

// Every item's value is its slot plus a kind offset, so a value read from the
// wrong slot shows.
TOptionBlock Block(std::uint32_t numberMask, std::vector<int> checkWords, std::uint32_t radioMask) {
    TOptionBlock block;
    block.NumberMask = numberMask;
    block.RadioMask = radioMask;
    for (int word : checkWords) block.CheckMasks[word] = 1;
    for (int i = 0; i < static_cast<int>(OptionSlotCount); ++i) {
        block.Numbers[i] = 0x10 + i;
        block.CheckValues[i] = static_cast<std::uint32_t>(i) & 1u;
        block.RadioChoices[i] = static_cast<std::uint16_t>(i % 2);
    }
    return block;
}

std::vector<std::string> Captions(const OptionPageSlice& slice) {
    std::vector<std::string> captions;
    for (const TNumberDesc& d : slice.Numbers) captions.emplace_back(d.Caption);
    for (const TCheckGroupDesc& d : slice.CheckGroups) captions.emplace_back(d.Caption);
    for (const TRadioGroupDesc& d : slice.RadioGroups) captions.emplace_back(d.Caption);
    return captions;
}

struct SliceCase {
    const char* name;
    TOptionPageTable table;
    TOptionBlock block;
    int page;
    std::vector<std::string> captions;
};

const SliceCase SliceCases[] = {
    // 5 numbers, 3 check groups, 2 radio groups over {3; 0, 4, 7, 10}.
    {"FirstPageNumbers", {3, {0, 4, 7, 10}}, Block(0x1F, {0, 1, 2}, 0x3), 0, {"N0", "N1", "N2", "N3"}},
    {"SecondPageMixed", {3, {0, 4, 7, 10}}, Block(0x1F, {0, 1, 2}, 0x3), 1, {"N4", "C0", "C1"}},
    {"ThirdPageRadios", {3, {0, 4, 7, 10}}, Block(0x1F, {0, 1, 2}, 0x3), 2, {"C2", "R0", "R1"}},
    {"ThirdCheckGroupAlone", {2, {0, 2, 4}}, Block(0, {0, 1, 2}, 0), 1, {"C2"}},
    // Masks with holes: the page takes the existing items in order.
    {"NumbersWithHoles", {2, {0, 2, 4}}, Block(0x54, {}, 0), 1, {"N6"}},
    {"CheckWordsWithHoles", {2, {0, 1, 3}}, Block(0, {1, 3}, 0), 1, {"C3"}},
    {"RadiosWithHoles", {1, {0, 2}}, Block(0, {}, 0x5), 0, {"R0", "R2"}},
};

class OptionPageSliceTest : public ::testing::TestWithParam<SliceCase> {};

TEST_P(OptionPageSliceTest, PageShowsTheExistingItemsInOrder) {
    const SliceCase& c = GetParam();
    const OptionPageSlice slice = MakeOptionPageSlice(c.table, c.page, Descriptors, c.block);
    EXPECT_EQ(Captions(slice), c.captions);

    // The page's values are those of the slots its items stand for.
    for (std::size_t j = 0; j < slice.NumberSlots.size(); ++j)
        EXPECT_EQ(slice.Block.Numbers[j], c.block.Numbers[slice.NumberSlots[j]]);
    for (std::size_t j = 0; j < slice.RadioSlots.size(); ++j)
        EXPECT_EQ(slice.Block.RadioChoices[j], c.block.RadioChoices[slice.RadioSlots[j]]);
    for (std::size_t j = 0; j < slice.CheckSlots.size(); ++j)
        EXPECT_EQ(slice.Block.CheckMasks[j], c.block.CheckMasks[slice.CheckSlots[j]]);
}

INSTANTIATE_TEST_SUITE_P(Tables, OptionPageSliceTest, ::testing::ValuesIn(SliceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OptionPageSliceWriteBack, WritesValuesToTheirSlotsAndNeverTheMasks) {
    const TOptionBlock whole = Block(0x54, {1, 3}, 0x5);  // numbers 2, 4, 6; words 1, 3; radios 0, 2
    const TOptionPageTable table{1, {0, 7}};
    OptionPageSlice slice = MakeOptionPageSlice(table, 0, Descriptors, whole);
    ASSERT_EQ(slice.NumberSlots, (std::vector<int>{2, 4, 6}));
    ASSERT_EQ(slice.CheckSlots, (std::vector<int>{1, 3}));
    ASSERT_EQ(slice.RadioSlots, (std::vector<int>{0, 2}));

    slice.Block.Numbers[2] = 0x77;
    slice.Block.CheckValues[1] = 0;
    slice.Block.RadioChoices[1] = 1;
    slice.Block.NumberMask = 0xFFFF;  // a page never changes the layout of the whole block
    TOptionBlock written = whole;
    WriteBackOptionPageSlice(slice, written);

    TOptionBlock expected = whole;
    expected.Numbers[6] = 0x77;
    expected.CheckValues[3] = 0;
    expected.RadioChoices[2] = 1;
    EXPECT_EQ(written, expected);
}

// An item that the descriptors do not describe is not shown and keeps its value.
TEST(OptionPageSliceWriteBack, ItemsWithoutDescriptorKeepTheirValues) {
    TOptionBlock whole = Block(0x3, {}, 0);
    whole.NumberMask = 1u << 9;  // beyond the seven number descriptors
    const OptionPageSlice slice = MakeOptionPageSlice(TOptionPageTable{1, {0, 1}}, 0, Descriptors, whole);
    EXPECT_EQ(slice.Block.NumberMask, 0u);
    TOptionBlock written = whole;
    WriteBackOptionPageSlice(slice, written);
    EXPECT_EQ(written, whole);
}

}  // namespace

namespace {

// A bit set's unnamed items are named by the sector they protect, counted
// over the whole block: a page that starts at the third group goes on where
// the first two left off, and an item the set names keeps its name.
TEST(OptionPageSliceSectors, UnnamedItemsAreNamedByTheirSectorAcrossPages) {
    const TCheckGroupDesc groups[] = {{"P0", 8, {}}, {"", 5, {}}, {"P1", 3, {nullptr, "Boot"}}};
    const TOptionDescriptors descriptors{groups, {}, {}};
    TOptionBlock whole;
    whole.CheckMasks[0] = 0xFF;
    whole.CheckMasks[1] = 0x1F;
    whole.CheckMasks[2] = 0x0B;  // bits 0, 1 and 3
    const TOptionPageTable table{2, {0, 2, 3}};

    OptionPageSlice first = MakeOptionPageSlice(table, 0, descriptors, whole);
    NameUnnamedSectors(first, whole);
    EXPECT_STREQ(first.Descriptors().CheckGroup(0)->ItemName(0), "Sector 0");
    EXPECT_STREQ(first.Descriptors().CheckGroup(1)->ItemName(4), "Sector 12");

    OptionPageSlice second = MakeOptionPageSlice(table, 1, descriptors, whole);
    NameUnnamedSectors(second, whole);
    const TCheckGroupDesc* last = second.Descriptors().CheckGroup(0);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->ItemName(0), "Sector 13");
    EXPECT_STREQ(last->ItemName(1), "Boot");
    EXPECT_STREQ(last->ItemName(3), "Sector 15");
    EXPECT_STREQ(last->ItemName(2), "") << "not an item of the set";
}

}  // namespace
