/*
 * Keeps the process-wide speaker pointer, falling back to an object whose Open fails while none is
 * installed; the default pause sleeps on the current clock and so holds up the caller.
 */
#include "platform/Speaker.h"

#include "platform/Clock.h"

namespace platform {
namespace {

class AbsentSpeaker final : public Speaker {
public:
    bool Open() override { return false; }
    void Tone(std::uint32_t, std::uint32_t) override {}
    void Close() override {}
};

AbsentSpeaker absentSpeaker;
Speaker* installedSpeaker = nullptr;

}  // namespace

void Speaker::Pause(std::uint32_t ms) {
    CurrentClock().SleepMs(ms);
}

Speaker& CurrentSpeaker() {
    return installedSpeaker != nullptr ? *installedSpeaker : absentSpeaker;
}

void InstallSpeaker(Speaker* speaker) {
    installedSpeaker = speaker;
}

}  // namespace platform
