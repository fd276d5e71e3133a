#pragma once
// The three built-in descriptor sets of the "Device Operation Option" dialog,
// one per kind of operation group. A device's OperationOptionBlock selects
// which of the described items exist; items keep fixed positions so that the
// groups read their options by word, bit and index.
//
// The groups' constructors set some number ranges from the device they load
// (addresses, buffer size, extra loops); those ranges are the mutable number
// arrays below, and each construction overwrites what the previous one wrote.

#include "tables/OptionBlock.h"

// Check words of every set.
inline constexpr int OptionWordGeneral = 0;
inline constexpr int OptionWordProgram = 1;  // "Test Option" in the test set
inline constexpr int OptionWordErase = 2;
// "Insertion Test" in the "General Option" of every set: the operations
// check that a chip sits in each socket before they start.
inline constexpr std::uint32_t GeneralInsertionTest = 0x1;
// Check words no dialog shows: the sector loops' retry, range, first-only
// and restart flags, one bit per sector step in each.
inline constexpr int OptionWordSectorRetry = 3;
inline constexpr int OptionWordSectorRange = 4;
inline constexpr int OptionWordSectorFirstOnly = 5;
inline constexpr int OptionWordSectorRestart = 6;

// Numbers of the memory set.
enum MemoryOptionNumber {
    MemoryStartAddress = 0,
    MemoryEndAddress = 1,
    MemoryStartErase = 2,
    MemoryEndErase = 3,
    MemoryBufferSize = 4,
    MemoryFunLoop = 5,
    MemoryInsertionTimer = 6,
    MemoryExtraLoop = 7,
    MemoryOptionNumberCount = 8
};

// Numbers of the test set.
enum TestOptionNumber {
    TestStartAddress = 0,
    TestEndAddress = 1,
    TestStartErase = 2,
    TestEndErase = 3,
    TestBufferSize = 4,
    TestInsertionTimer = 5,
    TestFrameNumber = 6,
    TestTestLoop = 7,
    TestUnstableLoop = 8,
    TestOptionNumberCount = 9
};

// Numbers of the logic set.
enum LogicOptionNumber { LogicInsertionTimer = 0, LogicOptionNumberCount = 1 };

extern TNumberDesc MemoryOperationNumbers[MemoryOptionNumberCount];
extern TNumberDesc TestOperationNumbers[TestOptionNumberCount];
extern TNumberDesc LogicOperationNumbers[LogicOptionNumberCount];

extern const TOptionDescriptors MemoryOperationOptions;  // memory group and every group derived from it
extern const TOptionDescriptors TestOperationOptions;    // memory-test groups
extern const TOptionDescriptors LogicOperationOptions;   // logic groups

// Puts the number ranges back to those the program starts with.
void ResetOperationOptionTables();
