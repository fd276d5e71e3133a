#pragma once
// The USB bus as the host driver stand-ins see it: the units attached, and for
// an open unit its control and bulk transfers, alternate settings and halted
// pipes. Two buses exist: libusb for real units and the simulated unit; the
// program installs one at start-up and tests install the simulated one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace usbport {

enum class Result {
    Ok,
    Timeout,   // the unit did not complete the transfer within the limit
    Stall,     // the unit refused the request (endpoint halted)
    NoDevice,  // the unit is gone (unplugged)
    Busy,      // another program holds the unit
    NotFound,  // no unit at that index, or no such endpoint
    Error,     // anything else the bus reports
};

const char* ResultText(Result result);

// One unit as listed on the bus, before it is opened.
struct UnitInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string location;  // where it is attached; stable while it stays plugged in
};

// A unit opened for this program. Closing (destruction) releases the claim.
class Unit {
public:
    virtual ~Unit() = default;

    // requestType bit 7 set: data flows to the host into data; otherwise data
    // is sent. transferred receives the count moved.
    virtual Result Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                           std::span<std::uint8_t> data, std::size_t& transferred, std::uint32_t timeoutMs) = 0;
    // endpoint bit 7 set: IN. A transfer that moves fewer bytes than asked is
    // reported Ok with the count; the caller decides.
    virtual Result Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, std::size_t& transferred,
                        std::uint32_t timeoutMs) = 0;
    virtual Result SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t altSetting) = 0;
    // The alternate setting the unit's interface is in; -1 when it cannot be read.
    virtual int GetAltSetting(std::uint8_t interfaceNumber) = 0;
    virtual Result ClearHalt(std::uint8_t endpoint) = 0;
    // Ends every transfer still waiting on the endpoint.
    virtual void Abort(std::uint8_t endpoint) = 0;
};

class Bus {
public:
    virtual ~Bus() = default;
    virtual std::vector<UnitInfo> ListUnits() = 0;
    // Opens the unit at index of ListUnits' order; Busy when another program
    // holds it.
    virtual Result Open(std::size_t index, std::unique_ptr<Unit>& unit) = 0;
};

// The vendor id the programmer units carry. The build sets it with
// ORBELIN_USB_VENDOR_ID; ORBELIN_USB_VENDOR_ID in the environment overrides it
// (decimal, or hexadecimal with 0x) for units that carry another maker's id.
std::uint16_t ProgrammerVendorId();
inline constexpr std::uint16_t ProgrammerProductId = 0x2005;

}  // namespace usbport
