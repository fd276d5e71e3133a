// The operator's hands at the sockets during mass production. The operator
// watches the gang: when the program waits for a socket whose chip it has
// worked on (it asks the module to sense the socket, as the insertion test
// and the arming of an idle half do), the operator pulls that chip and puts
// a fresh one from the tray in. The hands only answer what the host does at
// the unit: a chip that nobody asks about stays where it is, so an operation
// after an operation still finds the chips the first one worked on.

#include "platform/Clock.h"
#include "sim/ProgrammerCore.h"

namespace sim {

void ProgrammerCore::SetSwapDelay(std::optional<std::uint32_t> delayMs) {
    swap_delay_ms_ = delayMs;
    if (!delayMs) {
        for (Module& m : modules_) m.hand = Module::Hand::Away;
    }
}

void ProgrammerCore::CueHand(int module) {
    if (!swap_delay_ms_ || !ModulePresent(module)) return;
    Module& m = modules_[module];
    if (m.hand != Module::Hand::Away || !m.chip || !m.used || m.in_operation) return;
    m.hand = Module::Hand::TakingOut;
    m.hand_due_us = platform::CurrentClock().Microseconds() + std::uint64_t{*swap_delay_ms_} * 1000;
}

void ProgrammerCore::MoveHands() {
    if (!swap_delay_ms_) return;
    bool busy = false;
    for (const Module& m : modules_) busy = busy || m.hand != Module::Hand::Away;
    if (!busy) return;
    const std::uint64_t now = platform::CurrentClock().Microseconds();
    const std::uint64_t step = std::uint64_t{*swap_delay_ms_} * 1000;
    for (int module = 0; module < SimModuleCount; ++module) {
        Module& m = modules_[module];
        // Nobody reaches into a socket the unit is working on.
        if (m.in_operation) continue;
        if (m.hand == Module::Hand::TakingOut && now >= m.hand_due_us) {
            if (!m.chip || !m.used) {
                m.hand = Module::Hand::Away;
                continue;
            }
            m.chip.reset();
            m.used = false;
            m.poor_contact = false;
            m.hand = Module::Hand::PuttingIn;
            m.hand_due_us += step;
        }
        if (m.hand == Module::Hand::PuttingIn && now >= m.hand_due_us) {
            m.hand = Module::Hand::Away;
            if (m.chip || !m.stock) continue;
            Chip fresh(*m.stock);
            fresh.SetProtected(m.stock_protected);
            // The socket's standing faults hold for every chip put into it.
            FitChip(module, std::move(fresh));
        }
    }
}

}  // namespace sim
