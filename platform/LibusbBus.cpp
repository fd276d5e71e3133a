/*
 * Finds USB units by vendor id and carries their control and bulk transfers over libusb's
 * synchronous calls. ListUnits and Open each take a fresh, sorted device list, so an index from
 * one names the same unit in the other only while the attached devices stay the same. Open claims
 * the interface before it hands the handle to a LibusbUnit, which owns it from then on and gives
 * both back when destroyed. Return codes from libusb pass through LibusbResult, so callers deal in
 * bus results alone.
 */
#include "platform/LibusbBus.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/UsbBytes.h"

namespace platform {

namespace {

using usbport::Result;

constexpr int ProgrammerInterface = 0;

// Names a device by where it is plugged in: bus 1, ports 2 and 3 give "1-2.3". Without a port
// path, as for a root hub or on an error, the device address stands in, as in "1:4".
std::string Location(libusb_device* device) {
    std::uint8_t ports[8] = {};
    const int n = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string text = std::to_string(libusb_get_bus_number(device));
    for (int i = 0; i < n; ++i) {
        text += (i == 0 ? '-' : '.');
        text += std::to_string(ports[i]);
    }
    if (n <= 0) {
        text += ":" + std::to_string(libusb_get_device_address(device));
    }
    return text;
}

// The listed units in a stable order, each with a reference held.
struct DeviceList {
    libusb_device** all = nullptr;
    // Borrowed from all, whose references keep these pointers valid until the destructor frees the
    // list.
    std::vector<libusb_device*> units;
    explicit DeviceList(libusb_context* context) {
        if (context == nullptr) {
            return;
        }
        const ssize_t n = libusb_get_device_list(context, &all);
        const std::uint16_t vendor = usbport::ProgrammerVendorId();
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(all[i], &d) == 0 && d.idVendor == vendor) {
                units.push_back(all[i]);
            }
        }
        // The order is that of text, so "1-10" comes before "1-2"; what counts is that it repeats
        // from one listing to the next.
        std::sort(units.begin(), units.end(),
                  [](libusb_device* a, libusb_device* b) { return Location(a) < Location(b); });
    }
    ~DeviceList() {
        if (all != nullptr) {
            // The 1 also drops the list's reference on each device. A device that Open has opened
            // lives on, as its handle holds a reference of its own.
            libusb_free_device_list(all, 1);
        }
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
};

// A value of 0 passes through unchanged, and libusb takes it as no time limit.
unsigned int Timeout(std::uint32_t ms) {
    return std::min<std::uint32_t>(ms, UINT_MAX);
}

// Caps before narrowing, so a large size cannot wrap: with a cap of 0xFFFF, 70000 bytes become
// 65535 rather than 4464. The caller sees the shortfall in transferred.
int Length(std::size_t size, int cap) {
    return static_cast<int>(std::min<std::size_t>(size, static_cast<std::size_t>(cap)));
}

class LibusbUnit final : public usbport::Unit {
public:
    explicit LibusbUnit(libusb_device_handle* handle) : handle_(handle) {}
    ~LibusbUnit() override {
        // Releasing comes before closing, and it is this step that lets libusb give the interface
        // back to a kernel driver it detached.
        libusb_release_interface(handle_, ProgrammerInterface);
        libusb_close(handle_);
    }
    LibusbUnit(const LibusbUnit&) = delete;
    LibusbUnit& operator=(const LibusbUnit&) = delete;

    Result Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                   std::span<std::uint8_t> data, std::size_t& transferred, std::uint32_t timeoutMs) override {
        transferred = 0;
        const int n =
            libusb_control_transfer(handle_, requestType, request, value, index, data.data(),
                                    static_cast<std::uint16_t>(Length(data.size(), 0xFFFF)), Timeout(timeoutMs));
        if (n < 0) {
            return LibusbResult(n);
        }
        transferred = static_cast<std::size_t>(n);
        return Result::Ok;
    }

    Result Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, std::size_t& transferred,
                std::uint32_t timeoutMs) override {
        int n = 0;
        const int rc =
            libusb_bulk_transfer(handle_, endpoint, data.data(), Length(data.size(), INT_MAX), &n, Timeout(timeoutMs));
        // Set whatever the result, since a bulk transfer that times out may already have moved
        // part of the data.
        transferred = n > 0 ? static_cast<std::size_t>(n) : 0;
        return LibusbResult(rc);
    }

    Result SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t altSetting) override {
        return LibusbResult(libusb_set_interface_alt_setting(handle_, interfaceNumber, altSetting));
    }

    int GetAltSetting(std::uint8_t interfaceNumber) override {
        std::uint8_t alt = 0;
        const int n =
            libusb_control_transfer(handle_, 0x81, usbport::RequestGetInterface, 0, interfaceNumber, &alt, 1, 1000);
        // Anything but exactly one byte received counts as failure, reported as -1 because 0 is a
        // valid setting.
        return n == 1 ? alt : -1;
    }

    Result ClearHalt(std::uint8_t endpoint) override { return LibusbResult(libusb_clear_halt(handle_, endpoint)); }

    // Transfers here are synchronous and end with their own time-out.
    void Abort(std::uint8_t) override {}

private:
    libusb_device_handle* handle_;
};

}  // namespace

Result LibusbResult(int code) {
    switch (code) {
        case LIBUSB_SUCCESS:
            return Result::Ok;
        case LIBUSB_ERROR_TIMEOUT:
            return Result::Timeout;
        case LIBUSB_ERROR_PIPE:
            return Result::Stall;
        case LIBUSB_ERROR_NO_DEVICE:
            return Result::NoDevice;
        case LIBUSB_ERROR_BUSY:
        case LIBUSB_ERROR_ACCESS:
            return Result::Busy;
        case LIBUSB_ERROR_NOT_FOUND:
            return Result::NotFound;
        default:
            return Result::Error;
    }
}

LibusbBus::LibusbBus() {
    if (libusb_init(&context_) != 0) {
        // A null context makes each DeviceList empty, so ListUnits returns nothing and Open gives
        // NotFound.
        context_ = nullptr;
    }
}

LibusbBus::~LibusbBus() {
    if (context_ != nullptr) {
        // Units opened from this bus must be gone by now, as libusb wants its handles closed
        // before the context ends.
        libusb_exit(context_);
    }
}

std::vector<usbport::UnitInfo> LibusbBus::ListUnits() {
    std::vector<usbport::UnitInfo> list;
    DeviceList devices(context_);
    for (libusb_device* device : devices.units) {
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(device, &d);
        list.push_back({d.idVendor, d.idProduct, Location(device)});
    }
    return list;
}

Result LibusbBus::Open(std::size_t index, std::unique_ptr<usbport::Unit>& unit) {
    // Dropping the caller's old unit first frees its claim, so the same device can be opened
    // again. On failure the caller is left with null.
    unit.reset();
    DeviceList devices(context_);
    if (index >= devices.units.size()) {
        return Result::NotFound;
    }
    libusb_device_handle* handle = nullptr;
    int rc = libusb_open(devices.units[index], &handle);
    if (rc != 0) {
        return LibusbResult(rc);
    }
    // A kernel driver bound to the interface would keep us from claiming it;
    // it gets the interface back when we release it.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    rc = libusb_claim_interface(handle, ProgrammerInterface);
    if (rc != 0) {
        // No LibusbUnit owns the handle yet, so it has to be closed here.
        libusb_close(handle);
        return rc == LIBUSB_ERROR_BUSY ? Result::Busy : LibusbResult(rc);
    }
    unit = std::make_unique<LibusbUnit>(handle);
    return Result::Ok;
}

}  // namespace platform
