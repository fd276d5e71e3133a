#pragma once
// The PC speaker, for the pass and fail tones when no sound output exists.
// The program installs its own (platform/SoundPlayer.h); until one is
// installed the speaker reports that it is not there and nothing sounds.

#include <cstdint>

namespace platform {

class Speaker {
public:
    virtual ~Speaker() = default;
    // False when the speaker cannot be reached; then Tone and Close are not called.
    virtual bool Open() = 0;
    // Sounds hz for ms milliseconds and returns when it has ended.
    virtual void Tone(std::uint32_t hz, std::uint32_t ms) = 0;
    // Silence between two tones; by default a sleep of that long.
    virtual void Pause(std::uint32_t ms);
    virtual void Close() = 0;
};

// The speaker in use; by default one that cannot be opened.
Speaker& CurrentSpeaker();
// Installs a speaker (not owned); nullptr restores the absent one.
void InstallSpeaker(Speaker* speaker);

}  // namespace platform
