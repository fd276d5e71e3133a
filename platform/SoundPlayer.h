#pragma once
// The program's sound output: one ALSA playback device, opened when the player
// starts and kept for the program's life, fed from a thread of its own so that
// the end of an operation never waits for its sound. Wave files and the
// speaker's tones are both queued here.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sound.h"
#include "platform/Speaker.h"

namespace platform {

// Samples ready for the device: whole interleaved frames of one format.
struct SoundClip {
    SampleFormat format;
    std::vector<std::uint8_t> frames;
};

// A copy of a parsed wave file's samples.
SoundClip ClipOfWave(const WaveData& wave);

// One step of a speaker sequence: a tone of hz for ms, or silence when hz is 0.
struct ToneStep {
    std::uint32_t hz = 0;
    std::uint32_t ms = 0;
};

// The rate the speaker's tones are made at (16-bit mono).
inline constexpr std::uint32_t ToneSampleRate = 44100;

// The tones as the PC speaker makes them, a square wave, here built only of
// the harmonics below half the sample rate so that high tones do not alias.
// Silence steps are zero samples; every step lasts exactly ms * rate / 1000
// frames.
SoundClip ToneClip(std::span<const ToneStep> steps, std::uint32_t sampleRate = ToneSampleRate);

class AlsaPlayer {
public:
    // Starts the player's thread, which opens the ALSA playback device of
    // that name and keeps it. `opened` (may be empty) is called once, on the
    // player's thread, with whether the device could be opened; without a
    // device every clip is dropped unheard.
    explicit AlsaPlayer(std::string device = "default", std::function<void(bool)> opened = {});
    // Cuts off what is playing, drops what is queued, closes the device.
    ~AlsaPlayer();
    AlsaPlayer(const AlsaPlayer&) = delete;
    AlsaPlayer& operator=(const AlsaPlayer&) = delete;

    // Queues a clip and returns at once.
    void Play(SoundClip clip);
    // True once the device has been tried and every clip queued so far has
    // been played or dropped; false when the limit passed first.
    bool WaitUntilIdle(std::chrono::milliseconds limit);

private:
    void Run();
    bool Stopping();

    std::string device_;
    std::function<void(bool)> opened_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<SoundClip> queue_;
    bool started_ = false;  // the device has been tried
    bool busy_ = false;     // a clip is being played
    bool stop_ = false;
    std::thread thread_;
};

// Wave files through the player. The number of sound cards is counted when
// it is first asked and kept: counting opens the device files of every card.
class AlsaSound final : public Sound {
public:
    explicit AlsaSound(AlsaPlayer& player) : player_(player) {}
    // With the count already taken.
    AlsaSound(AlsaPlayer& player, int devices) : player_(player), devices_(devices) {}
    int OutputDeviceCount() override;
    // Reads and checks the file, queues its samples; false when it cannot be
    // read or is not a wave file the device can play.
    bool PlayWaveFile(const std::filesystem::path& file) override;

private:
    AlsaPlayer& player_;
    std::optional<int> devices_;
};

// The playback PCM devices of the machine's sound cards, counted now.
int AlsaOutputDeviceCount();

// The speaker as the program sounds it: the PC speaker when it opens (its
// tones take their time on the caller's thread, as on the PC), else the same
// tones made into samples and handed to the player when the sequence closes.
class ToneSpeaker final : public Speaker {
public:
    // portSpeaker may be null: then the tones always go to the player.
    ToneSpeaker(AlsaPlayer& player, Speaker* portSpeaker) : player_(player), port_(portSpeaker) {}
    bool Open() override;
    void Tone(std::uint32_t hz, std::uint32_t ms) override;
    void Pause(std::uint32_t ms) override;
    void Close() override;

private:
    AlsaPlayer& player_;
    Speaker* port_;
    bool onPort_ = false;
    std::vector<ToneStep> steps_;
    // The samples of the last sequence: the pass and fail sounds repeat.
    std::vector<ToneStep> madeSteps_;
    SoundClip made_;
};

}  // namespace platform
