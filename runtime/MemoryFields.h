#pragma once
// The fields the memory steps work on, which the memory groups and the
// memory-test groups both carry: the test groups do not derive from the
// memory group and keep their own copy of its ranges, sectors and
// identification cells. The steps over them are plain functions
// (runtime/MemorySteps.h) each group calls with its own loops, cells and
// message level.

#include <cstdint>
#include <vector>

struct RuntimeVariable;

// The ranges, sectors and identification cells of the memory groups and
// the memory-test groups.
struct TMemoryFields {
    std::int32_t NormalSectorSize = 0;
    std::int32_t ConfigSectorSize = 0;
    // Expanded layouts: {N, 0, e1, ..., eN, 0}; empty when the device has
    // fixed sectors of the size above.
    std::vector<std::int32_t> NormalLayout;
    std::vector<std::int32_t> ConfigLayout;
    std::int32_t* ProgramStart = nullptr;
    std::int32_t* ProgramEnd = nullptr;
    std::int32_t* EraseStart = nullptr;
    std::int32_t* EraseEnd = nullptr;
    std::int32_t* BufferSizeOption = nullptr;
    RuntimeVariable* ManCodeCell = nullptr;
    RuntimeVariable* DevCodeCell = nullptr;
    RuntimeVariable* ExtCodeCell = nullptr;
    RuntimeVariable* ManDevCell = nullptr;
    RuntimeVariable* DevDevCell = nullptr;
    RuntimeVariable* ExtDevCell = nullptr;
    RuntimeVariable* SystemCell = nullptr;
};

// What a protection step does: write the configured protection, or
// remove it.
enum class Protection { Remove, Write };
