/*
 * Plays queued clips one after another on a single thread that owns the ALSA device. Callers put
 * clips into queue_ under mutex_; Run takes them out and hands them to Device, which writes
 * without blocking so that it can ask again and again whether to stop. The condition variable
 * changed_ carries new work to the thread and idleness back to waiters. ToneSpeaker gathers its
 * steps while open and turns them into one clip when it closes.
 */
#include "platform/SoundPlayer.h"

#include <algorithm>

#include <cstdarg>

// ALSA's header declares its per-thread error handler outside its C block;
// declared here first, it keeps C linkage.
extern "C" {
typedef void (*snd_local_error_handler_t)(const char* file, int line, const char* func, int err, const char* fmt,
                                          va_list arg);
snd_local_error_handler_t snd_lib_error_set_local(snd_local_error_handler_t func);
}

#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numbers>

#include "platform/ByteOrder.h"

namespace platform {
namespace {

// Sound files are small; anything larger is not one of ours.
constexpr std::uintmax_t MaxWaveFileBytes = 64u * 1024 * 1024;
// How much the device buffers ahead; also how late a stop is heard at most.
constexpr unsigned LatencyUs = 100000;
// Longest wait for the device to take samples or finish a clip before the
// clip is given up (a stuck device must not hold the player for ever).
constexpr auto StallLimit = std::chrono::seconds(2);
// While the device is full or draining, a wait lasts at most this many milliseconds before stop()
// and the stall limit are looked at again.
constexpr int PollMs = 20;

struct CtlCloser {
    void operator()(snd_ctl_t* ctl) const { snd_ctl_close(ctl); }
};
struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

// ALSA writes its complaints to stderr; a machine without sound is normal
// here, and the program says so once in its own log.
void QuietAlsa(const char*, int, const char*, int, const char*, va_list) {}

// These must agree with FrameBytes: 24-bit samples are packed in three bytes, hence S24_3LE and
// not the four-byte S24_LE. A 16-bit float wave gets through ParseWave and is refused here.
std::optional<snd_pcm_format_t> AlsaFormat(const SampleFormat& format) {
    if (format.isFloat) {
        return format.bitsPerSample == 32 ? std::optional(SND_PCM_FORMAT_FLOAT_LE) : std::nullopt;
    }
    switch (format.bitsPerSample) {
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
    // The limit is tested before the buffer is allocated, so an oversized file costs no memory.
    if (ec || size > MaxWaveFileBytes) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The file can shrink between the size query and the read; the bytes that really arrived are
    // kept.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The device as the player's thread holds it: configured for the format of
// the clip it last played.
class Device {
public:
    explicit Device(PcmHandle pcm) : pcm_(std::move(pcm)) {}
    // Drop throws away what is still buffered. It runs before pcm_ is destroyed, so the handle is
    // still open here.
    ~Device() { snd_pcm_drop(pcm_.get()); }

    // Plays the clip to its end; returns early (cutting it off) when stop()
    // turns true or the device stalls.
    void Play(const SoundClip& clip, const std::function<bool()>& stop) {
        const auto format = AlsaFormat(clip.format);
        const std::size_t frameBytes = clip.format.FrameBytes();
        if (!format || frameBytes == 0 || clip.frames.size() < frameBytes) return;
        // Setting up the device again is needed only for another format. After a failed setup
        // configured_ is false, so the next clip tries afresh.
        if (!configured_ || format_ != clip.format) {
            snd_pcm_drop(pcm_.get());
            configured_ = snd_pcm_set_params(pcm_.get(), *format, SND_PCM_ACCESS_RW_INTERLEAVED, clip.format.channels,
                                             clip.format.sampleRate, 1, LatencyUs) >= 0;
            if (!configured_) return;
            format_ = clip.format;
        }
        // A device that has just been set up is already prepared. One that was drained or dropped
        // after an earlier clip is not, and would refuse samples.
        if (snd_pcm_state(pcm_.get()) != SND_PCM_STATE_PREPARED && snd_pcm_prepare(pcm_.get()) < 0) return;

        const std::uint8_t* next = clip.frames.data();
        snd_pcm_uframes_t left = clip.frames.size() / frameBytes;
        auto lastProgress = std::chrono::steady_clock::now();
        while (left > 0) {
            if (stop() || std::chrono::steady_clock::now() - lastProgress > StallLimit) {
                snd_pcm_drop(pcm_.get());
                return;
            }
            const snd_pcm_sframes_t written = snd_pcm_writei(pcm_.get(), next, left);
            // The buffer is full: wait for room and offer the same samples again. lastProgress
            // stays as it is, so a device that takes nothing runs into StallLimit.
            if (written == -EAGAIN || written == 0) {
                snd_pcm_wait(pcm_.get(), PollMs);
                continue;
            }
            // Recovery prepares the device again after an underrun or a suspend. next and left
            // have not moved, so no samples are skipped.
            if (written < 0) {
                if (snd_pcm_recover(pcm_.get(), static_cast<int>(written), 1) < 0) {
                    snd_pcm_drop(pcm_.get());
                    return;
                }
                continue;
            }
            // ALSA counts frames while next counts bytes: 100 frames of 16-bit stereo move it by
            // 400.
            next += static_cast<std::size_t>(written) * frameBytes;
            left -= static_cast<snd_pcm_uframes_t>(written);
            lastProgress = std::chrono::steady_clock::now();
        }
        // Opened without blocking, the drain only starts here; the clip has
        // been heard once the device leaves the draining state.
        snd_pcm_drain(pcm_.get());
        const auto drainStart = std::chrono::steady_clock::now();
        while (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_DRAINING) {
            if (stop() || std::chrono::steady_clock::now() - drainStart > StallLimit) {
                snd_pcm_drop(pcm_.get());
                return;
            }
            snd_pcm_wait(pcm_.get(), PollMs);
        }
    }

private:
    PcmHandle pcm_;
    bool configured_ = false;
    SampleFormat format_;
};

}  // namespace

SoundClip ClipOfWave(const WaveData& wave) {
    // Initialising the format from wave keeps just its SampleFormat part. The samples are copied
    // because the clip outlives the file bytes that wave points into.
    return SoundClip{wave, std::vector<std::uint8_t>(wave.frames.begin(), wave.frames.end())};
}

SoundClip ToneClip(std::span<const ToneStep> steps, std::uint32_t sampleRate) {
    SoundClip clip{{false, 1, sampleRate, 16}, {}};
    // The level leaves headroom: a lone fundamental peaks at 4 / pi, about 1.27, which gives
    // roughly 12500 and fits in 16 bits.
    constexpr double Amplitude = 0.3 * 32767;
    // A short rise and fall keeps the edges of a tone from clicking.
    const double rampFrames = sampleRate * 0.002;
    for (const ToneStep& step : steps) {
        // The product is taken in 64 bits before dividing: 250 ms at 44100 gives 11025 frames.
        const std::uint64_t frames = std::uint64_t{step.ms} * sampleRate / 1000;
        const std::size_t at = clip.frames.size();
        // The new frames start as zeros, so a step skipped below still takes its full time as
        // silence. At a rate of 44100 a tone of 22050 Hz is such a step, as not even its
        // fundamental fits.
        clip.frames.resize(at + frames * 2, 0);
        if (step.hz == 0 || 2 * step.hz >= sampleRate) continue;
        for (std::uint64_t i = 0; i < frames; ++i) {
            const double phase = 2 * std::numbers::pi * step.hz * static_cast<double>(i) / sampleRate;
            double value = 0;
            // A square wave is the sum of its odd harmonics, each weighted 1 / k. For 1000 Hz at
            // 44100 the last one is k = 21, since 23 would lie at 23000 Hz, above half the rate.
            for (std::uint32_t k = 1; k * step.hz * 2 < sampleRate; k += 2) value += std::sin(k * phase) / k;
            value *= 4 / std::numbers::pi;
            // At 44100 the ramp is 88.2 frames, so the first and last frames of a tone are scaled
            // by 1 / 88.2. A tone shorter than two ramps does not reach full level.
            const double edge = std::min<double>({1.0, (i + 1) / rampFrames, (frames - i) / rampFrames});
            const auto sample = static_cast<std::int16_t>(std::lround(Amplitude * edge * value));
            PutLe16(&clip.frames[at + i * 2], static_cast<std::uint16_t>(sample));
        }
    }
    return clip;
}

AlsaPlayer::AlsaPlayer(std::string device, std::function<void(bool)> opened)
    : device_(std::move(device)), opened_(std::move(opened)) {
    // The thread is started in the body, once all members exist, because Run uses them at once.
    thread_ = std::thread([this] { Run(); });
}

AlsaPlayer::~AlsaPlayer() {
    {
        std::lock_guard lock(mutex_);
        // Both changes are made under the lock. A clip being played sees stop_ through Stopping
        // and is cut off, so the join does not wait for its end.
        stop_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void AlsaPlayer::Play(SoundClip clip) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(clip));
    }
    // Run and WaitUntilIdle wait on the same variable, so waking a single waiter could wake the
    // wrong one.
    changed_.notify_all();
}

bool AlsaPlayer::WaitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Before the device has been tried the queue may be empty and busy_ false, so started_ is
    // needed too. Run takes a clip and sets busy_ under one lock, which leaves no moment where a
    // clip is in neither place.
    return changed_.wait_for(lock, limit, [this] { return started_ && !busy_ && queue_.empty(); });
}

bool AlsaPlayer::Stopping() {
    std::lock_guard lock(mutex_);
    return stop_;
}

void AlsaPlayer::Run() {
    // The handler belongs to the calling thread, so it has to be set here and not in the
    // constructor.
    snd_lib_error_set_local(QuietAlsa);
    snd_pcm_t* raw = nullptr;
    std::unique_ptr<Device> device;
    if (snd_pcm_open(&raw, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) >= 0) {
        device = std::make_unique<Device>(PcmHandle(raw));
    }
    // Called without the lock, so the callback may queue clips. It must not wait for idleness,
    // because started_ is set after it returns.
    if (opened_) opened_(device != nullptr);
    {
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    changed_.notify_all();

    const std::function<bool()> stop = [this] { return Stopping(); };
    for (;;) {
        SoundClip clip;
        {
            std::unique_lock lock(mutex_);
            // Reaching this point again means the last clip has ended, and this is what lets
            // WaitUntilIdle return.
            busy_ = false;
            changed_.notify_all();
            changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) break;
            clip = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        // Played outside the lock so that callers can go on queuing while a clip sounds.
        if (device) device->Play(clip, stop);
    }
    device.reset();
    snd_lib_error_set_local(nullptr);
}

int AlsaOutputDeviceCount() {
    int count = 0;
    // Starting at -1 asks ALSA for the first card; it sets -1 again after the last one, which ends
    // the loop.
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
            // Asking for the playback side fails on a device that can only record, so such a
            // device is not counted.
            if (snd_ctl_pcm_info(ctl.get(), info) >= 0) {
                ++count;
            }
        }
        snd_pcm_info_free(info);
    }
    return count;
}

int AlsaSound::OutputDeviceCount() {
    if (!devices_) devices_ = AlsaOutputDeviceCount();
    return *devices_;
}

bool AlsaSound::PlayWaveFile(const std::filesystem::path& file) {
    const auto bytes = ReadFile(file);
    if (!bytes) return false;
    const auto wave = ParseWave(*bytes);
    if (!wave || wave->FrameCount() == 0) return false;
    SoundClip clip = ClipOfWave(*wave);
    // Checked here so that the caller gets false; on the player's thread the clip would just be
    // dropped.
    if (!AlsaFormat(clip.format)) return false;
    player_.Play(std::move(clip));
    return true;
}

bool ToneSpeaker::Open() {
    steps_.clear();
    onPort_ = port_ != nullptr && port_->Open();
    // Succeeds even when the port does not open, because the tones then go to the player.
    return true;
}

void ToneSpeaker::Tone(std::uint32_t hz, std::uint32_t ms) {
    if (onPort_) {
        port_->Tone(hz, ms);
    } else {
        steps_.push_back({hz, ms});
    }
}

void ToneSpeaker::Pause(std::uint32_t ms) {
    if (onPort_) {
        port_->Pause(ms);
    } else {
        steps_.push_back({0, ms});
    }
}

void ToneSpeaker::Close() {
    if (onPort_) {
        port_->Close();
        onPort_ = false;
    } else if (!steps_.empty()) {
        const auto same = [](const ToneStep& a, const ToneStep& b) { return a.hz == b.hz && a.ms == b.ms; };
        // The same sequence as last time reuses its samples; made_ is passed by copy below so that
        // it stays for the next time.
        if (!std::ranges::equal(steps_, madeSteps_, same)) {
            made_ = ToneClip(steps_);
            madeSteps_ = steps_;
        }
        player_.Play(made_);
    }
    steps_.clear();
}

}  // namespace platform
