#include "sim/PinDrivers.h"

namespace sim {

namespace {

bool ValidPin(int pin) {
    return pin >= 0 && pin < SocketPinCount;
}

}  // namespace

void PinDrivers::Control(std::uint8_t code) {
    if (code < PinByteLimit) {
        // Outside the pin test the drivers stay with the module logic.
        if (!testing_) return;
        driven_ = code >> 2;
        circuit_ = code & 3;
        return;
    }
    switch (code) {
        case PinTestOn:
            testing_ = true;
            driven_.reset();
            break;
        case PinTestRelease:
            driven_.reset();
            break;
        case PinTestOff:
            testing_ = false;
            driven_.reset();
            break;
        default:
            break;
    }
}

std::uint8_t PinDrivers::SenseByte(int bank) const {
    if (!testing_ || bank < 0 || bank >= SenseBankCount) return 0;
    std::uint8_t levels = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int pin = bank * 8 + bit;
        // Every circuit pulls a working pin low; an open pin stays at its
        // pull-up, a shorted one is low whatever drives it.
        const bool pulledLow = (driven_ == pin && !open_[static_cast<std::size_t>(pin)]) ||
                               shorted_[static_cast<std::size_t>(pin)];
        if (!pulledLow) levels = static_cast<std::uint8_t>(levels | (1u << bit));
    }
    return levels;
}

void PinDrivers::SetOpen(int pin, bool open) {
    if (ValidPin(pin)) open_[static_cast<std::size_t>(pin)] = open;
}

void PinDrivers::SetShorted(int pin, bool shorted) {
    if (ValidPin(pin)) shorted_[static_cast<std::size_t>(pin)] = shorted;
}

void PinDrivers::ClearFaults() {
    open_.fill(false);
    shorted_.fill(false);
}

void PinDrivers::Reset() {
    testing_ = false;
    driven_.reset();
    circuit_ = 0;
}

}  // namespace sim
