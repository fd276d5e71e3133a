#pragma once
// The pass and fail sounds as the programs make them: the wave files played
// through ALSA on a thread of their own, and on a machine without a sound
// card the speaker's tones, on the PC speaker where the program reaches its
// ports, else made into samples and played through ALSA. The sound device is
// opened at start and kept. Installed for the life of the program; the sound
// output and speaker installed before come back when it goes.

#include <QObject>
#include <memory>

#include "link/SpeakerTone.h"
#include "platform/SoundPlayer.h"

// The line the log shows at start when nothing can sound.
inline constexpr const char* NoSoundDeviceText = "No sound device found: the pass and fail sounds are silent.";

class ProgramSounds {
public:
    // device: the ALSA playback device.
    explicit ProgramSounds(const char* device = "default");
    ~ProgramSounds();
    ProgramSounds(const ProgramSounds&) = delete;
    ProgramSounds& operator=(const ProgramSounds&) = delete;

private:
    // Receives the device's answer on the user-interface thread; gone with
    // this object, so a late answer is dropped.
    QObject receiver_;
    PortSpeaker portSpeaker_;
    platform::Sound* previousSound_;
    platform::Speaker* previousSpeaker_;
    std::unique_ptr<platform::AlsaPlayer> player_;
    std::unique_ptr<platform::AlsaSound> sound_;
    std::unique_ptr<platform::ToneSpeaker> speaker_;
};
