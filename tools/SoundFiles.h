#pragma once
// The pass and fail sounds the programs play from their folder, made here
// rather than taken from anywhere: "Ding.wav", a short bright bell, and
// "Chord.wav", a lower, darker chord. Both are 16-bit mono PCM.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace tools {

inline constexpr std::uint32_t SoundSampleRate = 44100;
inline constexpr std::uint32_t PassSoundMs = 600;
inline constexpr std::uint32_t FailSoundMs = 900;

std::vector<std::int16_t> PassSoundSamples();
std::vector<std::int16_t> FailSoundSamples();

// A RIFF/WAVE file of one PCM chunk: 16-bit mono samples at that rate.
std::vector<std::uint8_t> WaveFileBytes(std::span<const std::int16_t> samples, std::uint32_t sampleRate);

// Writes both files into the folder; throws tools::BuildError when one cannot be written.
void WriteSoundFiles(const std::filesystem::path& folder);

}  // namespace tools
