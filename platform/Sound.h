#pragma once
// Wave output for the pass and fail sounds: play a WAV file and tell whether
// the machine has any sound output at all. The program's own output, through
// ALSA, is in platform/SoundPlayer.h.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace platform {

// How interleaved samples are laid out: PCM (8, 16, 24 or 32 bits) or 32-bit
// float.
struct SampleFormat {
    bool isFloat = false;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;

    std::size_t FrameBytes() const { return std::size_t{channels} * (bitsPerSample / 8); }
    bool operator==(const SampleFormat&) const = default;
};

// The playable part of a WAV file.
struct WaveData : SampleFormat {
    std::span<const std::uint8_t> frames;  // whole frames only, within the file bytes

    std::size_t FrameCount() const { return FrameBytes() == 0 ? 0 : frames.size() / FrameBytes(); }
};

// Reads the RIFF/WAVE layout; nullopt for anything it cannot play. A data
// chunk that claims more bytes than the file holds is cut to the file.
std::optional<WaveData> ParseWave(std::span<const std::uint8_t> bytes);

class Sound {
public:
    virtual ~Sound() = default;
    // Number of wave output devices; 0 on a machine without a sound card.
    virtual int OutputDeviceCount() = 0;
    // Plays the file; false when it cannot be read or played.
    virtual bool PlayWaveFile(const std::filesystem::path& file) = 0;
};

// The sound output in use; until one is installed, none: no device, and
// nothing plays.
Sound& CurrentSound();
// Installs a sound output (not owned); nullptr restores the silent one.
void InstallSound(Sound* sound);

}  // namespace platform
