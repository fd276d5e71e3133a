#pragma once
// Wave output for the pass and fail sounds: play a WAV file synchronously and
// tell whether the machine has any sound output at all.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace platform {

// The playable part of a WAV file: PCM (8, 16, 24 or 32 bits) or 32-bit
// float samples, interleaved.
struct WaveData {
    bool isFloat = false;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    std::span<const std::uint8_t> frames;  // whole frames only, within the file bytes

    std::size_t FrameBytes() const { return std::size_t{channels} * (bitsPerSample / 8); }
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
    // Plays the file to its end; false when it cannot be read or played.
    virtual bool PlayWaveFile(const std::filesystem::path& file) = 0;
};

// ALSA: counts the playback PCM devices of the sound cards and plays through
// the "default" device.
class AlsaSound final : public Sound {
public:
    int OutputDeviceCount() override;
    bool PlayWaveFile(const std::filesystem::path& file) override;
};

// The sound output in use; an AlsaSound unless another is installed.
Sound& CurrentSound();
// Installs a sound output (not owned); nullptr restores ALSA.
void InstallSound(Sound* sound);

}  // namespace platform
