#include "tests/support/TestBytes.h"

namespace testsupport {

void Append(Bytes& to, std::span<const std::uint8_t> bytes) {
    // Taken first: the bytes may lie in `to` itself, which growing moves.
    const Bytes tail(bytes.begin(), bytes.end());
    to.insert(to.end(), tail.begin(), tail.end());
}

void Append(Bytes& to, std::initializer_list<std::uint8_t> bytes) {
    Append(to, std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

void Append(Bytes& to, std::string_view text) {
    to.reserve(to.size() + text.size());
    for (const char c : text) to.push_back(static_cast<std::uint8_t>(c));
}

}  // namespace testsupport
