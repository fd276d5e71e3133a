// The USB program's link: the bridge firmware from the program folder, the USB objects over the chosen bus, detection
// at start-up and on "Get connection".

#include <vector>

#include "app/Application.h"
#include "app/EditionDescription.h"
#include "app/MainFrame.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "link/CDrvUSB.h"
#include "link/CUsbZ9Q.h"
#include "link/ModuleState.h"
#include "link/ProgrammerDetection.h"
#include "platform/UsbHost.h"

namespace {

class UsbEditionLink final : public EditionLink {
public:
    ~UsbEditionLink() override {
        usbObjects_.reset();
        platform::usbhost::InstallDrivers(nullptr, nullptr);
        SetBridgeFirmware({});
    }

    void CreateLink(const ProgrammerAccess& access) override {
        // The firmware belongs to the program: without it no unit can be
        // started, but the program still runs and detection reports the
        // missing programmer.
        bridgeFirmware_ = ReadProgramFile(BridgeFirmwareName);
        SetBridgeFirmware(bridgeFirmware_);
        if (access.Bus != nullptr) platform::usbhost::InstallBus(access.Bus);
        usbObjects_ = std::make_unique<UsbObjects>();
        ProgrammerLink = new CDrvUSB;
    }

    void ConnectBeforeLastState(CWKSZ9QUApp& app) override { ConnectionCommand(app); }
    void ConnectAfterLastState(CWKSZ9QUApp&) override {}

    void ConnectionCommand(CWKSZ9QUApp& app) override {
        DetectProgrammer();
        if (app.MainFrame() != nullptr) app.MainFrame()->UpdateTitle();
    }

    bool CheckProgrammer() override { return ::CheckProgrammer(); }

    void CloseLink() override {
        if (CurrentTransport != nullptr) CurrentTransport->CloseTransport();
    }

private:
    std::unique_ptr<UsbObjects> usbObjects_;
    std::vector<std::uint8_t> bridgeFirmware_;
};

}  // namespace

std::unique_ptr<EditionLink> MakeUsbEditionLink() {
    return std::make_unique<UsbEditionLink>();
}
