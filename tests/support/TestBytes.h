#pragma once
// Building the byte images the tests feed to readers. The appends are out of
// line on purpose: inlined at -O3, GCC 12 follows vector::insert of a few
// bytes into a one-byte vector and reports a copy beyond bounds that cannot
// happen (array-bounds), which stops a Release build of the tests.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& to, std::span<const std::uint8_t> bytes);
void Append(Bytes& to, std::initializer_list<std::uint8_t> bytes);
void Append(Bytes& to, std::string_view text);

}  // namespace testsupport
