/*
 * Checks how a configuration code is turned into an option block and its descriptors, and what is
 * left in SystemSettings on the way. The parameterised test runs a table of codes through
 * SelectConfiguration and compares the whole block and any message box. The tests after it look at
 * single rules: which registry a code chooses, which entry becomes current, the texts of chosen
 * rows, and how page tables divide the check groups. SystemSettings is shared by the process, so
 * tests that depend on an earlier value set it themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SystemSettings.h"
#include "tables/ConfigSets.h"
#include "tests/tables/TablesFixture.h"

namespace {

// What a device load ends with for one configuration code.
struct ConfigCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // GoogleTest accepts there.
    const char* name;
    std::uint16_t code;
    bool found;
    // Separate from found, because code 0 finds nothing and yet shows no box, while 9999 and 10000
    // find nothing and show one.
    bool boxShown;
    TOptionBlock block;  // expected when found
};

// Fills the leading entries of each array from the lists; entries beyond a list keep what a new
// TOptionBlock holds. No list may be longer than the array it is copied into.
TOptionBlock Block(std::uint32_t radioMask, std::uint32_t numberMask, std::vector<std::uint32_t> checkMasks,
                   std::vector<std::uint32_t> checkValues, std::vector<std::int32_t> numbers,
                   std::vector<std::uint16_t> choices) {
    TOptionBlock b;
    b.RadioMask = radioMask;
    b.NumberMask = numberMask;
    for (std::size_t i = 0; i < checkMasks.size(); ++i) b.CheckMasks[i] = checkMasks[i];
    for (std::size_t i = 0; i < checkValues.size(); ++i) b.CheckValues[i] = checkValues[i];
    for (std::size_t i = 0; i < numbers.size(); ++i) b.Numbers[i] = numbers[i];
    for (std::size_t i = 0; i < choices.size(); ++i) b.RadioChoices[i] = choices[i];
    return b;
}

// Each mask has one bit for each item in use. For 10081 the radio mask 0xF stands for four groups
// and the number mask 0x3F for six numbers, the same counts the descriptor test below expects. For
// bit set 1 the mask 0x7F covers items 0 to 6, so item 7 has no name there.
const ConfigCase Cases[] = {
    {"Code0HasNoConfiguration", 0, false, false, {}},
    {"Code9999MissesTheBitSets", 9999, false, true, {}},
    {"Code10000MissesTheSets", 10000, false, true, {}},
    {"BitSet1OnlyMask", 1, true, false, Block(0, 0, {0x7F}, {}, {}, {})},
    {"BitSet88NineGroups", 88, true, false,
     Block(0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0xFF}, {}, {}, {})},
    {"BitSet124FourthGroupBit2", 124, true, false, Block(0, 0, {0x1, 0x1, 0x1, 0x4}, {}, {}, {})},
    {"BitSet125FourthGroupBit2", 125, true, false, Block(0, 0, {0x1, 0x1, 0x1, 0x4}, {}, {}, {})},
    {"Set10001NoRadioDefaults", 10001, true, false, Block(0x1, 0, {}, {}, {}, {0})},
    {"Set10009NumbersAndLock", 10009, true, false, Block(0, 0xF, {0x1}, {0}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {})},
    {"Set10081CalibrationAllChoicesZero", 10081, true, false,
     Block(0xF, 0x3F, {0xFFFF}, {}, {0, 0x3FFF, 0, 0, 0, 0}, {0, 0, 0, 0})},
    {"Set10272CheckValuesAndRadioDefaults", 10272, true, false, Block(0x3F, 0, {0xF}, {0xF}, {}, {1, 1, 2, 2, 2, 1})},
    {"Set10381ThreeGroups", 10381, true, false, Block(0, 0, {0x1, 0x1, 0x1}, {}, {}, {})},
    {"Set20003BlockNumbers", 20003, true, false, Block(0, 0x7, {}, {}, {0, 0xF, 0}, {})},
};

// WithParamInterface adds GetParam to a fixture that already is a GoogleTest test; the fixture
// brings the shell whose boxes are counted.
class ConfigSelectionTest : public TablesFixture, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigSelectionTest, LoadsTheMappedConfiguration) {
    const ConfigCase& c = GetParam();
    TMappedConfiguration loaded = SelectConfiguration(c.code);

    EXPECT_EQ(loaded.Block != nullptr, c.found);
    // Block and descriptors come as a pair: both are there or neither is.
    EXPECT_EQ(loaded.Descriptors != nullptr, c.found);
    EXPECT_EQ(SystemSettings.HasConfiguration, c.found ? 1 : 0);
    if (c.found) {
        EXPECT_EQ(*loaded.Block, c.block);
    }
    if (c.boxShown) {
        // Fatal on purpose, since the next lines index the first box.
        ASSERT_EQ(shell.boxes.size(), 1u);
        EXPECT_EQ(shell.boxes[0].text, "The mapped set of configulation not found !");
        EXPECT_EQ(shell.boxes[0].style, BoxOkError);
    } else {
        EXPECT_TRUE(shell.boxes.empty());
    }
}

// Without the name generator the cases would be numbered, and inserting a row would rename those
// after it.
INSTANTIATE_TEST_SUITE_P(Codes, ConfigSelectionTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

using ConfigSetTest = TablesFixture;

TEST_F(ConfigSetTest, CodeZeroLeavesTheSettingsAlone) {
    SystemSettings.ConfigurationCode = 77;
    // Starts at 0 because a code below 10000 would otherwise set it to 1; with 1 here, a wrongly
    // handled code 0 could go unnoticed.
    SystemSettings.UsesConfigBitSet = 0;
    SelectConfiguration(0);
    EXPECT_EQ(SystemSettings.ConfigurationCode, 77);
    EXPECT_EQ(SystemSettings.UsesConfigBitSet, 0);
}

// 9999 and 10000 are the two sides of the border: up to 9999 the bit sets are searched, from 10000
// on the sets. Neither code has an entry, so this also shows that the settings are written even
// when the search fails.
TEST_F(ConfigSetTest, CodeChoosesTheRegistry) {
    SelectConfiguration(9999);
    EXPECT_EQ(SystemSettings.ConfigurationCode, 9999);
    EXPECT_EQ(SystemSettings.UsesConfigBitSet, 1);
    SelectConfiguration(10000);
    EXPECT_EQ(SystemSettings.ConfigurationCode, 10000);
    EXPECT_EQ(SystemSettings.UsesConfigBitSet, 0);
}

TEST_F(ConfigSetTest, LoadSearchesOnlyTheChosenRegistry) {
    // Code 1 with the set registry chosen: there is no set 1.
    SystemSettings.ConfigurationCode = 1;
    // SelectConfiguration would have set this to 1 for code 1. Setting it by hand shows that
    // LoadMappedConfiguration goes by the flag and does not work the registry out from the code
    // again.
    SystemSettings.UsesConfigBitSet = 0;
    TMappedConfiguration loaded = LoadMappedConfiguration();
    EXPECT_EQ(loaded.Block, nullptr);
    EXPECT_EQ(shell.boxes.size(), 1u);
}

TEST_F(ConfigSetTest, BitSetGivesCheckDescriptorsOnlyAndBecomesCurrent) {
    TMappedConfiguration loaded = SelectConfiguration(1);
    ASSERT_NE(loaded.Descriptors, nullptr);
    // Compares pointers: the current entry is the registry's own row, not a copy of it.
    EXPECT_EQ(SystemSettings.ConfigBitSetEntry, FindConfigBitSet(1));
    EXPECT_TRUE(loaded.Descriptors->RadioGroups.empty());
    EXPECT_TRUE(loaded.Descriptors->Numbers.empty());
    const TCheckGroupDesc* group = loaded.Descriptors->CheckGroup(0);
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->Caption, "Prot Options");
    EXPECT_STREQ(group->ItemName(0), "000000H-> 003FFFH");
    EXPECT_STREQ(group->ItemName(6), "030000H-> 03FFFFH");
    // One past the seven named items, an item name is an empty string, whereas a group index past
    // the end gives a null pointer, as checked next.
    EXPECT_STREQ(group->ItemName(7), "");
    EXPECT_EQ(loaded.Descriptors->CheckGroup(1), nullptr);
    EXPECT_EQ(FindConfigBitSet(1)->PageTable, nullptr);
}

TEST_F(ConfigSetTest, SetGivesAllThreeDescriptorListsAndBecomesCurrent) {
    TMappedConfiguration loaded = SelectConfiguration(10081);
    ASSERT_NE(loaded.Descriptors, nullptr);
    EXPECT_EQ(SystemSettings.ConfigSetEntry, FindConfigSet(10081));
    const TOptionDescriptors& d = *loaded.Descriptors;
    ASSERT_EQ(d.Numbers.size(), 6u);
    EXPECT_STREQ(d.Number(0)->Caption, "Cali. Address");
    EXPECT_EQ(d.Number(0)->Maximum, 3);
    EXPECT_STREQ(d.Number(1)->Caption, "Cali. Location");
    EXPECT_EQ(d.Number(1)->Maximum, 0x3FFF);
    // These four follow the address and the location, so they are numbers 2 to 5. They are
    // read-only, unlike number 0.
    const char* calibration[] = {"Cali. value->1MHz", "Cali. value->2MHz", "Cali. value->4MHz", "Cali. value->8MHz"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(d.Number(2 + i)->Caption, calibration[i]);
        EXPECT_NE(d.Number(2 + i)->ReadOnly, 0u);
    }
    EXPECT_EQ(d.Number(0)->ReadOnly, 0u);
    EXPECT_STREQ(d.CheckGroup(0)->Caption, "Fuse Bits");
    const char* radios[] = {"Calibration Byte", "Lock Bits", "Boot Lock Bit0", "Boot Lock Bit1"};
    ASSERT_EQ(d.RadioGroups.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(d.RadioGroup(i)->Caption, radios[i]);
    EXPECT_EQ(d.RadioGroup(4), nullptr);
}

// Samples rows from both registries and compares their texts exactly, so a changed letter or a
// shifted row fails here.
TEST_F(ConfigSetTest, TellingRowsKeepTheirTexts) {
    const TConfigSet* s10001 = FindConfigSet(10001);
    ASSERT_NE(s10001, nullptr);
    EXPECT_STREQ(s10001->RadioGroups[0].Caption, "Sofeware Protection");
    EXPECT_STREQ(s10001->RadioGroups[0].ChoiceName(0), "Enable");
    EXPECT_STREQ(s10001->RadioGroups[0].ChoiceName(1), "Disable");
    // The group has choices 0 and 1 only; a number beyond them reads as an empty text.
    EXPECT_STREQ(s10001->RadioGroups[0].ChoiceName(2), "");

    const TConfigSet* s10009 = FindConfigSet(10009);
    const char* registers[] = {"Register[85H]", "Register[86H]", "Register[87H]", "Register[88H]"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(s10009->Numbers[i].Caption, registers[i]);
        EXPECT_EQ(s10009->Numbers[i].Radix, 16);
        EXPECT_EQ(s10009->Numbers[i].Minimum, 0);
        EXPECT_EQ(s10009->Numbers[i].Maximum, 0xFFFF);
    }
    EXPECT_STREQ(s10009->CheckGroups[0].Caption, "Option");
    EXPECT_STREQ(s10009->CheckGroups[0].ItemName(0), "Lock Registers");

    const TConfigSet* s20003 = FindConfigSet(20003);
    EXPECT_STREQ(s20003->Numbers[0].Caption, "Hi.Endurance Block");
    EXPECT_STREQ(s20003->Numbers[1].Caption, "Secu. Start Block");
    EXPECT_EQ(s20003->Numbers[1].Maximum, 0xF);
    EXPECT_STREQ(s20003->Numbers[2].Caption, "Secu. No.of Block");
    EXPECT_EQ(s20003->Numbers[2].Maximum, 0x10);

    const TConfigBitSet* b111 = FindConfigBitSet(111);
    EXPECT_STREQ(b111->CheckGroups[0].Caption, "Prot Options");
    EXPECT_STREQ(b111->CheckGroups[0].ItemName(0), "SecSi Sector Pt");
    EXPECT_STREQ(b111->CheckGroups[0].ItemName(1), "SecSi Factory Pt");

    const TConfigBitSet* b88 = FindConfigBitSet(88);
    // Only groups 0, 4 and 7 carry a caption, three in all, which is also the Count of the page
    // table below.
    const char* captions88[] = {"Prot Options P0", "", "", "", "Prot Options P2", "", "", "Prot Options P3", ""};
    ASSERT_EQ(b88->CheckGroups.size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_STREQ(b88->CheckGroups[i].Caption, captions88[i]) << i;
    ASSERT_NE(b88->PageTable, nullptr);
    EXPECT_EQ(b88->PageTable->Count, 3);
}

// The fourth group of bit sets 124 and 125 lies beyond the last page bound,
// so no page shows it and its value stays 0.
TEST_F(ConfigSetTest, BitSets124And125FourthGroupIsOnNoPage) {
    for (std::uint16_t code : {124, 125}) {
        TMappedConfiguration loaded = SelectConfiguration(code);
        ASSERT_NE(loaded.Block, nullptr);
        const TConfigBitSet* set = FindConfigBitSet(code);
        ASSERT_NE(set->PageTable, nullptr);
        EXPECT_STREQ(set->CheckGroups[3].ItemName(2), "SecSi Sector Pt(Chip 1)");
        // The sum is needed beside the bound in the loop: pages that showed nothing at all would
        // meet the bound too. Together they say that groups 0 to 2 are shown and group 3 is not.
        int shown = 0;
        for (int page = 0; page < OptionPageCount(*set->PageTable); ++page) {
            const TOptionPageItems items = OptionPageItems(*set->PageTable, page, *loaded.Block);
            shown += items.CheckCount;
            EXPECT_LE(items.CheckStart + items.CheckCount, 3);
        }
        EXPECT_EQ(shown, 3);
        EXPECT_EQ(loaded.Block->CheckValues[3], 0u);
    }
}

// Set 10381's page table ends one beyond its three groups: the second page is
// clipped to the third group.
TEST_F(ConfigSetTest, Set10381PageTableIsClipped) {
    TMappedConfiguration loaded = SelectConfiguration(10381);
    ASSERT_NE(loaded.Block, nullptr);
    // The third and fourth values below are the first check group and the number of groups. Page 0
    // takes two from 0, that is groups 0 and 1. Page 1 starts at 2 and, with the table's end at 4,
    // would take two, but only group 2 exists, so the count is 1.
    const TOptionPageTable* pages = FindConfigSet(10381)->PageTable;
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(OptionPageItems(*pages, 0, *loaded.Block), (TOptionPageItems{0, 0, 0, 2, 0, 0}));
    EXPECT_EQ(OptionPageItems(*pages, 1, *loaded.Block), (TOptionPageItems{0, 0, 2, 1, 0, 0}));
}

}  // namespace
