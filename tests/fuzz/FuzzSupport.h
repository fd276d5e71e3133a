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

// Writes the input into the scratch folder under the name and returns its path.
std::filesystem::path WriteScratch(const char* name, std::span<const std::uint8_t> bytes);

}  // namespace fuzzsupport
