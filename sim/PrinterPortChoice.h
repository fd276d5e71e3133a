#pragma once
// The port space the printer-port program talks through, chosen once at
// start-up from ORBELIN_PROGRAMMER: unset, the machine's own printer ports
// (platform::portkit::OpenMachinePorts); "sim", the simulated unit behind
// a simulated printer port at LPT1 (0x378) in the default set-up
// (DefaultSimulation); "sim:FILE", the same with the sockets and faults the
// simulation file describes. A setting or file that cannot be used, or a
// machine without a reachable port, leaves no space and says why in Error(),
// so the program finds no programmer and can show the reason.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/PortSpace.h"
#include "sim/DeviceSockets.h"
#include "sim/PrinterPort.h"
#include "sim/ProgrammerCore.h"

namespace sim {

// The base of the simulated printer port.
inline constexpr std::uint16_t SimulatedPortBase = 0x378;

class PrinterPortChoice {
public:
    explicit PrinterPortChoice(const char* setting);
    ~PrinterPortChoice();
    PrinterPortChoice(const PrinterPortChoice&) = delete;
    PrinterPortChoice& operator=(const PrinterPortChoice&) = delete;

    // nullptr when no port can be reached.
    platform::portkit::PortSpace* Space() { return space_; }
    // The simulated unit and its port; nullptr on real hardware.
    ProgrammerCore* Core() { return core_.get(); }
    PrinterPort* Port() { return port_.get(); }
    // The operator chose this device: the simulated unit's sockets that
    // follow the device get fresh chips of its part (sim/DeviceSockets.h).
    // Nothing on real hardware.
    void DeviceChosen(std::string_view deviceName) { sockets_.DeviceChosen(deviceName); }
    // Empty unless the choice left no port.
    const std::string& Error() const { return error_; }

private:
    std::unique_ptr<ProgrammerCore> core_;
    std::unique_ptr<PrinterPort> port_;
    std::unique_ptr<platform::portkit::PortSpace> machine_;
    platform::portkit::PortSpace* space_ = nullptr;
    DeviceSockets sockets_;
    std::string error_;
};

}  // namespace sim
