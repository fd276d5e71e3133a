// What the programmer sends back over USB: reply packets and bulk data, fed
// from the input to the USB link's operations, one operation per input
// byte, so every parse of a reply meets every kind of bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "link/CUsbZ9Q.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// A transport that sends everything and answers from the input.
class ReplayTransport final : public CUsbZ9Q {
public:
    const std::uint8_t* bytes = nullptr;
    std::size_t left = 0;

    bool Take(std::uint8_t* out, std::size_t n) {
        if (left == 0) return false;  // the unit has nothing more to say: a time-out
        const std::size_t k = std::min(n, left);
        std::memcpy(out, bytes, k);
        std::memset(out + k, 0, n - k);
        bytes += k;
        left -= k;
        return true;
    }
    bool SendCommandPacket() override { return true; }
    bool WriteBulkData(const std::uint8_t*, std::uint32_t) override { return true; }
    bool WriteReplyBuffer() override { return true; }
    bool ReadBulkData(std::uint8_t* buffer, std::uint32_t length) override { return Take(buffer, length); }
    bool ReadReplyPacket() override { return Take(UsbReplyPacket, UsbPacketSize); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    if (size < 2) return 0;
    // The first bytes are the operations, up to a zero byte; the rest the replies.
    const std::size_t ops = std::min<std::size_t>(std::find(data, data + size, 0) - data, 16);
    ReplayTransport transport;
    transport.bytes = data + ops;
    transport.left = size - ops;
    CUsbZ9Q* const kept = CurrentTransport;
    CurrentTransport = &transport;
    fuzzsupport::PlayLinkOperations({data, ops}, false);
    CurrentTransport = kept;
    return 0;
}
