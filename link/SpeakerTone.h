#pragma once
// The PC-speaker tone, for the pass and fail sounds when the PC has no sound
// output: channel 2 of the interval timer sets the pitch, the system control
// port switches the speaker on and off, both reached through the port driver
// kit.

#include <cstdint>
#include <memory>

#include "platform/PortKit.h"
#include "platform/Speaker.h"

struct SpeakerContext {
    std::unique_ptr<platform::portkit::Kit> Kit;
    std::uint32_t CardHandle = 0;
};

// The speaker ports registered; false (context empty) when the kit cannot be
// opened, is too old or does not serve the speaker ports.
bool OpenSpeakerPort(std::unique_ptr<SpeakerContext>& context);
// Sounds frequency Hz for duration ms. Frequencies the timer cannot make
// (0, or below 19 Hz, whose divisor exceeds 16 bits) sound nothing.
void PlayTone(SpeakerContext& context, std::uint32_t frequency, std::uint32_t duration);
void CloseSpeakerPort(std::unique_ptr<SpeakerContext>& context);

// The timer divisor for a frequency: 1190000 / f.
inline constexpr std::uint32_t SpeakerTimerClock = 1190000;

// The speaker of the PC as platform::Speaker, over the functions above.
class PortSpeaker final : public platform::Speaker {
public:
    bool Open() override { return OpenSpeakerPort(context_); }
    void Tone(std::uint32_t hz, std::uint32_t ms) override {
        if (context_) PlayTone(*context_, hz, ms);
    }
    void Close() override { CloseSpeakerPort(context_); }

private:
    std::unique_ptr<SpeakerContext> context_;
};
