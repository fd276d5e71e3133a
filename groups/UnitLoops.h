#pragma once
// The loops of the families whose device code handles one device address
// at a time: instead of streaming blocks to a loop on the programmer, the
// group runs the step's routine once a cell, the cell's address in
// _BUF_Address and its data in _BUF_DataOut; after the routine the first
// byte of _BUF_DataIn is the module status byte (bit i set: module i
// passed) or, when reading, the cell's data. The cells go in blocks of
// about 1 % of the range, which move the progress frame.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "foundation/CoreServices.h"
#include "runtime/MemGroup.h"

// One loop over the device addresses start .. end of a group.
struct UnitLoop {
    const char* title = "";
    std::int64_t start = 0;
    std::int64_t end = 0;
    // Before a block's cells: the block's buffer position and its bytes.
    std::function<void(std::int64_t position, std::size_t bytes)> load;
    // One cell at the byte offset of its block; 0 ends the loop.
    std::function<int(std::size_t offset)> cell;
    // After a block, also one cut short: the bytes of the cells done.
    std::function<void(std::int64_t position, std::size_t done)> store;
    // The cells of a block also stop once no module is left.
    bool untilNoModule = true;
    // Whether a loop that ran well closes its transfer (null: it does).
    std::function<bool()> closeTransfer;
};

// Runs the loop; a break is logged with the buffer position reached.
int RunUnitLoop(TMemGroup& group, const UnitLoop& loop);

// The Read loop: _FUN_READ once a cell, its data from _BUF_DataIn (passed
// through transform first, when one is given) into the main buffer. Only
// the cells actually read reach the buffer.
int ReadUnits(TMemGroup& group, const std::function<void(std::uint8_t* data)>& transform);

// One loop of the routine of the current _BUF_Mode: the main buffer's data
// (the blank value for a blank check, and beyond the buffer) goes a cell at
// a time into _BUF_DataOut, then prepare (when given) sees the cell's four
// bytes and the routine runs. A failing module of a verify (mode 4) is
// reported as a data mismatch, of any other mode under reportTitle (null:
// the loop's title).
struct AddressPass {
    const char* title = "";
    std::int32_t start = 0;
    std::int32_t end = 0;
    std::int16_t routine = -1;
    std::function<void(const std::uint8_t* data)> prepare;
    std::function<const char*(std::uint32_t mode)> reportTitle;
    std::function<bool()> closeTransfer;
};
int RunAddressPass(TMemGroup& group, const AddressPass& pass);

// The blank check and the verify at each verify level of the MCU families:
// a missing routine is said at the level given.
using AddressLoopStep = std::function<int(const char* title, std::int32_t start, std::int32_t end)>;
int UnitBlankCheck(TMemGroup& group, MessageLevel level, std::int32_t start, std::int32_t end,
                   const AddressLoopStep& loop);
int UnitVerify(TMemGroup& group, MessageLevel level, const AddressLoopStep& loop);
