/*
 * Checks the wave file parser against files built in memory, and the program-wide sound and
 * speaker before and after something is installed. The parser tests are driven by a table: small
 * helpers join chunks into a RIFF file, and each case states whether it is playable and which
 * format and frame bytes should come out. The remaining tests go through CurrentSound() and
 * CurrentSpeaker(), whose state is shared by the whole test program.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/Paths.h"
#include "platform/Sound.h"
#include "platform/Speaker.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// "fmt " chunk of 16 bytes: PCM, 1 channel, 8000 Hz, byte rate 16000, block 2, 16 bits.
const Bytes kFmtMono16 = {'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};

Bytes Riff(const Bytes& chunks) {
    Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // The RIFF size counts the four bytes of WAVE plus the chunks. The two low bytes are enough
    // for files below 64 KB, and the upper two stay 0.
    const auto size = static_cast<std::uint32_t>(chunks.size() + 4);
    out[4] = static_cast<std::uint8_t>(size);
    out[5] = static_cast<std::uint8_t>(size >> 8);
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// For a file that is not playable the fields after playable are not looked at, so those cases
// leave them zero.
struct WaveCase {
    const char* name;
    Bytes file;
    bool playable;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    bool isFloat;
    std::size_t frameBytes;  // bytes of whole frames the player gets
};

class ParseWaveTest : public ::testing::TestWithParam<WaveCase> {};

TEST_P(ParseWaveTest, ReadsOnlyWhatTheFileHolds) {
    const WaveCase& c = GetParam();
    const auto wave = platform::ParseWave(c.file);
    // This must stop the test on a mismatch; otherwise a missing result would be read below or an
    // unexpected one pass unnoticed.
    ASSERT_EQ(wave.has_value(), c.playable);
    if (!wave) {
        return;
    }
    EXPECT_EQ(wave->channels, c.channels);
    EXPECT_EQ(wave->sampleRate, c.rate);
    EXPECT_EQ(wave->bitsPerSample, c.bits);
    EXPECT_EQ(wave->isFloat, c.isFloat);
    EXPECT_EQ(wave->frames.size(), c.frameBytes);
    if (!wave->frames.empty()) {
        // The frames are a view into the file's bytes and not a copy. Both ends must lie inside
        // the buffer, whatever size the data chunk claims.
        EXPECT_GE(wave->frames.data(), c.file.data());
        EXPECT_LE(wave->frames.data() + wave->frames.size(), c.file.data() + c.file.size());
    }
}

// Frame bytes are the smaller of claimed and present data, cut to whole frames: five bytes of
// 16-bit mono give 4. The claim of 0xFFFFFFFF bytes would wrap if added to an offset in 32 bits.
// The extensible case has tag 0xFFFE and names PCM in its sub-format instead. A block size of 7
// contradicts one 16-bit channel, which needs 2, so that file is refused.
const WaveCase kWaveCases[] = {
    {"Mono16", Riff(Cat({kFmtMono16, {'d', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4}})), true, 1, 8000, 16, false, 4},
    // An odd-sized chunk before fmt is padded to an even length.
    {"PaddedListChunkFirst",
     Riff(
         Cat({{'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0}, kFmtMono16, {'d', 'a', 't', 'a', 2, 0, 0, 0, 9, 9}})),
     true, 1, 8000, 16, false, 2},
    // The data chunk claims 1000 bytes but the file ends after 5: whole frames of what is there.
    {"DataClaimsMoreThanTheFile", Riff(Cat({kFmtMono16, {'d', 'a', 't', 'a', 0xE8, 3, 0, 0, 1, 2, 3, 4, 5}})), true, 1,
     8000, 16, false, 4},
    {"DataSizeNearFourGigabytes", Riff(Cat({kFmtMono16, {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}})), true, 1,
     8000, 16, false, 2},
    {"StereoFloat",
     Riff(Cat({{'f', 'm', 't', ' ', 16, 0, 0, 0, 3, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x20, 0x62, 0x05, 0, 8, 0, 32, 0},
               {'d', 'a', 't', 'a', 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}})),
     true, 2, 44100, 32, true, 8},
    {"ExtensiblePcm24",
     Riff(Cat({{'f',  'm',  't', ' ', 40, 0, 0,    0, 0xFE, 0xFF, 1,  0,    0x80, 0xBB, 0,    0,
                0x80, 0x32, 2,   0,   3,  0, 24,   0, 22,   0,    24, 0,    4,    0,    0,    0,
                1,    0,    0,   0,   0,  0, 0x10, 0, 0x80, 0,    0,  0xAA, 0,    0x38, 0x9B, 0x71},
               {'d', 'a', 't', 'a', 3, 0, 0, 0, 1, 2, 3}})),
     true, 1, 48000, 24, false, 3},
    {"NotRiff", Cat({{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, kFmtMono16}), false, 0, 0, 0, false, 0},
    {"TooShort", {'R', 'I', 'F', 'F'}, false, 0, 0, 0, false, 0},
    {"DataBeforeFmt", Riff(Cat({{'d', 'a', 't', 'a', 2, 0, 0, 0, 1, 2}, kFmtMono16})), false, 0, 0, 0, false, 0},
    {"NoData", Riff(kFmtMono16), false, 0, 0, 0, false, 0},
    {"FmtCutShort", Riff({'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0}), false, 0, 0, 0, false, 0},
    {"CompressedFormat",
     Riff(Cat({{'f', 'm', 't', ' ', 16, 0, 0, 0, 2, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0},
               {'d', 'a', 't', 'a', 2, 0, 0, 0, 1, 2}})),
     false, 0, 0, 0, false, 0},
    {"ZeroChannels",
     Riff(Cat({{'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 0, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 0, 0, 16, 0},
               {'d', 'a', 't', 'a', 2, 0, 0, 0, 1, 2}})),
     false, 0, 0, 0, false, 0},
    {"BlockAlignDisagrees",
     Riff(Cat({{'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 7, 0, 16, 0},
               {'d', 'a', 't', 'a', 2, 0, 0, 0, 1, 2}})),
     false, 0, 0, 0, false, 0},
    {"ChunkSizePastTheEnd", Riff({'j', 'u', 'n', 'k', 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3}), false, 0, 0, 0, false, 0},
};

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Files, ParseWaveTest, ::testing::ValuesIn(kWaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

class CountingSound final : public platform::Sound {
public:
    // Any count other than 0 would do, as long as it differs from the silent output's.
    int OutputDeviceCount() override { return 3; }
    bool PlayWaveFile(const std::filesystem::path&) override { return true; }
};

TEST(CurrentSound, SilentUntilTheProgramInstallsItsOutput) {
    // A lambda, so that CurrentSound() is looked up afresh at each call, before the installation
    // and after the removal.
    const auto silent = [] {
        return platform::CurrentSound().OutputDeviceCount() == 0 &&
               !platform::CurrentSound().PlayWaveFile(platform::ExecutableFolder() / "Ding.wav");
    };
    EXPECT_TRUE(silent());
    CountingSound fake;
    platform::InstallSound(&fake);
    EXPECT_EQ(&platform::CurrentSound(), &fake);
    // Null brings the silent output back. It also has to happen before fake goes out of scope,
    // because the installed output is referred to by address and would otherwise dangle.
    platform::InstallSound(nullptr);
    EXPECT_TRUE(silent());
}

TEST(CurrentSpeaker, AbsentUntilTheDriverLayerInstallsOne) {
    // This holds only while no other test in the same program leaves a speaker installed.
    EXPECT_FALSE(platform::CurrentSpeaker().Open());
}

}  // namespace
