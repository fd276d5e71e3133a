/*
 * Builds the descriptor sets for memory, test and logic operations from shared group descriptors
 * and number tables. The numbers exist twice: as constant originals, and as writable arrays copied
 * from them, to which the descriptor sets refer. A range written into a writable array therefore
 * shows through the const descriptor set and lasts until it is overwritten or
 * ResetOperationOptionTables copies the originals back. Position carries the meaning: a group's
 * place gives its word or index, and a check item's place gives its bit.
 */
#include "tables/OperationOptions.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr const char* Vcc5 = "Twice VCC +/- 5%";
constexpr const char* Vcc10 = "Twice VCC +/- 10%";

// Part of all three sets. "Insertion Test" has to stay the first item, because
// GeneralInsertionTest is bit 0.
constexpr TCheckGroupDesc GeneralOption = {"General Option", 2, {"Insertion Test", "Device ID Check"}};
constexpr TCheckGroupDesc EraseOption = {"Erase Option", 4, {"Device ID Check", "UnProtect", "Blank Check", "No Disp"}};

constexpr TRadioGroupDesc VerifyOption = {"Verify Option", 3, {Vcc5, Vcc10, "Once"}};
constexpr TRadioGroupDesc EncryptOption3 = {"Encrypt Option", 3, {"Disable", "Enable", "Programmed"}};
constexpr TRadioGroupDesc MassProduction = {"Mass Production", 2, {"Standard Mode", "Concurrent Mode"}};
constexpr TRadioGroupDesc InsertionTimer = {"Insertion Timer", 2, {"Disable", "Enable"}};

// Ranges written at group construction start at 0 until a group sets them.
// Every number of the three sets has width 11 and is editable.
constexpr TNumberDesc BuiltInMemoryNumbers[MemoryOptionNumberCount] = {
    {"Start Address", 11, 16, 0, 0, 0},       {"End Address", 11, 16, 0, 0, 0},
    {"Start Erase", 11, 16, 0, 0, 0},         {"End Erase", 11, 16, 0, 0, 0},
    {"Buffer Size", 11, 16, 0x4000000, 0, 0}, {"Fun. Loop", 11, 10, 0x4000000, 0, 0},
    {"Insertion Timer", 11, 10, 999, 1, 0},   {"Extra Loop", 11, 10, 999, 1, 0},
};

// The order follows TestOptionNumber. The insertion timer is number 5 here but 6 in the memory
// set, so the two enums cannot be mixed.
constexpr TNumberDesc BuiltInTestNumbers[TestOptionNumberCount] = {
    {"Start Address", 11, 16, 0, 0, 0},       {"End Address", 11, 16, 0, 0, 0},
    {"Start Erase", 11, 16, 0, 0, 0},         {"End Erase", 11, 16, 0, 0, 0},
    {"Buffer Size", 11, 16, 0x4000000, 0, 0}, {"Insertion Timer", 11, 10, 999, 1, 0},
    {"Frame Number", 11, 10, 16, 1, 0},       {"Test Loop", 11, 10, 16, 1, 0},
    {"Unstable Loop", 11, 10, 16, 0, 0},
};

constexpr TNumberDesc BuiltInLogicNumbers[LogicOptionNumberCount] = {
    {"Insertion Timer", 11, 10, 999, 1, 0},
};

// The group order matches OptionWordGeneral, OptionWordProgram and OptionWordErase. In the program
// word "Extra Loop" is the seventh item, so its bit is 6, or 0x40.
constexpr TCheckGroupDesc MemoryChecks[] = {
    GeneralOption,
    {"Program Option",
     9,
     {"Auto Erase/OvrWr.", "Blank Check", "Program", "Verify Pass", "MemProt/ProgConfig.", "Erase after Program",
      "Extra Loop", "BlkChk Config.", "Verify Config."}},
    EraseOption,
};

// Two groups carry the caption "Encrypt Option": index 1 with three choices and index 4 with two.
// Only the index tells them apart.
constexpr TRadioGroupDesc MemoryRadios[] = {
    VerifyOption, EncryptOption3, MassProduction, InsertionTimer, {"Encrypt Option", 2, {"Disable", "Enable"}},
};

// The seven test items take the same bit positions as the first seven program items of the memory
// set.
constexpr TCheckGroupDesc TestChecks[] = {
    GeneralOption,
    {"Test Option",
     7,
     {"Auto Erase/OvrWr.", "Blank Check", "Test", "Verify Pass", "MemProt/ProgConfig.", "Erase after test",
      "Extra Loop"}},
    EraseOption,
};

constexpr TRadioGroupDesc TestRadios[] = {VerifyOption, EncryptOption3, MassProduction, InsertionTimer};

// Bits differ from the memory set: "Erase after Program" is bit 7 here and bit 5 there, and "Blank
// Check" in the erase word is bit 0 instead of bit 2.
constexpr TCheckGroupDesc LogicChecks[] = {
    GeneralOption,
    {"Program Option",
     8,
     {"Auto Erase/OvrWr.", "Blank Check", "Program", "Verify", "Function test", "Secure aft.Prog.", "FunTst aft.Secure",
      "Erase after Program"}},
    {"Erase Option", 1, {"Blank Check"}},
};

// Three groups come first here, so mass production is index 3 and the insertion timer 4, against 2
// and 3 in the other sets.
constexpr TRadioGroupDesc LogicRadios[] = {
    {"FunTest Option", 3, {Vcc5, Vcc10, "Once"}},
    {"FunTest Display", 3, {"Error only", "All", "Step by step"}},
    {"Vector 'X's State", 3, {"Low", "High", "HighZ"}},
    MassProduction,
    InsertionTimer,
};

}  // namespace

// A number added to the table above needs an element here too; a missing one would stay zeroed
// until the next reset.
TNumberDesc MemoryOperationNumbers[MemoryOptionNumberCount] = {
    BuiltInMemoryNumbers[0], BuiltInMemoryNumbers[1], BuiltInMemoryNumbers[2], BuiltInMemoryNumbers[3],
    BuiltInMemoryNumbers[4], BuiltInMemoryNumbers[5], BuiltInMemoryNumbers[6], BuiltInMemoryNumbers[7],
};
TNumberDesc TestOperationNumbers[TestOptionNumberCount] = {
    BuiltInTestNumbers[0], BuiltInTestNumbers[1], BuiltInTestNumbers[2], BuiltInTestNumbers[3], BuiltInTestNumbers[4],
    BuiltInTestNumbers[5], BuiltInTestNumbers[6], BuiltInTestNumbers[7], BuiltInTestNumbers[8],
};
TNumberDesc LogicOperationNumbers[LogicOptionNumberCount] = {BuiltInLogicNumbers[0]};

const TOptionDescriptors MemoryOperationOptions{MemoryChecks, MemoryRadios, MemoryOperationNumbers};
const TOptionDescriptors TestOperationOptions{TestChecks, TestRadios, TestOperationNumbers};
const TOptionDescriptors LogicOperationOptions{LogicChecks, LogicRadios, LogicOperationNumbers};

void ResetOperationOptionTables() {
    // Whole records are copied in place, so the descriptor sets keep referring to the same arrays.
    // An end address maximum that was raised to 0x1FFFF goes back to 0.
    std::copy(std::begin(BuiltInMemoryNumbers), std::end(BuiltInMemoryNumbers), MemoryOperationNumbers);
    std::copy(std::begin(BuiltInTestNumbers), std::end(BuiltInTestNumbers), TestOperationNumbers);
    std::copy(std::begin(BuiltInLogicNumbers), std::end(BuiltInLogicNumbers), LogicOperationNumbers);
}
