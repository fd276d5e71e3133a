// The pass and fail sounds the build writes into the program folder: wave
// files any player reads, the header checked field by field by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Sound.h"
#include "tests/support/ProgramFolder.h"
#include "tools/SoundFiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened yields an empty vector, not an error, so the tests assert a minimum
// size before they index into the result.
Bytes Shipped(const char* name) {
    std::ifstream in(testsupport::ProgramFolder() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// There is no range check here: the caller must know that four bytes exist at the offset. The
// highest offset used is 36, covered by the 44-byte assertion.
std::string Tag(const Bytes& b, std::size_t at) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// Sign changes per second over the first 100 ms: twice the main pitch.
double CrossingsPerSecond(const Bytes& data) {
    // At 44100 frames a second, 100 ms is 4410 frames, or 8820 bytes of 16-bit samples. The data
    // passed in must be at least that long.
    constexpr std::size_t Frames = 4410;
    int changes = 0;
    for (std::size_t i = 1; i < Frames; ++i) {
        const auto a = static_cast<std::int16_t>(platform::GetLe16(&data[2 * (i - 1)]));
        const auto b = static_cast<std::int16_t>(platform::GetLe16(&data[2 * i]));
        // Zero counts as positive, so a wave that falls to zero and rises again adds nothing; only
        // a step between negative and non-negative counts.
        changes += (a < 0) != (b < 0);
    }
    // The window is a tenth of a second, hence the factor: 200 changes give 2000 per second, a
    // pitch of 1000 Hz.
    return changes * 10.0;
}

struct ShippedSound {
    const char* name;
    std::uint32_t ms;
};

class ShippedSoundTest : public ::testing::TestWithParam<ShippedSound> {};

TEST_P(ShippedSoundTest, IsAPcmWaveFileOfItsLength) {
    const Bytes file = Shipped(GetParam().name);
    ASSERT_GE(file.size(), 44u);
    // Multiplying before dividing keeps the integer result exact to the frame: 500 ms would give
    // 22050 frames, while 44100 / 1000 first would lose the fraction.
    const std::uint32_t frames = GetParam().ms * 44100 / 1000;
    EXPECT_EQ(Tag(file, 0), "RIFF");
    // The RIFF size leaves out the tag and the size field itself, eight bytes together.
    EXPECT_EQ(platform::GetLe32(&file[4]), file.size() - 8);
    EXPECT_EQ(Tag(file, 8), "WAVE");
    EXPECT_EQ(Tag(file, 12), "fmt ");
    EXPECT_EQ(platform::GetLe32(&file[16]), 16u);
    EXPECT_EQ(platform::GetLe16(&file[20]), 1u);  // PCM
    EXPECT_EQ(platform::GetLe16(&file[22]), 1u);  // mono
    EXPECT_EQ(platform::GetLe32(&file[24]), 44100u);
    EXPECT_EQ(platform::GetLe32(&file[28]), 88200u);
    EXPECT_EQ(platform::GetLe16(&file[32]), 2u);
    EXPECT_EQ(platform::GetLe16(&file[34]), 16u);
    EXPECT_EQ(Tag(file, 36), "data");
    EXPECT_EQ(platform::GetLe32(&file[40]), frames * 2);
    EXPECT_EQ(file.size(), 44 + frames * 2);

    // The program's own parser must reach the same frame count as the fields checked by hand.
    const auto wave = platform::ParseWave(file);
    ASSERT_TRUE(wave.has_value());
    EXPECT_EQ(wave->FrameCount(), frames);

    // Loud, never clipped, and ending in silence so the end does not click.
    const Bytes data(file.begin() + 44, file.end());
    int peak = 0;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        peak = std::max(peak, std::abs(static_cast<std::int16_t>(platform::GetLe16(&data[i]))));
    // The samples widen to int before abs, so -32768 becomes 32768 and fails the upper limit
    // instead of overflowing.
    EXPECT_GT(peak, 32767 / 2);
    EXPECT_LT(peak, 32767);
    EXPECT_EQ(platform::GetLe16(&data[data.size() - 2]), 0u);
}

INSTANTIATE_TEST_SUITE_P(ProgramFolder, ShippedSoundTest,
                         ::testing::Values(ShippedSound{"Ding.wav", tools::PassSoundMs},
                                           ShippedSound{"Chord.wav", tools::FailSoundMs}),
                         [](const auto& info) {
                             // Test names may not contain a dot, so "Ding.wav" becomes "Ding".
                             const std::string name = info.param.name;
                             return name.substr(0, name.find('.'));
                         });

TEST(ShippedSounds, TheDingIsBrightAndTheChordLow) {
    const Bytes ding = Shipped("Ding.wav");
    const Bytes chord = Shipped("Chord.wav");
    ASSERT_GT(ding.size(), 44u + 8820);
    ASSERT_GT(chord.size(), 44u + 8820);
    // Both limits are doubled because a cycle crosses zero twice: the ding needs more than 200
    // changes in the window, the chord fewer than 120.
    EXPECT_GT(CrossingsPerSecond(Bytes(ding.begin() + 44, ding.end())), 2 * 1000.0);
    EXPECT_LT(CrossingsPerSecond(Bytes(chord.begin() + 44, chord.end())), 2 * 600.0);
}

}  // namespace
