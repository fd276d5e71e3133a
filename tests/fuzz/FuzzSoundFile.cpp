// Sound files: the RIFF/WAVE layout of the pass and fail sounds, which an
// operator may replace in the program folder. Every frame the parser hands
// out is read, so a span that reaches past the file shows.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Sound.h"
#include "tests/fuzz/FuzzSupport.h"

namespace fuzzsound {
// Where the frames' sum goes, so the reads are not optimised away.
volatile unsigned frameSum = 0;
}  // namespace fuzzsound

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    const auto wave = platform::ParseWave(std::span<const std::uint8_t>(data, size));
    if (!wave) return 0;
    unsigned sum = 0;
    for (std::uint8_t byte : wave->frames) sum += byte;
    fuzzsound::frameSum = sum + static_cast<unsigned>(wave->FrameCount());
    return 0;
}
