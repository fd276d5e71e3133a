#include "tools/SoundFiles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ByteOrder.h"
#include "tools/BuildError.h"
#include "tools/ResourceWriter.h"

namespace tools {
namespace {

// A partial of a sound: frequency, loudness at the start, and the time in
// which it falls to 1/e.
struct Partial {
    double hz;
    double level;
    double decaySeconds;
};

std::vector<std::int16_t> Render(std::span<const Partial> partials, std::uint32_t ms, double attackSeconds) {
    const std::size_t frames = std::size_t{ms} * SoundSampleRate / 1000;
    std::vector<double> mix(frames, 0.0);
    for (const Partial& p : partials) {
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / SoundSampleRate;
            mix[i] += p.level * std::exp(-t / p.decaySeconds) * std::sin(2 * std::numbers::pi * p.hz * t);
        }
    }
    // A soft start, and the last 20 ms faded to nothing so the end does not click.
    const double releaseSeconds = 0.02;
    const double last = static_cast<double>(frames - 1) / SoundSampleRate;
    double peak = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / SoundSampleRate;
        mix[i] *= std::min({1.0, t / attackSeconds, (last - t) / releaseSeconds});
        peak = std::max(peak, std::abs(mix[i]));
    }
    // Loud enough to be heard over a production line, with room below full scale.
    const double gain = peak > 0 ? 0.7 * 32767 / peak : 0;
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<std::int16_t>(std::lround(mix[i] * gain));
    return samples;
}

}  // namespace

std::vector<std::int16_t> PassSoundSamples() {
    // A small bell on A6: the strike tone with the bell's own inharmonic
    // partials, the high ones dying first.
    constexpr double Strike = 1760.0;
    const Partial partials[] = {
        {Strike, 1.0, 0.18},
        {Strike * 2.0, 0.45, 0.10},
        {Strike * 2.76, 0.30, 0.06},
        {Strike * 5.40, 0.12, 0.03},
    };
    return Render(partials, PassSoundMs, 0.002);
}

std::vector<std::int16_t> FailSoundSamples() {
    // A diminished chord on C4 with a low C under it, each note with two
    // overtones: low, dark and plainly not the pass sound.
    const double notes[] = {130.81, 261.63, 311.13, 369.99};
    std::vector<Partial> partials;
    for (const double hz : notes) {
        partials.push_back({hz, 1.0, 0.45});
        partials.push_back({hz * 2, 0.4, 0.30});
        partials.push_back({hz * 3, 0.2, 0.20});
    }
    return Render(partials, FailSoundMs, 0.01);
}

std::vector<std::uint8_t> WaveFileBytes(std::span<const std::int16_t> samples, std::uint32_t sampleRate) {
    constexpr std::uint16_t Channels = 1;
    constexpr std::uint16_t Bits = 16;
    constexpr std::uint16_t BlockAlign = Channels * Bits / 8;
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * BlockAlign);
    std::vector<std::uint8_t> out(44 + std::size_t{dataBytes});
    std::uint8_t* p = out.data();
    const auto tag = [&p](const char(&text)[5]) {
        std::copy(text, text + 4, p);
        p += 4;
    };
    const auto u16 = [&p](std::uint16_t v) {
        platform::PutLe16(p, v);
        p += 2;
    };
    const auto u32 = [&p](std::uint32_t v) {
        platform::PutLe32(p, v);
        p += 4;
    };
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(Channels);
    u32(sampleRate);
    u32(sampleRate * BlockAlign);
    u16(BlockAlign);
    u16(Bits);
    tag("data");
    u32(dataBytes);
    for (const std::int16_t s : samples) u16(static_cast<std::uint16_t>(s));
    return out;
}

void WriteSoundFiles(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw BuildError("cannot create " + folder.string());
    WriteFileAtomically(folder / "Ding.wav", WaveFileBytes(PassSoundSamples(), SoundSampleRate));
    WriteFileAtomically(folder / "Chord.wav", WaveFileBytes(FailSoundSamples(), SoundSampleRate));
}

}  // namespace tools
