#include "platform/Sound.h"

#include <alsa/asoundlib.h>

#include <cstdio>
#include <fstream>

#include "platform/ByteOrder.h"
#include <memory>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Sound files are small; anything larger is not one of ours.
constexpr std::uintmax_t MaxWaveFileBytes = 64u * 1024 * 1024;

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

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
struct CtlCloser {
    void operator()(snd_ctl_t* ctl) const { snd_ctl_close(ctl); }
};

std::optional<snd_pcm_format_t> AlsaFormat(const WaveData& wave) {
    if (wave.isFloat) {
        return wave.bitsPerSample == 32 ? std::optional(SND_PCM_FORMAT_FLOAT_LE) : std::nullopt;
    }
    switch (wave.bitsPerSample) {
        case 8:
            return SND_PCM_FORMAT_U8;
        case 16:
            return SND_PCM_FORMAT_S16_LE;
        case 24:
            return SND_PCM_FORMAT_S24_3LE;
        case 32:
            return SND_PCM_FORMAT_S32_LE;
        default:
            return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& file) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > MaxWaveFileBytes) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

AlsaSound alsaSound;
Sound* installedSound = nullptr;

}  // namespace

std::optional<WaveData> ParseWave(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || !TagIs(bytes, 0, "RIFF") || !TagIs(bytes, 8, "WAVE")) {
        return std::nullopt;
    }
    WaveData wave;
    bool haveFormat = false;
    std::size_t at = 12;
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

int AlsaSound::OutputDeviceCount() {
    int count = 0;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char name[32];
        std::snprintf(name, sizeof name, "hw:%d", card);
        snd_ctl_t* raw = nullptr;
        if (snd_ctl_open(&raw, name, 0) < 0) {
            continue;
        }
        std::unique_ptr<snd_ctl_t, CtlCloser> ctl(raw);
        snd_pcm_info_t* info = nullptr;
        if (snd_pcm_info_malloc(&info) < 0) {
            continue;
        }
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl.get(), &device) == 0 && device >= 0) {
            snd_pcm_info_set_device(info, static_cast<unsigned>(device));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, SND_PCM_STREAM_PLAYBACK);
            if (snd_ctl_pcm_info(ctl.get(), info) >= 0) {
                ++count;
            }
        }
        snd_pcm_info_free(info);
    }
    return count;
}

bool AlsaSound::PlayWaveFile(const std::filesystem::path& file) {
    const auto bytes = ReadFile(file);
    if (!bytes) {
        return false;
    }
    const auto wave = ParseWave(*bytes);
    if (!wave) {
        return false;
    }
    const auto format = AlsaFormat(*wave);
    if (!format) {
        return false;
    }
    snd_pcm_t* raw = nullptr;
    if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
        return false;
    }
    std::unique_ptr<snd_pcm_t, PcmCloser> pcm(raw);
    if (snd_pcm_set_params(pcm.get(), *format, SND_PCM_ACCESS_RW_INTERLEAVED, wave->channels, wave->sampleRate, 1,
                           200000) < 0) {
        return false;
    }
    const std::uint8_t* next = wave->frames.data();
    snd_pcm_uframes_t left = wave->FrameCount();
    int stalls = 0;
    while (left > 0) {
        snd_pcm_sframes_t written = snd_pcm_writei(pcm.get(), next, left);
        if (written == 0) {
            // A blocking write that takes nothing again and again: the device is stuck.
            if (++stalls > 100) {
                return false;
            }
            continue;
        }
        if (written < 0) {
            if (snd_pcm_recover(pcm.get(), static_cast<int>(written), 1) < 0) {
                return false;
            }
            continue;
        }
        next += static_cast<std::size_t>(written) * wave->FrameBytes();
        left -= static_cast<snd_pcm_uframes_t>(written);
    }
    snd_pcm_drain(pcm.get());
    return true;
}

Sound& CurrentSound() {
    return installedSound != nullptr ? *installedSound : alsaSound;
}

void InstallSound(Sound* sound) {
    installedSound = sound;
}

}  // namespace platform
