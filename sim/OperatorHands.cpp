// The operator's hands at the sockets during mass production. The operator
// watches the gang: when the program waits for a socket whose chip it has
// worked on (it asks the module to sense the socket, as the insertion test
// and the arming of an idle half do), the operator pulls that chip and puts
// a fresh one from the tray in. A hand starts only on what the host does at
// the unit: a chip that nobody asks about stays where it is, so an operation
// after an operation still finds the chips the first one worked on. Once
// started, the hand finishes on the clock whatever the host does next: a run
// broken off while a socket is empty still finds a fresh chip there at the
// operator's next command.

#include "platform/Clock.h"
#include "sim/ProgrammerCore.h"

namespace sim {

void ProgrammerCore::SetSwapDelay(std::optional<std::uint32_t> delayMs) {
    hands_.delay_ms = delayMs;
    if (!delayMs) {
        for (Hand& hand : hands_.at) hand.step = Hand::Step::Away;
        hands_.moving = 0;
    }
}

void ProgrammerCore::CueHand(int module) {
    if (!hands_.delay_ms || !ModulePresent(module)) return;
    const Module& m = modules_[module];
    Hand& hand = hands_.at[static_cast<std::size_t>(module)];
    // Nobody reaches into a socket the unit is working on.
    if (hand.step != Hand::Step::Away || !m.chip || !m.used || m.in_operation) return;
    hand.step = Hand::Step::TakingOut;
    hand.due_us = platform::CurrentClock().Microseconds() + std::uint64_t{*hands_.delay_ms} * 1000;
    hands_.moving = static_cast<std::uint8_t>(hands_.moving | (1u << module));
}

void ProgrammerCore::MoveHands() {
    if (!hands_.delay_ms) return;
    const std::uint64_t now = platform::CurrentClock().Microseconds();
    const std::uint64_t step = std::uint64_t{*hands_.delay_ms} * 1000;
    for (int module = 0; module < SimModuleCount; ++module) {
        if (!(hands_.moving & (1u << module))) continue;
        Module& m = modules_[module];
        Hand& hand = hands_.at[static_cast<std::size_t>(module)];
        if (hand.step == Hand::Step::TakingOut && now >= hand.due_us) {
            m.chip.reset();
            m.used = false;
            m.poor_contact = false;
            hand.step = Hand::Step::PuttingIn;
            hand.due_us += step;
        }
        if (hand.step == Hand::Step::PuttingIn && now >= hand.due_us) {
            hand.step = Hand::Step::Away;
            if (!m.chip && hand.stock) {
                Chip fresh(*hand.stock);
                fresh.SetProtected(hand.stock_protected);
                // The socket's standing faults hold for every chip put into it.
                FitChip(module, std::move(fresh));
            }
        }
        if (hand.step == Hand::Step::Away) hands_.moving = static_cast<std::uint8_t>(hands_.moving & ~(1u << module));
    }
}

}  // namespace sim
