#pragma once
// usbport::Bus over libusb-1.0 for real programmer units. Only units with the
// programmer vendor id are listed. Opening claims interface 0 (detaching a
// kernel driver that holds it); a unit another program has claimed is Busy.

#include <memory>

#include "platform/UsbPortBus.h"

struct libusb_context;

namespace platform {

class LibusbBus final : public usbport::Bus {
public:
    LibusbBus();
    ~LibusbBus() override;
    LibusbBus(const LibusbBus&) = delete;
    LibusbBus& operator=(const LibusbBus&) = delete;

    // False when libusb could not start (no USB support on this machine); the
    // bus then lists no units.
    bool Usable() const { return context_ != nullptr; }

    std::vector<usbport::UnitInfo> ListUnits() override;
    usbport::Result Open(std::size_t index, std::unique_ptr<usbport::Unit>& unit) override;

private:
    libusb_context* context_ = nullptr;
};

// Maps a libusb error code to the bus result.
usbport::Result LibusbResult(int code);

}  // namespace platform
