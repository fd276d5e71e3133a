#pragma once
// The pin drivers and sense circuits of one module: 48 socket pins, each with
// a driver the host can switch to one of four circuits (TTL low, DAC level,
// ground switch, diode current) and a comparator that reads the pin's level
// back. The host tests them through module control codes: the pin-test
// function (0xC6) releases every pin to its comparator, a pin byte
// (pin x 4 + circuit) drives that one pin and releases the one driven before,
// 0xCE releases the driven pin and 221 ends the pin test. While the pin test
// runs, module status items F0-F5 read the comparators of pins 8k to 8k + 7
// (bit set = high); a released pin is pulled high.

#include <array>
#include <cstdint>
#include <optional>

namespace sim {

inline constexpr int SocketPinCount = 48;
inline constexpr int SenseBankCount = SocketPinCount / 8;

// Module control codes of the pin test.
inline constexpr std::uint8_t PinTestOn = 0xC6;
inline constexpr std::uint8_t PinTestRelease = 0xCE;
inline constexpr std::uint8_t PinTestOff = 221;
// Pin bytes are the codes below this one: pin x 4 + circuit.
inline constexpr std::uint8_t PinByteLimit = SocketPinCount * 4;

class PinDrivers {
public:
    // One module control code; codes that are no pin-test code change nothing here.
    void Control(std::uint8_t code);
    // Comparator byte of bank 0-5 while the pin test runs; 0 outside it.
    std::uint8_t SenseByte(int bank) const;

    void SetOpen(int pin, bool open);
    void SetShorted(int pin, bool shorted);
    void ClearFaults();
    // Power-up state of the drivers; faults stay.
    void Reset();

    bool Testing() const { return testing_; }
    std::optional<int> DrivenPin() const { return driven_; }
    int Circuit() const { return circuit_; }

private:
    bool testing_ = false;
    std::optional<int> driven_;
    int circuit_ = 0;
    std::array<bool, SocketPinCount> open_{};
    std::array<bool, SocketPinCount> shorted_{};
};

}  // namespace sim
