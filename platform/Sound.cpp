/*
 * Finds the samples in a WAV image held in memory and keeps the process-wide choice of sound
 * output. ParseWave walks the chunks from byte 12 on and checks the bytes left before it reads,
 * because the small readers index the span without a check of their own. Its result is a view into
 * the caller's bytes, so those must outlive it. CurrentSound falls back to a static silent object
 * while no output is installed.
 */
#include "platform/Sound.h"

#include <string_view>

#include "platform/ByteOrder.h"

namespace platform {
namespace {

std::uint16_t ReadU16(std::span<const std::uint8_t> b, std::size_t at) {
    return GetLe16(&b[at]);
}

std::uint32_t ReadU32(std::span<const std::uint8_t> b, std::size_t at) {
    return GetLe32(&b[at]);
}

bool TagIs(std::span<const std::uint8_t> b, std::size_t at, std::string_view tag) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (b[at + i] != static_cast<std::uint8_t>(tag[i])) {
            return false;
        }
    }
    return true;
}

constexpr std::uint16_t FormatPcm = 1;
constexpr std::uint16_t FormatFloat = 3;
constexpr std::uint16_t FormatExtensible = 0xFFFE;

class SilentSound final : public Sound {
public:
    int OutputDeviceCount() override { return 0; }
    bool PlayWaveFile(const std::filesystem::path&) override { return false; }
};

SilentSound silentSound;
Sound* installedSound = nullptr;

}  // namespace

std::optional<WaveData> ParseWave(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || !TagIs(bytes, 0, "RIFF") || !TagIs(bytes, 8, "WAVE")) {
        return std::nullopt;
    }
    WaveData wave;
    bool haveFormat = false;
    std::size_t at = 12;
    // A next position past the end leaves the loop, so at is at most bytes.size() and this
    // subtraction cannot wrap.
    while (bytes.size() - at >= 8) {
        const std::uint32_t chunkSize = ReadU32(bytes, at + 4);
        const std::size_t body = at + 8;
        const std::size_t available = bytes.size() - body;
        if (TagIs(bytes, at, "fmt ")) {
            if (chunkSize < 16 || available < 16) {
                return std::nullopt;
            }
            std::uint16_t tag = ReadU16(bytes, body);
            if (tag == FormatExtensible) {
                // The real format is the first word of the sub-format GUID.
                if (chunkSize < 40 || available < 40) {
                    return std::nullopt;
                }
                tag = ReadU16(bytes, body + 24);
            }
            if (tag != FormatPcm && tag != FormatFloat) {
                return std::nullopt;
            }
            wave.isFloat = tag == FormatFloat;
            wave.channels = ReadU16(bytes, body + 2);
            wave.sampleRate = ReadU32(bytes, body + 4);
            wave.bitsPerSample = ReadU16(bytes, body + 14);
            const std::uint16_t blockAlign = ReadU16(bytes, body + 12);
            // 16-bit stereo must state a block of 2 * (16 / 8) = 4 bytes. Passing this check also
            // means FrameBytes is not 0, which the remainder in the data branch needs.
            if (wave.channels == 0 || wave.channels > 32 || wave.sampleRate == 0 || wave.bitsPerSample % 8 != 0 ||
                wave.bitsPerSample == 0 || wave.bitsPerSample > 32 || blockAlign != wave.FrameBytes()) {
                return std::nullopt;
            }
            haveFormat = true;
        } else if (TagIs(bytes, at, "data")) {
            if (!haveFormat) {
                return std::nullopt;
            }
            std::size_t size = chunkSize < available ? chunkSize : available;
            // A cut file may end inside a frame: 1003 bytes of 4-byte frames leave 3 over and
            // become 1000.
            size -= size % wave.FrameBytes();
            wave.frames = bytes.subspan(body, size);
            return wave;
        }
        // Chunks are padded to an even length.
        const std::uint64_t next = std::uint64_t{body} + chunkSize + (chunkSize & 1u);
        if (next > bytes.size()) {
            break;
        }
        at = static_cast<std::size_t>(next);
    }
    return std::nullopt;
}

Sound& CurrentSound() {
    return installedSound != nullptr ? *installedSound : silentSound;
}

void InstallSound(Sound* sound) {
    installedSound = sound;
}

}  // namespace platform
