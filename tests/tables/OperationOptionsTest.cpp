/*
 * Compares the option tables of the memory, test and logic operations with rows written out here,
 * and checks that their number ranges can be changed and put back. Items and numbers are looked up
 * by set name and index, so a row fixes the position as well as the text. The tables are writable
 * and shared by the process, which is why the test of the start values resets them first and the
 * last test ends with a reset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/OperationOptions.h"
#include "tests/tables/TablesFixture.h"

namespace {

// One described item: the set, its kind and index, the caption, and the
// names of its items or choices by bit/choice number.
struct ItemRow {
    const char* set;
    int kind;  // OptionKindCheck or OptionKindRadio
    int index;
    const char* caption;
    // Its size is also the expected item or choice count, so a name missing at the end of a row
    // fails the test.
    std::vector<const char*> names;
};

// Any name other than "memory" and "test" gives the logic set, so a further set needs a branch of
// its own. The result refers to the shared table itself.
const TOptionDescriptors& SetNamed(const std::string& name) {
    if (name == "memory") return MemoryOperationOptions;
    if (name == "test") return TestOperationOptions;
    return LogicOperationOptions;
}

// The index identifies an entry, not the caption: the memory set has two radio groups called
// "Encrypt Option", at 1 with three choices and at 4 with two.
const ItemRow ItemRows[] = {
    {"memory", OptionKindCheck, 0, "General Option", {"Insertion Test", "Device ID Check"}},
    {"memory",
     OptionKindCheck,
     1,
     "Program Option",
     {"Auto Erase/OvrWr.", "Blank Check", "Program", "Verify Pass", "MemProt/ProgConfig.", "Erase after Program",
      "Extra Loop", "BlkChk Config.", "Verify Config."}},
    {"memory", OptionKindCheck, 2, "Erase Option", {"Device ID Check", "UnProtect", "Blank Check", "No Disp"}},
    {"memory", OptionKindRadio, 0, "Verify Option", {"Twice VCC +/- 5%", "Twice VCC +/- 10%", "Once"}},
    {"memory", OptionKindRadio, 1, "Encrypt Option", {"Disable", "Enable", "Programmed"}},
    {"memory", OptionKindRadio, 2, "Mass Production", {"Standard Mode", "Concurrent Mode"}},
    {"memory", OptionKindRadio, 3, "Insertion Timer", {"Disable", "Enable"}},
    {"memory", OptionKindRadio, 4, "Encrypt Option", {"Disable", "Enable"}},
    {"test",
     OptionKindCheck,
     1,
     "Test Option",
     {"Auto Erase/OvrWr.", "Blank Check", "Test", "Verify Pass", "MemProt/ProgConfig.", "Erase after test",
      "Extra Loop"}},
    {"test", OptionKindCheck, 2, "Erase Option", {"Device ID Check", "UnProtect", "Blank Check", "No Disp"}},
    {"test", OptionKindRadio, 3, "Insertion Timer", {"Disable", "Enable"}},
    {"logic",
     OptionKindCheck,
     1,
     "Program Option",
     {"Auto Erase/OvrWr.", "Blank Check", "Program", "Verify", "Function test", "Secure aft.Prog.", "FunTst aft.Secure",
      "Erase after Program"}},
    {"logic", OptionKindCheck, 2, "Erase Option", {"Blank Check"}},
    {"logic", OptionKindRadio, 0, "FunTest Option", {"Twice VCC +/- 5%", "Twice VCC +/- 10%", "Once"}},
    {"logic", OptionKindRadio, 1, "FunTest Display", {"Error only", "All", "Step by step"}},
    {"logic", OptionKindRadio, 2, "Vector 'X's State", {"Low", "High", "HighZ"}},
    {"logic", OptionKindRadio, 4, "Insertion Timer", {"Disable", "Enable"}},
};

TEST(OperationOptionTables, ItemsKeepTheirPositionsAndTexts) {
    for (const ItemRow& row : ItemRows) {
        // Names the row in a failure message. The checks for null are fatal and end the whole
        // test, so later rows are not compared in that run.
        SCOPED_TRACE(std::string(row.set) + " " + row.caption);
        const TOptionDescriptors& set = SetNamed(row.set);
        if (row.kind == OptionKindCheck) {
            const TCheckGroupDesc* group = set.CheckGroup(row.index);
            ASSERT_NE(group, nullptr);
            EXPECT_STREQ(group->Caption, row.caption);
            EXPECT_EQ(group->ItemCount, row.names.size());
            for (unsigned bit = 0; bit < row.names.size(); ++bit) EXPECT_STREQ(group->ItemName(bit), row.names[bit]);
            // One past the last item must read as an empty text: a group with two names is asked
            // for bits 0 and 1 above and for bit 2 here.
            EXPECT_STREQ(group->ItemName(static_cast<unsigned>(row.names.size())), "");
        } else {
            const TRadioGroupDesc* group = set.RadioGroup(row.index);
            ASSERT_NE(group, nullptr);
            EXPECT_STREQ(group->Caption, row.caption);
            EXPECT_EQ(group->ChoiceCount, row.names.size());
            for (unsigned c = 0; c < row.names.size(); ++c) EXPECT_STREQ(group->ChoiceName(c), row.names[c]);
        }
    }
}

// Guards the length of each list, which the rows above cannot do: they leave out some entries,
// such as the test set's radio groups 0 to 2.
TEST(OperationOptionTables, ListSizes) {
    EXPECT_EQ(MemoryOperationOptions.CheckGroups.size(), 3u);
    EXPECT_EQ(MemoryOperationOptions.RadioGroups.size(), 5u);
    EXPECT_EQ(MemoryOperationOptions.Numbers.size(), 8u);
    EXPECT_EQ(TestOperationOptions.CheckGroups.size(), 3u);
    EXPECT_EQ(TestOperationOptions.RadioGroups.size(), 4u);
    EXPECT_EQ(TestOperationOptions.Numbers.size(), 9u);
    EXPECT_EQ(LogicOperationOptions.CheckGroups.size(), 3u);
    EXPECT_EQ(LogicOperationOptions.RadioGroups.size(), 5u);
    EXPECT_EQ(LogicOperationOptions.Numbers.size(), 1u);
}

// Expected caption, radix and limits of one number. Width and ReadOnly are the same throughout the
// three sets and are checked in a loop instead.
struct NumberRow {
    const char* set;
    int index;
    const char* caption;
    int radix;
    std::int32_t minimum;
    std::int32_t maximum;
};

// The same caption sits at a different index in each set: "Insertion Timer" is number 6 for
// memory, 5 for test and 0 for logic.
const NumberRow NumberRows[] = {
    {"memory", 0, "Start Address", 16, 0, 0},       {"memory", 3, "End Erase", 16, 0, 0},
    {"memory", 4, "Buffer Size", 16, 0, 0x4000000}, {"memory", 5, "Fun. Loop", 10, 0, 0x4000000},
    {"memory", 6, "Insertion Timer", 10, 1, 999},   {"memory", 7, "Extra Loop", 10, 1, 999},
    {"test", 4, "Buffer Size", 16, 0, 0x4000000},   {"test", 5, "Insertion Timer", 10, 1, 999},
    {"test", 6, "Frame Number", 10, 1, 16},         {"test", 7, "Test Loop", 10, 1, 16},
    {"test", 8, "Unstable Loop", 10, 0, 16},        {"logic", 0, "Insertion Timer", 10, 1, 999},
};

TEST(OperationOptionTables, NumbersAtStartUp) {
    // Another test in this process may have written ranges into the tables, so the start values
    // are restored before they are compared.
    ResetOperationOptionTables();
    for (const NumberRow& row : NumberRows) {
        SCOPED_TRACE(std::string(row.set) + " " + row.caption);
        const TNumberDesc* n = SetNamed(row.set).Number(row.index);
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->Caption, row.caption);
        EXPECT_EQ(n->Radix, row.radix);
        EXPECT_EQ(n->Minimum, row.minimum);
        EXPECT_EQ(n->Maximum, row.maximum);
    }
    // Goes over the complete lists, so it also covers numbers that have no row above.
    for (const TOptionDescriptors* set : {&MemoryOperationOptions, &TestOperationOptions, &LogicOperationOptions}) {
        for (const TNumberDesc& n : set->Numbers) {
            EXPECT_EQ(n.Width, 11) << n.Caption;
            EXPECT_EQ(n.ReadOnly, 0u) << n.Caption;
        }
    }
    // The lists hold eight numbers and one number, so 8 and 1 are the first indexes past their
    // ends and give null.
    EXPECT_EQ(MemoryOperationOptions.Number(8), nullptr);
    EXPECT_EQ(LogicOperationOptions.Number(1), nullptr);
}

using OperationOptionRanges = TablesFixture;

// A group's construction writes its ranges into the shared set; the next
// construction overwrites them, and the end of life puts the start values back.
TEST_F(OperationOptionRanges, GroupWritesShowThroughTheSetAndAreReset) {
    // Written through the number arrays and read back through the option sets, which shows that
    // the sets refer to the arrays and hold no copy.
    MemoryOperationNumbers[MemoryEndAddress].Maximum = 0x7FFF;
    MemoryOperationNumbers[MemoryBufferSize].Minimum = 0x8000;
    // One digit longer than the start value 0x4000000, so sixteen times as large; the two are told
    // apart again after the reset.
    MemoryOperationNumbers[MemoryBufferSize].Maximum = 0x40000000;
    TestOperationNumbers[TestStartAddress].Maximum = 0xFFF;
    EXPECT_EQ(MemoryOperationOptions.Number(MemoryEndAddress)->Maximum, 0x7FFF);
    EXPECT_EQ(MemoryOperationOptions.Number(MemoryBufferSize)->Maximum, 0x40000000);
    EXPECT_EQ(TestOperationOptions.Number(TestStartAddress)->Maximum, 0xFFF);

    // Takes the part of the end of life. The values expected after it are the start values; for
    // the buffer size they are the same 0 and 0x4000000 as in its row above.
    FreeBuiltInTables();
    EXPECT_EQ(MemoryOperationOptions.Number(MemoryEndAddress)->Maximum, 0);
    EXPECT_EQ(MemoryOperationOptions.Number(MemoryBufferSize)->Minimum, 0);
    EXPECT_EQ(MemoryOperationOptions.Number(MemoryBufferSize)->Maximum, 0x4000000);
    EXPECT_EQ(TestOperationOptions.Number(TestStartAddress)->Maximum, 0);
}

}  // namespace
