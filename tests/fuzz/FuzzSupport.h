#pragma once
// What every fuzz target shares: a world without windows or wall time (the
// scripted shell answers every box, the virtual clock makes waits free), the
// stream classes registered, and a scratch folder for readers that take a
// file. Each input starts from a clean log so the fuzzer's memory stays flat.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace fuzzsupport {

// Sets the world up once per process; call at the start of every input.
void BeginInput();

// The scratch folder of this process.
std::filesystem::path ScratchFolder();

// Removes the scratch folder once the process is done with its inputs.
void RemoveScratchFolder();

// Writes the input into the scratch folder under the name and returns its path.
std::filesystem::path WriteScratch(const char* name, std::span<const std::uint8_t> bytes);

// Runs one USB link operation per byte over the current transport (the byte
// picks the operation, its length and whether a routine is running, which
// queues commands), then flushes the queue. With stepLimits each operation
// is a programmer step of its own with the usual 2 s limit.
void PlayLinkOperations(std::span<const std::uint8_t> ops, bool stepLimits);

}  // namespace fuzzsupport
