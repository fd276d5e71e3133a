#pragma once
// The printer port of a Linux machine, reached through the parallel-port
// driver, as the port space of the port driver kit.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/PortSpace.h"

namespace platform::portkit {

// The calls the printer-port space makes on the Linux parallel-port driver
// (one claimed /dev/parportN), so that a test can script the driver.
class PpdevDevice {
public:
    virtual ~PpdevDevice() = default;
    virtual bool WriteData(std::uint8_t value) = 0;
    virtual bool ReadData(std::uint8_t& value) = 0;
    virtual bool ReadStatus(std::uint8_t& value) = 0;
    // The four output lines of the control register (bits 0-3).
    virtual bool WriteControl(std::uint8_t value) = 0;
    virtual bool ReadControl(std::uint8_t& value) = 0;
    // The data lines driven by the port (false) or read from the peripheral.
    virtual bool SetDataReverse(bool reverse) = 0;
    // EPP address (true) or data cycles for the reads and writes that follow.
    virtual bool SetEppCycles(bool address) = 0;
    virtual bool WriteEpp(std::uint8_t value) = 0;
    virtual bool ReadEpp(std::uint8_t& value) = 0;
};

// A printer port through the Linux parallel-port driver as the port space of
// the port driver kit. It answers at base + 0 (data), + 1 (status), + 2
// (control), + 3 (EPP address), + 4 (EPP data) and + 0x402 (the extended
// control register).
//
// The driver gives no access to the extended control register, and it keeps
// the data direction apart from the control lines. So the space keeps the
// register's value itself: its mode field (bits 7-5) says what the port is
// now, standard (000, the data lines always driven), PS/2 (001) or EPP (100).
// Bit 5 of a control write (the direction bit) becomes the driver's data
// direction, reversed only outside standard mode; bits 6-7 are kept as
// written, bits 0-3 go to the lines. Status writes (clearing the EPP time-out,
// which the driver does per transfer itself) are taken and dropped. Timer
// ports are not part of it, so the speaker stays silent.
class PpdevPortSpace final : public PortSpace {
public:
    // nullptr when the device cannot be opened or claimed (errno says why).
    static std::unique_ptr<PpdevPortSpace> Open(const std::filesystem::path& device, std::uint16_t base);
    // Over a driver the caller opened (a test's script).
    PpdevPortSpace(std::unique_ptr<PpdevDevice> device, std::uint16_t base);
    ~PpdevPortSpace() override;
    PpdevPortSpace(const PpdevPortSpace&) = delete;
    PpdevPortSpace& operator=(const PpdevPortSpace&) = delete;

    bool Serves(std::uint16_t first, std::uint16_t count) const override;
    bool Read(std::uint16_t port, std::uint8_t& value) override;
    bool Write(std::uint16_t port, std::uint8_t value) override;

    // The value the extended control register holds after start-up.
    static constexpr std::uint8_t InitialEcr = 0x15;

private:
    bool WriteControl(std::uint8_t value);
    bool WriteEcr(std::uint8_t value);
    bool SetReverse(bool reverse);
    bool StandardMode() const;

    std::unique_ptr<PpdevDevice> device_;
    std::uint16_t base_;
    std::uint8_t control_ = 0x00;  // as last written, all eight bits
    std::uint8_t ecr_ = InitialEcr;
    bool reverse_ = false;
};

// The printer ports of this machine as one port space: every /dev/parportN
// that can be opened and claimed, at the base the kernel reports for it; when
// none can, the printer-port bases (and the speaker ports) through raw port
// I/O when the process may use it. nullptr when neither works, with the
// reasons in why.
std::unique_ptr<PortSpace> OpenMachinePorts(std::string& why);

}  // namespace platform::portkit
