#pragma once
// The USB front end of the simulated programmer: a unit with its 8051 bridge
// as the host sees it on the bus. Vendor request 0xA0 at 0xE600 holds and
// releases the bridge CPU; while it is held, further 0xA0 requests load the
// firmware records, and the firmware runs after the release only when its
// check value matches (sim/ImageSeal.h). Interface 0 has alternate setting 0
// (idle, no endpoints) and 1 (the session: bulk OUT 0x02 command packets,
// 0x04 block data, 0x06 spare, bulk IN 0x88 replies and block data). Once the firmware runs, the
// unit answers the transport commands 0x11, 0x20, 0x29, 0x2A and passes the
// link's packets to the programmer behind it (sim::UsbLinkTarget).
//
// Faults are injected deterministically (UsbFaults) and counted in link
// packets: the packets 0x00-0x0E, 0x2C, 0x43, 0x44, 0x49 the unit received,
// numbered from 1 over the unit's life.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UsbPortBus.h"
#include "sim/DeviceSockets.h"
#include "sim/ProgrammerCore.h"

namespace sim {

struct UsbFaults {
    bool heldByOtherProgram = false;  // opening the unit reports Busy
    long noReplyToPacket = 0;         // link packet N gets no reply (0: none)
    long unplugAtPacket = 0;          // the unit is pulled out when link packet N arrives
    long stallFirmwareRecord = 0;     // the Nth firmware record after a CPU hold is refused
    bool speedQueryFails = false;     // 11 AA 55 01 answers with status 0
    bool identityFails = false;       // the identity query answers with status 0
    bool checkedWriteFailed = false;  // the status block reports a failed checked write
    long shortReplyToPacket = 0;      // the reply to link packet N is cut to 10 bytes
    bool readParameterFails = false;  // 29 AA 55 00 answers with status 0 and keeps the old parameter
    int verifyFailingCount = -1;      // a failing verify reports this many groups from the failing one
};

class UsbUnit {
public:
    // identity: the 7 bytes the unit reports (see sim/README.md).
    UsbUnit(std::span<const std::uint8_t, 7> identity, bool highSpeed, ProgrammerCore* core,
            std::uint16_t productId = usbport::ProgrammerProductId);

    UsbFaults faults;

    // What the host sees and did.
    bool CpuHeld() const { return cpuHeld_; }
    bool FirmwareRunning() const { return firmwareRunning_; }
    std::size_t FirmwareBytesLoaded() const { return firmwareBytes_; }
    int AltSetting() const { return altSetting_; }
    std::uint16_t PacketSize() const { return packetSize_; }
    std::uint16_t SessionTag() const { return sessionTag_; }
    bool SessionOpen() const { return sessionOpen_; }
    bool Plugged() const { return plugged_; }
    bool OpenedByHost() const { return openCount_ > 0; }
    std::uint8_t ReadParameter() const { return readParameter_; }
    long LinkPacketCount() const { return linkPackets_; }
    // What the unit received, oldest first. The records keep the latest
    // traffic only: once one holds twice its limit, it drops its older half,
    // so a unit that runs for days holds no more than a test looks at.
    static constexpr std::size_t RecordedPacketLimit = 256;
    static constexpr std::size_t RecordedBulkBytesLimit = 128 * 1024;  // the latest block is always kept
    static constexpr std::size_t RecordedControlLineLimit = 1024;
    // Command packets, as sent (whole packet).
    const std::vector<std::vector<std::uint8_t>>& Packets() const { return packets_; }
    // Blocks of bulk data received on 0x04.
    const std::vector<std::vector<std::uint8_t>>& BulkData() const { return bulkData_; }
    const std::vector<std::uint8_t>& ControlLineHistory() const { return controlLines_; }
    void ClearRecords();

    // Sets the alternate setting as another program's session would.
    void ForceAltSetting(int alt) { altSetting_ = alt; }
    void Unplug();
    // Back to power-up (plugged, idle, CPU running its ROM, no firmware);
    // handles opened before stay dead.
    void PowerUp();
    unsigned Generation() const { return generation_; }

    std::uint16_t VendorId() const { return vendorId_; }
    std::uint16_t ProductId() const { return productId_; }
    void SetVendorId(std::uint16_t id) { vendorId_ = id; }

    // Bus side (called through usbport::Unit).
    usbport::Result Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            std::span<std::uint8_t> data, std::size_t& transferred);
    usbport::Result Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, std::size_t& transferred,
                         std::uint32_t timeoutMs);
    usbport::Result SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alt);
    // The host resets the pipe: a data-out endpoint that held a block back
    // takes packets again.
    usbport::Result ClearHalt(std::uint8_t endpoint);
    void Opened() { ++openCount_; }
    void Closed() { --openCount_; }

private:
    std::vector<std::uint8_t> DeviceDescriptor() const;
    std::vector<std::uint8_t> ConfigDescriptor() const;
    bool HasEndpoint(std::uint8_t endpoint) const;
    void CommandPacket(std::span<const std::uint8_t> packet);
    void LinkPacket(std::span<const std::uint8_t> packet);
    void QueueReply(std::vector<std::uint8_t> reply);
    // Hands the announced block to the programmer; false when it did not
    // take it.
    bool FinishBulkOut();
    bool FirmwareChecks() const;
    // Empties the bridge memory, as a CPU hold or a power-up does.
    void ForgetFirmware();

    std::uint8_t identity_[7];
    bool highSpeed_;
    ProgrammerCore* core_;
    std::uint16_t vendorId_;
    std::uint16_t productId_;

    unsigned generation_ = 0;
    bool plugged_ = true;
    int openCount_ = 0;
    bool cpuHeld_ = false;
    bool firmwareRunning_ = false;
    std::size_t firmwareBytes_ = 0;
    // Bridge memory loaded since the CPU hold, and which of its cells were.
    std::vector<std::uint8_t> firmwareImage_;
    std::vector<std::uint8_t> firmwareLoaded_;  // 1 where a record loaded the byte
    long recordsSinceHold_ = 0;
    int altSetting_ = 0;
    std::uint16_t packetSize_ = 64;
    std::uint16_t sessionTag_ = 0;
    bool sessionOpen_ = false;
    std::uint8_t readParameter_ = 0;
    long linkPackets_ = 0;
    bool suppressReply_ = false;
    bool shortReply_ = false;

    // Bulk data the host announced with 0x44 or 0x49.
    enum class Pending { None, Write, Verify } pending_ = Pending::None;
    std::size_t pendingLength_ = 0;
    std::uint16_t verifyCount_ = 0;
    std::uint16_t verifyGroup_ = 0;
    std::uint8_t verifyExpected_ = 0;
    std::vector<std::uint8_t> bulkIn_;
    // A block the programmer did not take keeps its last packet in the
    // data-out endpoint, which takes nothing more until the pipe is reset or
    // the session setting chosen again: the host's transfer never completes.
    bool dataOutHeld_ = false;

    std::deque<std::vector<std::uint8_t>> replies_;
    std::vector<std::vector<std::uint8_t>> packets_;
    std::vector<std::vector<std::uint8_t>> bulkData_;
    std::size_t bulkDataBytes_ = 0;
    std::vector<std::uint8_t> controlLines_;
};

// The simulated bus: the units plugged in, in port order.
class UsbBus final : public usbport::Bus {
public:
    // Plugs a unit in at the port named location (kept sorted by location).
    void Plug(std::shared_ptr<UsbUnit> unit, std::string location);
    // Moves a unit to another port, as an operator replugging it would.
    void Replug(const std::shared_ptr<UsbUnit>& unit, std::string location);
    void Remove(const std::shared_ptr<UsbUnit>& unit);

    std::vector<usbport::UnitInfo> ListUnits() override;
    usbport::Result Open(std::size_t index, std::unique_ptr<usbport::Unit>& unit) override;

private:
    struct Port {
        std::string location;
        std::shared_ptr<UsbUnit> unit;
    };
    void Prune();
    std::vector<Port> ports_;
};

}  // namespace sim

namespace sim {

// A bench of simulated USB programmers: units, each with its own programmer
// core, on one simulated bus that the host drivers are installed over. The
// programs use it when ORBELIN_PROGRAMMER asks for the simulation; tests
// build it around the layers they drive.
class UsbBench {
public:
    UsbBench();
    ~UsbBench();
    UsbBench(const UsbBench&) = delete;
    UsbBench& operator=(const UsbBench&) = delete;

    struct Station {
        std::unique_ptr<ProgrammerCore> core;
        std::shared_ptr<UsbUnit> unit;
    };
    // Plugs in a unit reporting identity at the port named location.
    Station& AddUnit(std::span<const std::uint8_t, 7> identity, bool highSpeed, std::string location);
    UsbBus& Bus() { return bus_; }
    std::deque<Station>& Stations() { return stations_; }

private:
    UsbBus bus_;
    std::deque<Station> stations_;
};

// The identity the default simulated unit reports.
inline constexpr std::uint8_t DefaultUnitIdentity[7] = {'K', 'Z', 0x01, 0x23, 0x45, 0x67, 0x89};

}  // namespace sim

namespace sim {

// The bus the USB edition talks to, chosen once at start-up from the setting
// of ORBELIN_PROGRAMMER: unset, empty or anything not beginning with "sim"
// means real units through libusb; "sim" a simulated bench with one unit
// (reporting DefaultUnitIdentity) in the default set-up (DefaultSimulation);
// "sim:FILE" that unit set up by the simulation file FILE. A file that cannot
// be read or breaks the format, or another setting beginning with "sim",
// leaves the bench without a unit and says why in Error(), so the program
// finds no programmer and can show the reason. The start-up installs Bus()
// with platform::usbhost::InstallBus before it builds the USB objects.
class UsbBusChoice {
public:
    explicit UsbBusChoice(const char* setting);
    ~UsbBusChoice();
    UsbBusChoice(const UsbBusChoice&) = delete;
    UsbBusChoice& operator=(const UsbBusChoice&) = delete;

    usbport::Bus& Bus();
    UsbBench* Bench() { return bench_.get(); }  // nullptr on real hardware
    // The operator chose this device: the simulated units' sockets that
    // follow the device get fresh chips of its part (sim/DeviceSockets.h).
    // Nothing on real hardware.
    void DeviceChosen(std::string_view deviceName) { sockets_.DeviceChosen(deviceName); }
    // Empty unless the simulation could not be set up.
    const std::string& Error() const { return error_; }

private:
    std::unique_ptr<usbport::Bus> real_;
    std::unique_ptr<UsbBench> bench_;
    DeviceSockets sockets_;
    std::string error_;
};

}  // namespace sim
