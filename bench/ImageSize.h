#pragma once
// The size of the large buffer image the file benchmarks and the file tool
// load and save: 16 MB, or ORBELIN_BENCH_IMAGE_MB megabytes (1 to 256) when
// set, for a shorter run on a busy machine or the file tool's largest load.

#include <cstdint>
#include <cstdlib>

namespace bench {

inline std::uint32_t LargeImageBytes() {
    constexpr std::uint32_t Default = 16;
    const char* text = std::getenv("ORBELIN_BENCH_IMAGE_MB");
    const long mb = text != nullptr ? std::strtol(text, nullptr, 10) : Default;
    return static_cast<std::uint32_t>(mb >= 1 && mb <= 256 ? mb : Default) << 20;
}

}  // namespace bench
