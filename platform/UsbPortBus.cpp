#include "platform/UsbPortBus.h"

#include <cstdlib>
#include <string>

// The maker's vendor id comes with the build; this placeholder marks a build
// that was not given one, and the environment can still name the real one.
#ifndef ORBELIN_USB_VENDOR_ID
#define ORBELIN_USB_VENDOR_ID 0xFFFE
#endif

namespace usbport {

const char* ResultText(Result result) {
    switch (result) {
        case Result::Ok:
            return "ok";
        case Result::Timeout:
            return "timed out";
        case Result::Stall:
            return "stalled";
        case Result::NoDevice:
            return "no device";
        case Result::Busy:
            return "held by another program";
        case Result::NotFound:
            return "not found";
        case Result::Error:
            return "error";
    }
    return "error";
}

std::uint16_t ProgrammerVendorId() {
    const char* text = std::getenv("ORBELIN_USB_VENDOR_ID");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, 0);
        // A malformed or out-of-range value is ignored rather than cut to
        // another id that would bind some other maker's devices.
        if (end != nullptr && *end == '\0' && value <= 0xFFFF) {
            return static_cast<std::uint16_t>(value);
        }
    }
    return static_cast<std::uint16_t>(ORBELIN_USB_VENDOR_ID);
}

}  // namespace usbport
