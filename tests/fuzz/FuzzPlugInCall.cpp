// The printer-port plug-in's call protocol: a message, its call data block
// and the buffer the block's offsets point into, with port reads answered
// from the input. The plug-in source is built into this program directly.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/PortKit.h"
#include "plugins/KsPlugInProtocol.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int KsPlugInInit(const KsKitGate* kitGate, KsPlugInRecord* record);

namespace {

const std::uint8_t* portBytes = nullptr;
std::size_t portLeft = 0;

int Transfer(KsPortTransfer* records, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (records[i].Command != KsTransferReadByte) continue;
        records[i].Data = portLeft > 0 ? *portBytes : 0xFF;
        if (portLeft > 0) ++portBytes, --portLeft;
    }
    return 1;
}

void Sleep(std::uint32_t) {}

const KsKitGate gate{platform::portkit::KitVersion, &Transfer, &Sleep};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    // message (4), ready-wait count (1), block length (1), block, buffer length (2), buffer, port replies
    if (size < 8) return 0;
    KsPlugInRecord record{};
    if (KsPlugInInit(&gate, &record) != 1) return 0;
    const ksproto::KSPPORT_STRUCT port{0x378, data[4]};
    const auto open = port.Bytes();
    if (record.Open(open.data(), static_cast<std::uint32_t>(open.size())) != 1) return 0;

    const std::uint32_t message = platform::GetLe32(data);
    std::size_t at = 6;
    const std::size_t blockLength = std::min<std::size_t>(data[5], size - at);
    std::vector<std::uint8_t> block(data + at, data + at + blockLength);
    at += blockLength;
    std::size_t bufferLength = 0;
    if (size - at >= 2) {
        bufferLength = std::min<std::size_t>(platform::GetLe16(data + at), size - at - 2);
        at += 2;
    }
    std::vector<std::uint8_t> buffer(data + at, data + at + bufferLength);
    at += bufferLength;
    portBytes = data + at;
    portLeft = size - at;
    record.Call(message, block.empty() ? nullptr : block.data(), static_cast<std::uint32_t>(block.size()),
                buffer.empty() ? nullptr : buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    record.Close();
    return 0;
}
