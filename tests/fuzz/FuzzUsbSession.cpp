// The unit's replies once a USB session is up, through the program's own
// transport: the device access layer's request records, the bulk endpoints,
// the reply packets and the status block. The session is opened on the
// simulated unit (firmware, packet size, session tag, start mark); from then
// on every bulk read is answered from the input, one link operation per
// leading input byte as in the reply target, and a unit that has nothing
// more to say falls silent.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "link/CUsbZ9Q.h"
#include "platform/UsbHost.h"
#include "platform/UsbPortBus.h"
#include "sim/UsbUnit.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tools/PlaceholderImages.h"

namespace {

const std::uint8_t* replyBytes = nullptr;
std::size_t replyLeft = 0;
bool replaying = false;

// The simulated unit, with its bulk transfers taken over while an input plays.
class ReplayUnit final : public usbport::Unit {
public:
    explicit ReplayUnit(std::unique_ptr<usbport::Unit> unit) : unit_(std::move(unit)) {}
    usbport::Result Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            std::span<std::uint8_t> data, std::size_t& transferred, std::uint32_t timeoutMs) override {
        return unit_->Control(requestType, request, value, index, data, transferred, timeoutMs);
    }
    usbport::Result Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, std::size_t& transferred,
                         std::uint32_t timeoutMs) override {
        if (!replaying) return unit_->Bulk(endpoint, data, transferred, timeoutMs);
        if ((endpoint & 0x80) == 0) {
            transferred = data.size();
            return usbport::Result::Ok;
        }
        if (replyLeft == 0) {
            transferred = 0;
            return usbport::Result::Timeout;
        }
        transferred = std::min(data.size(), replyLeft);
        std::memcpy(data.data(), replyBytes, transferred);
        replyBytes += transferred;
        replyLeft -= transferred;
        return usbport::Result::Ok;
    }
    usbport::Result SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t altSetting) override {
        return unit_->SetAltSetting(interfaceNumber, altSetting);
    }
    int GetAltSetting(std::uint8_t interfaceNumber) override { return unit_->GetAltSetting(interfaceNumber); }
    usbport::Result ClearHalt(std::uint8_t endpoint) override { return unit_->ClearHalt(endpoint); }
    void Abort(std::uint8_t endpoint) override { unit_->Abort(endpoint); }

private:
    std::unique_ptr<usbport::Unit> unit_;
};

class ReplayBus final : public usbport::Bus {
public:
    explicit ReplayBus(usbport::Bus& bus) : bus_(bus) {}
    std::vector<usbport::UnitInfo> ListUnits() override { return bus_.ListUnits(); }
    usbport::Result Open(std::size_t index, std::unique_ptr<usbport::Unit>& unit) override {
        std::unique_ptr<usbport::Unit> opened;
        const usbport::Result result = bus_.Open(index, opened);
        if (opened) unit = std::make_unique<ReplayUnit>(std::move(opened));
        return result;
    }

private:
    usbport::Bus& bus_;
};

struct Session {
    sim::UsbBusChoice bench{"sim"};
    ReplayBus bus{bench.Bus()};
    std::vector<std::uint8_t> firmware = tools::BridgeFirmwareTable();
    std::unique_ptr<UsbObjects> objects;

    Session() {
        platform::usbhost::InstallBus(&bus);
        objects = std::make_unique<UsbObjects>();
        SetBridgeFirmware(firmware);
        SelectUsbTransport();
    }
    // The working session as the program opens it after the detection.
    bool Up() {
        if (CurrentTransport == nullptr) return false;
        if (LinkOk != 0 && UnitClaimed != 0) return true;
        DisconnectProgrammer();
        return CurrentTransport->ReopenDevice(0) && LinkOk != 0;
    }
};

Session& TheSession() {
    static Session session;
    return session;
}

}  // namespace

// The world is set up before the first input, so no input's time limit pays for it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::BeginInput();
    TheSession();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    if (size < 2) return 0;
    Session& session = TheSession();
    if (!session.Up()) return 0;
    // The first bytes are the operations, up to a zero byte; the rest the replies.
    const std::size_t ops = std::min<std::size_t>(std::find(data, data + size, 0) - data, 16);
    replyBytes = data + ops;
    replyLeft = size - ops;
    replaying = true;
    fuzzsupport::PlayLinkOperations({data, ops}, true);
    replaying = false;
    return 0;
}
