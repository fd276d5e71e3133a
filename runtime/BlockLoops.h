#pragma once
// The block passes the memory loops are built from: one stream of blocks
// between the main buffer and the programmer over a run of cells. A pass
// sends one block after the other, watches the module status the programmer
// answers, hands a failing unit to the group's report and keeps the
// progress frame moving; the group opens the stream before and closes it
// after.

#include <cstdint>
#include <functional>

#include "runtime/GroupHelpers.h"

class TBuffer;

namespace grouploop {

// Time limits of the block passes' programmer steps, in seconds: a read
// block, a blank-check block, a program or verify block.
inline constexpr std::int16_t ReadBlockSeconds = 2;
inline constexpr std::int16_t BlankBlockSeconds = 10;
inline constexpr std::int16_t ProgramBlockSeconds = 60;

// The run of cells a pass covers, as buffer bytes.
struct BlockPass {
    std::int64_t bufferAddress = 0;  // where the pass stands; moved on as blocks pass
    std::int64_t bytes = 0;          // what is left of the pass
    std::int64_t block = 0;          // bytes a block
    std::int64_t unit = 1;           // bytes a cell: a block is whole cells
    ProgressFrame* frame = nullptr;  // moved by the bytes done and polled for the operator's break
};

// A failing unit the programmer named: status (bit m clear: module m
// failed), the buffer address of the unit, the bytes sent for it (null
// where nothing was sent), and whether the programmer placed the unit
// inside the block sent; an unplaced failure is reported at the block's
// start and ends the pass. Returns whether any module is left to go on with.
using UnitFailure =
    std::function<int(std::uint8_t status, std::int64_t bufferAddress, const std::uint8_t* sent, bool placed)>;

// Reads the pass into the buffer, one block a step of `seconds`.
int ReadPass(BlockPass& pass, TBuffer& buffer, std::int16_t seconds);

// The read step of a group: total bytes from device address start into the
// main buffer in blocks, under the "Reading" progress frame, the address
// cell set to start first and the stream closed after; a break is logged
// with the address it stopped at. 0 without a main buffer.
int ReadIntoMainBuffer(RuntimeVariable& address, std::int32_t start, std::int64_t total, std::int64_t block,
                       std::int64_t unit, int pinCount, std::int16_t seconds);

// Blank checks the pass: the programmer answers each block with a status
// and, for a failing block, the count of units left after the failing one;
// those are checked again in the next block. With holdStream the stream is
// held while the failure is reported.
int BlankCheckPass(BlockPass& pass, std::int16_t seconds, bool holdStream, const UnitFailure& failure);

// Programs (or verifies) the pass from the buffer, or with fillByte alone
// without a buffer; cells beyond the buffer go out as fillByte. The
// programmer answers each block with the count of units left after a
// mismatching one, which are sent again in the next block.
int ProgramPass(BlockPass& pass, const TBuffer* buffer, std::uint8_t fillByte, std::int16_t seconds,
                const UnitFailure& failure);

}  // namespace grouploop
