// The program's sound output: clips and tones played through one ALSA device
// that a test makes a file (tests/support/AlsaFileDevice.h), so what reached
// the device can be read back byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/SoundPlayer.h"
#include "tests/support/AlsaFileDevice.h"
#include "tests/support/ScratchEnvironment.h"
#include "tests/support/TestBytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::ToneStep;
// An upper limit for the player to finish; a wait returns false after this instead of blocking the
// test run for good.
constexpr auto Deadline = std::chrono::seconds(20);

std::vector<std::int16_t> Samples(const Bytes& bytes, std::size_t firstFrame, std::size_t frames) {
    std::vector<std::int16_t> out;
    // A frame here is one 16-bit mono sample, so frame i starts at byte 2 * i. The second
    // condition stops at the end of the bytes, and the result is then shorter than asked.
    for (std::size_t i = firstFrame; i < firstFrame + frames && 2 * i + 1 < bytes.size(); ++i)
        out.push_back(static_cast<std::int16_t>(platform::GetLe16(&bytes[2 * i])));
    return out;
}

// The pitch of a stretch of samples from how often it changes sign.
double PitchHz(const std::vector<std::int16_t>& samples, std::uint32_t rate) {
    // A tone changes sign twice per period. For 4500 Hz over 4410 samples at 44100 Hz there are
    // about 900 changes, and 900 / 2 * 44100 / 4410 gives 4500. Zero counts as positive. The
    // samples must not be empty, since their number is the divisor.
    int changes = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) changes += (samples[i - 1] < 0) != (samples[i] < 0);
    return changes / 2.0 * rate / static_cast<double>(samples.size());
}

// A wave file of one PCM chunk.
Bytes WaveFile(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& data) {
    // The header is 12 bytes of RIFF, 24 of format chunk and 8 of data chunk head; the samples
    // follow at byte 44.
    Bytes out(44);
    const auto blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    std::copy_n("RIFF", 4, out.begin());
    // The RIFF size leaves out its own 8-byte head, hence 44 - 8 = 36 plus the data.
    platform::PutLe32(&out[4], static_cast<std::uint32_t>(36 + data.size()));
    std::copy_n("WAVEfmt ", 8, out.begin() + 8);
    platform::PutLe32(&out[16], 16);
    // Format tag 1 is PCM. A test below overwrites these two bytes to turn the file into a
    // floating-point one.
    platform::PutLe16(&out[20], 1);
    platform::PutLe16(&out[22], channels);
    platform::PutLe32(&out[24], rate);
    platform::PutLe32(&out[28], rate * blockAlign);
    platform::PutLe16(&out[32], blockAlign);
    platform::PutLe16(&out[34], bits);
    std::copy_n("data", 4, out.begin() + 36);
    platform::PutLe32(&out[40], static_cast<std::uint32_t>(data.size()));
    testsupport::Append(out, data);
    return out;
}

// --- the speaker's tones as samples ------------------------------------------------------------

struct Segment {
    std::uint32_t hz;  // 0: silence
    std::size_t frames;
};

// The steps are what goes in and the segments what must come out, with lengths in frames so that
// rounding of the times would show.
struct ToneCase {
    const char* name;
    std::vector<ToneStep> steps;
    std::vector<Segment> segments;
};

class ToneClipTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneClipTest, EachStepLastsItsTimeAtItsPitch) {
    const ToneCase& c = GetParam();
    const platform::SoundClip clip = platform::ToneClip(c.steps);
    EXPECT_EQ(clip.format, (platform::SampleFormat{false, 1, platform::ToneSampleRate, 16}));
    std::size_t total = 0;
    for (const Segment& s : c.segments) total += s.frames;
    // Two bytes per mono sample. This has to stop the test on a mismatch, because the loop below
    // dereferences the extremes of each segment and needs its samples to be there.
    ASSERT_EQ(clip.frames.size(), total * 2);

    std::size_t at = 0;
    for (const Segment& s : c.segments) {
        const auto samples = Samples(clip.frames, at, s.frames);
        const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
        if (s.hz == 0) {
            EXPECT_EQ(*low, 0);
            EXPECT_EQ(*high, 0);
        } else {
            // Counting whole sign changes is slightly coarse at the edges of a segment, so the
            // pitch may be off by 2 percent.
            EXPECT_NEAR(PitchHz(samples, clip.format.sampleRate), s.hz, s.hz * 0.02);
            // Clearly heard, never clipped.
            EXPECT_GT(*high, 32767 / 5);
            EXPECT_LT(*high, 32767 / 2);
            EXPECT_LT(*low, -32767 / 5);
        }
        at += s.frames;
    }
}

// Frames are milliseconds times 44.1: 80 ms gives 3528, 60 ms gives 2646 and 100 ms gives 4410.
// The 30000 Hz step lies above 22050 Hz, half the rate, and becomes 441 silent frames.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ToneClipTest,
    ::testing::Values(ToneCase{"Pass", {{4500, 100}}, {{4500, 4410}}},
                      ToneCase{"Fail", {{600, 80}, {0, 60}, {600, 100}}, {{600, 3528}, {0, 2646}, {600, 4410}}},
                      // Above half the sample rate nothing can be made: silence for its time.
                      ToneCase{"AboveHalfTheRate", {{30000, 10}}, {{0, 441}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the player on a device -------------------------------------------------------------------

class AlsaPlayerTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const char* name, const Bytes& bytes) {
        const auto path = scratch.Path() / name;
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before a player opens the path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    testsupport::ScratchFolder scratch;
    testsupport::AlsaFileDevice device;
    // Starts at -1 to tell "not reported yet" from a failed open, which is 0. The player's
    // callback writes it, so it is declared before the player and outlives it.
    std::atomic<int> opened{-1};
    platform::AlsaPlayer player{"default", [this](bool ok) { opened = ok ? 1 : 0; }};
};

// One device, opened at start and kept: the file it writes to is made anew
// at every open, so it holds all three sounds only when it was never reopened.
TEST_F(AlsaPlayerTest, PlaysEverySoundInOrderOnTheOneDeviceItKeeps) {
    // The samples 1, 2, 32767 and -32768 include both extremes, so scaling or clipping on the way
    // would show. The stereo clip is three frames of two 8-bit channels.
    const Bytes mono16 = {1, 0, 2, 0, 0xFF, 0x7F, 0x00, 0x80};
    const Bytes stereo8 = {0x80, 0x81, 0x7F, 0x90, 0xA0, 0xB0};
    platform::AlsaSound sound(player, 1);
    // Without a port speaker the tones go to the player's device, and so land between the two wave
    // files.
    platform::ToneSpeaker speaker(player, nullptr);

    EXPECT_TRUE(sound.PlayWaveFile(Write("first.wav", WaveFile(1, 8000, 16, mono16))));
    ASSERT_TRUE(speaker.Open());
    speaker.Tone(4500, 100);
    speaker.Close();
    EXPECT_TRUE(sound.PlayWaveFile(Write("second.wav", WaveFile(2, 22050, 8, stereo8))));
    // Playing only queues the sounds, so the output may be compared only once the player is idle.
    ASSERT_TRUE(player.WaitUntilIdle(Deadline));

    EXPECT_EQ(opened, 1);
    Bytes expected = mono16;
    const std::vector<ToneStep> pass = {{4500, 100}};
    const Bytes tone = platform::ToneClip(pass).frames;
    expected.insert(expected.end(), tone.begin(), tone.end());
    expected.insert(expected.end(), stereo8.begin(), stereo8.end());
    // The three clips differ in rate, channels and sample size, yet their bytes must arrive
    // unconverted and with nothing between them.
    EXPECT_EQ(device.Played(), expected);
    EXPECT_EQ(sound.OutputDeviceCount(), 1);
}

TEST_F(AlsaPlayerTest, FilesItCannotPlayAreRefusedAndNothingSounds) {
    platform::AlsaSound sound(player, 1);
    std::ofstream(scratch.Path() / "garbage.wav") << "not a wave file";
    // Floating-point samples of 16 bits are not a format the device takes.
    Bytes halfFloat = WaveFile(1, 8000, 16, {1, 2});
    // Byte 20 holds the format tag, and 3 means floating point. The file is well formed otherwise,
    // so the refusal comes from the combination with 16 bits.
    platform::PutLe16(&halfFloat[20], 3);
    EXPECT_FALSE(sound.PlayWaveFile(scratch.Path() / "missing.wav"));
    EXPECT_FALSE(sound.PlayWaveFile(scratch.Path() / "garbage.wav"));
    EXPECT_FALSE(sound.PlayWaveFile(scratch.Path()));
    // A valid header with no samples is refused too, rather than counted as a sound that ends at
    // once.
    EXPECT_FALSE(sound.PlayWaveFile(Write("empty.wav", WaveFile(1, 8000, 16, {}))));
    EXPECT_FALSE(sound.PlayWaveFile(Write("half-float.wav", halfFloat)));
    ASSERT_TRUE(player.WaitUntilIdle(Deadline));
    EXPECT_TRUE(device.Played().empty());
}

// A speaker that records what it is asked, present or not.
class PortSpeakerDouble final : public platform::Speaker {
public:
    // Cleared by a test to make Open() fail, which is how a missing port speaker looks to its
    // caller.
    bool present = true;
    std::vector<std::string> calls;
    bool Open() override {
        calls.push_back("open");
        return present;
    }
    void Tone(std::uint32_t hz, std::uint32_t ms) override {
        calls.push_back("tone " + std::to_string(hz) + " " + std::to_string(ms));
    }
    void Pause(std::uint32_t ms) override { calls.push_back("pause " + std::to_string(ms)); }
    void Close() override { calls.push_back("close"); }
};

void FailTones(platform::Speaker& speaker) {
    // A failed assertion here leaves this helper only; the calling test goes on.
    ASSERT_TRUE(speaker.Open());
    speaker.Tone(600, 80);
    speaker.Pause(60);
    speaker.Tone(600, 100);
    speaker.Close();
}

TEST_F(AlsaPlayerTest, TheTonesGoToThePortSpeakerWhenItOpensElseToTheDevice) {
    PortSpeakerDouble port;
    platform::ToneSpeaker speaker(player, &port);
    FailTones(speaker);
    ASSERT_TRUE(player.WaitUntilIdle(Deadline));
    // With the port speaker present each call passes straight through, and the pause stays a call
    // of its own.
    EXPECT_EQ(port.calls, (std::vector<std::string>{"open", "tone 600 80", "pause 60", "tone 600 100", "close"}));
    EXPECT_TRUE(device.Played().empty());

    port.present = false;
    port.calls.clear();
    // The caller does not wait for the tones: its clock does not move.
    platform::VirtualClock clock;
    clock.SetReadStepUs(0);
    platform::ScopedClock scopedClock(clock);
    FailTones(speaker);
    EXPECT_EQ(clock.Now(), 0u);
    ASSERT_TRUE(player.WaitUntilIdle(Deadline));
    // After the refused open the port speaker gets no further calls, not even a close.
    EXPECT_EQ(port.calls, std::vector<std::string>{"open"});
    // On the device the pause becomes a step of 0 Hz, and the whole run between open and close
    // must sound like one clip of three steps.
    const std::vector<ToneStep> fail = {{600, 80}, {0, 60}, {600, 100}};
    EXPECT_EQ(device.Played(), platform::ToneClip(fail).frames);
}

TEST(AlsaPlayerWithoutDevice, SaysSoAndDropsEverySoundWithoutHanging) {
    testsupport::AlsaFileDevice none{testsupport::AlsaFileDevice::NoDevice{}};
    std::atomic<int> opened{-1};
    {
        // The inner block ends the player before the last check, so its destructor is covered as
        // well, right after more tones were handed over.
        platform::AlsaPlayer player("default", [&opened](bool ok) { opened = ok ? 1 : 0; });
        platform::ToneSpeaker speaker(player, nullptr);
        // Opening the speaker still succeeds without a device, since the helper asserts it; the
        // tones are simply dropped.
        FailTones(speaker);
        FailTones(speaker);
        ASSERT_TRUE(player.WaitUntilIdle(Deadline));
        EXPECT_EQ(opened, 0);
        // The first two runs may come before the open has failed, while this one surely comes
        // after it.
        FailTones(speaker);
    }
    EXPECT_FALSE(std::filesystem::exists(none.Output()));
}

}  // namespace
