/*
 * Drives the PC speaker through the port kit: OpenSpeakerPort registers the ports, PlayTone
 * programs the timer and switches the speaker, CloseSpeakerPort gives the registration back. The
 * kit and the card handle travel between them in the SpeakerContext, so a tone needs a successful
 * open first.
 */
#include "link/SpeakerTone.h"

#include <array>

#include "platform/Clock.h"
#include "platform/PcPorts.h"

namespace {

using platform::portkit::IoItem;
using platform::portkit::Kit;

using namespace platform::pcport;

// The newest version still refused: 505 is the first that passes.
constexpr std::uint32_t OldestKit = 504;

void WritePort(Kit& kit, std::uint16_t port, std::uint8_t value) {
    KsPortTransfer record{KsTransferWriteByte, port, value};
    kit.Transfer(record);
}

std::uint8_t ReadPort(Kit& kit, std::uint16_t port) {
    KsPortTransfer record{KsTransferReadByte, port, 0};
    kit.Transfer(record);
    return static_cast<std::uint8_t>(record.Data);
}

}  // namespace

bool OpenSpeakerPort(std::unique_ptr<SpeakerContext>& context) {
    context.reset();
    auto opened = std::make_unique<SpeakerContext>();
    opened->Kit = Kit::Open();
    if (!opened->Kit || opened->Kit->Version() <= OldestKit) return false;
    const std::array<IoItem, 3> items{IoItem{TimerChannel2, 1, false}, IoItem{TimerControl, 1, false},
                                      IoItem{SystemControl, 1, false}};
    opened->CardHandle = opened->Kit->RegisterCard(items);
    if (opened->CardHandle == 0) return false;
    // Handed over only once the card is registered; the failed exits above leave the caller's
    // context empty.
    context = std::move(opened);
    return true;
}

void PlayTone(SpeakerContext& context, std::uint32_t frequency, std::uint32_t duration) {
    if (!context.Kit || frequency == 0) return;
    const std::uint32_t divisor = SpeakerTimerClock / frequency;
    if (divisor > 0xFFFF) return;
    Kit& kit = *context.Kit;
    WritePort(kit, TimerControl, TimerSpeakerMode);
    // Low byte first, then high: 1000 Hz gives 1190, or 0x04A6, sent as A6 and 04.
    WritePort(kit, TimerChannel2, static_cast<std::uint8_t>(divisor));
    WritePort(kit, TimerChannel2, static_cast<std::uint8_t>(divisor >> 8));
    const std::uint8_t control = ReadPort(kit, SystemControl);
    WritePort(kit, SystemControl, static_cast<std::uint8_t>(control | SpeakerOn));
    platform::CurrentClock().SleepMs(duration);
    // Built from the value read before the tone, so the port's other bits keep their state.
    WritePort(kit, SystemControl, static_cast<std::uint8_t>(control & ~SpeakerOn));
}

void CloseSpeakerPort(std::unique_ptr<SpeakerContext>& context) {
    if (!context) return;
    // Unregistering goes through the kit, so it has to come before the reset that destroys it.
    if (context->Kit && context->CardHandle != 0) context->Kit->UnregisterCard(context->CardHandle);
    context.reset();
}
