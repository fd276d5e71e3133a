// The bridge firmware table (z9qbridge.bin in the program folder): records
// of a length, a load address, a type and 16 data bytes, walked until a
// record of length 0, each record sent to the unit's bridge through either
// USB stack. The first byte picks the stack.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "link/CUsbZ9Q.h"
#include "platform/UsbHost.h"
#include "sim/UsbUnit.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct Usb {
    sim::UsbBusChoice bench{"sim"};
    std::unique_ptr<UsbObjects> objects;

    Usb() {
        platform::usbhost::InstallBus(&bench.Bus());
        objects = std::make_unique<UsbObjects>();
    }
};

Usb& TheUsb() {
    static Usb usb;
    return usb;
}

}  // namespace

// The world is set up before the first input, so no input's time limit pays for it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::BeginInput();
    TheUsb();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    if (size < 1) return 0;
    Usb& usb = TheUsb();
    CUsbZ9Q& transport = (data[0] & 1) != 0 ? static_cast<CUsbZ9Q&>(usb.objects->Ez()) : usb.objects->CY();
    if (transport.OpenDeviceByIndex(0)) {
        LinkOk = 1;
        transport.DownloadFirmware(std::span<const std::uint8_t>(data + 1, size - 1));
    }
    transport.CloseTransport();
    LinkOk = 0;
    return 0;
}
