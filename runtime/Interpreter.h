#pragma once
// The runtime interpreter: runs the 16-bit runtime code of a kernel routine
// instruction by instruction, turning instructions into programmer commands
// on the one link object.
//
// Runtime code comes from a family data file we did not write. Every operand
// is checked before the instruction acts: a truncated instruction, an index
// outside its table, a byte or bit range beyond the variable, a jump outside
// the block, a division by 0 or a routine that never ends stops the block
// with 0 and tells the operator once.

#include <cstdint>
#include <span>

// Runs routine n of the current kernel with the routine time-out: kind 0 in
// the interpreter, kind 4 as a resident call, any other kind does nothing.
int RunFunction(std::int16_t routine);

// Runs one block of runtime code (word 0: the count of the words that
// follow) and returns its result register.
int ExecuteRuntimeCode(std::span<const std::uint8_t> block);

// Expands a module selector over a module mask into ModuleAddressList;
// returns the number of addresses (0 to 8).
int BuildModuleList(std::uint8_t selector, std::uint8_t mask);

// Non-zero when the comparison of code 0 to 8 holds (a and b unsigned); a
// code above 8, or code 8 with b = 0, never holds.
int CompareValues(std::uint32_t a, int code, std::uint32_t b);
