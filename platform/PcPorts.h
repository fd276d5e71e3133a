#pragma once
// The PC's own I/O ports that the port space serves: the registers of a
// printer port (from its base b) and the speaker's timer and system control
// ports. The parallel-port link, the printer-port plug-ins, the speaker tone,
// the ppdev port space and the simulated port all name them from here.

#include <cstdint>

namespace platform::pcport {

// --- printer-port registers, offsets from the base --------------------------------------------
inline constexpr std::uint16_t DataRegister = 0;
inline constexpr std::uint16_t StatusRegister = 1;
inline constexpr std::uint16_t ControlRegister = 2;
inline constexpr std::uint16_t EppAddressRegister = 3;
inline constexpr std::uint16_t EppDataRegister = 4;
// The registers from the data register to the EPP data register.
inline constexpr std::uint16_t RegisterBlockSize = 5;
// The ECP extended control register.
inline constexpr std::uint16_t EcrRegister = 0x402;

// The bases of the three printer ports a PC has.
inline constexpr std::uint16_t PrinterPortBases[] = {0x378, 0x3BC, 0x278};

// --- status register ---------------------------------------------------------------------------
// EPP mode: a cycle the peripheral did not end; writing the bit back clears it.
inline constexpr std::uint8_t StatusEppTimeout = 0x01;
// Standard mode: the nibble the peripheral shows sits in bits 3-6.
inline constexpr int StatusNibbleShift = 3;
inline constexpr std::uint8_t StatusNibbleMask = 0x0F;
// High while the peripheral reports no error.
inline constexpr std::uint8_t StatusNoError = 0x08;
inline constexpr std::uint8_t StatusSelect = 0x10;
// Paper-end: the programmer's ready line in the EPP and bidirectional modes.
inline constexpr std::uint8_t StatusPaperEnd = 0x20;
inline constexpr std::uint8_t StatusAck = 0x40;
// Not busy: the programmer's ready line in standard mode.
inline constexpr std::uint8_t StatusNotBusy = 0x80;

// --- control register --------------------------------------------------------------------------
// Strobe, auto-feed and select-in are inverted on the cable, init is not.
inline constexpr std::uint8_t ControlStrobe = 0x01;
inline constexpr std::uint8_t ControlAutoFeed = 0x02;
inline constexpr std::uint8_t ControlInit = 0x04;  // low: the peripheral is asked to reset
inline constexpr std::uint8_t ControlSelectIn = 0x08;
// Set: the data lines read from the peripheral (bidirectional and EPP modes).
inline constexpr std::uint8_t ControlReverse = 0x20;
// Bits 6 and 7 drive no line; the programs write them set.
inline constexpr std::uint8_t ControlUnusedBits = 0xC0;

// The IEEE 1284 EPP cycles carried out in software on the control register
// (the bidirectional mode): idle forward and reverse, the write-address and
// write-data strobes and the read-data strobe.
inline constexpr std::uint8_t ControlForwardIdle = ControlUnusedBits | ControlInit;                        // 0xC4
inline constexpr std::uint8_t ControlReverseIdle = ControlForwardIdle | ControlReverse;                    // 0xE4
inline constexpr std::uint8_t ControlAddressWrite = ControlForwardIdle | ControlSelectIn | ControlStrobe;  // 0xCD
inline constexpr std::uint8_t ControlDataWrite = ControlForwardIdle | ControlAutoFeed | ControlStrobe;     // 0xC7
inline constexpr std::uint8_t ControlDataRead = ControlReverseIdle | ControlAutoFeed;                      // 0xE6

// --- extended control register ------------------------------------------------------------------
// The mode field (bits 7-5).
inline constexpr int EcrModeShift = 5;
inline constexpr std::uint8_t EcrModeStandard = 0;
inline constexpr std::uint8_t EcrModePs2 = 1;  // bidirectional
inline constexpr std::uint8_t EcrModeEpp = 4;
constexpr std::uint8_t EcrMode(std::uint8_t mode) {
    return static_cast<std::uint8_t>(mode << EcrModeShift);
}
// Read-only: the FIFO is empty.
inline constexpr std::uint8_t EcrFifoEmpty = 0x01;
inline constexpr std::uint8_t EcrServiceInterrupt = 0x04;
// Set: the error interrupt is off.
inline constexpr std::uint8_t EcrErrorInterruptOff = 0x10;

// --- the speaker ------------------------------------------------------------------------------
inline constexpr std::uint16_t TimerChannel2 = 0x42;  // the speaker's tone divisor, low byte then high
inline constexpr std::uint16_t TimerControl = 0x43;
inline constexpr std::uint16_t SystemControl = 0x61;
// To TimerControl: channel 2, low byte then high byte, square wave, binary count.
inline constexpr std::uint8_t TimerSpeakerMode = 0xB6;
// In SystemControl: the timer gate and the speaker enable.
inline constexpr std::uint8_t SpeakerOn = 0x03;

}  // namespace platform::pcport
