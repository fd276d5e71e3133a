#pragma once
// The USB transport: opens a programmer unit, claims it for one session,
// downloads the bridge firmware, negotiates the packet size, opens and ends
// the session with transport commands and moves the link's command packets,
// reply packets and bulk data. CUsbZ9QCY works through the device access
// layer (CUsbDevice), CUsbZ9QEz through the general-purpose driver's
// "\\.\Ezusb-%d" devices. SelectUsbTransport picks one as CurrentTransport.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "link/CUsbDevice.h"
#include "link/UsbPackets.h"

// The 7 bytes a unit reports about itself: u32, u16, u8, little-endian.
using ProgrammerIdentityBytes = std::array<std::uint8_t, 7>;

struct MachineListEntry {
    std::uint8_t TransportIndex = 0xFF;  // 0xFF: free, and the end of the list
    ProgrammerIdentityBytes Identity{};
};
inline constexpr int MachineListSize = 127;
inline constexpr std::uint8_t NoUnitIndex = 0xFF;

// The last index the scans of the transports try.
inline constexpr int UnitScanCount = 128;   // SelectUsbTransport, ClaimIdleUnit: 0..127
inline constexpr int UnitProbeCount = 127;  // probes and identity search: 0..126

// The bridge firmware: records of 22 bytes {u16 length (0 ends the table),
// u16 load address, u8 type (0 data, 1 end), 16 data bytes, 1 pad byte}.
inline constexpr std::size_t FirmwareRecordSize = 22;
inline constexpr std::size_t FirmwareRecordDataSize = 16;

struct UsbStatusBlockRecord {
    std::uint16_t Word0 = 0;
    std::uint16_t Word1 = 0;
    std::uint8_t Byte0 = 0;
    std::uint16_t Word2 = 0;
    std::uint32_t Long0 = 0;
    std::uint8_t Bytes[6] = {};  // Bytes[3]: 1 after a failed checked write
    std::uint32_t Long1 = 0;
    std::uint16_t Word3 = 0;
};

struct UsbIoRequest {
    usbhost::Handle Device = usbhost::InvalidHandle;
    std::uint32_t Code = 0;
    void* In = nullptr;
    std::uint32_t InSize = 0;
    void* Out = nullptr;
    std::uint32_t OutSize = 0;
    std::uint32_t BytesReturned = 0;
    bool Result = false;
};

// The abstract transport. Its own bodies do nothing and report success (the
// alternate setting they report is 0xFF); the two stacks replace them.
class CUsbZ9Q {
public:
    CUsbZ9Q();
    CUsbZ9Q(const CUsbZ9Q&) = delete;
    CUsbZ9Q& operator=(const CUsbZ9Q&) = delete;

    virtual bool ProbeDevice(std::uint8_t, ProgrammerIdentityBytes&) { return true; }
    virtual bool FindDeviceByIdentity(const ProgrammerIdentityBytes&) { return true; }
    virtual bool ReopenDevice(std::uint8_t) { return true; }
    virtual bool OpenDeviceByName(usbhost::Handle&, const char*) { return true; }
    virtual bool OpenDeviceByIndex(std::uint8_t) { return true; }
    virtual bool WriteCpuControl(std::uint8_t) { return true; }
    virtual bool ReleaseDevice() { return true; }
    virtual bool HoldCpuInReset() { return true; }
    virtual bool ReleaseCpuReset() { return true; }
    virtual bool OpenForTransfer(std::uint8_t) { return true; }
    virtual bool GetPipes() { return true; }
    virtual bool GetDriverVersion(std::uint32_t&) { return true; }
    virtual bool QueryDriverVersion() { return true; }
    virtual bool GetDeviceDescriptor() { return true; }
    virtual bool DownloadFirmware(std::span<const std::uint8_t>) { return true; }
    virtual bool SendCommandPacket() { return true; }
    virtual bool WriteBulkData(const std::uint8_t*, std::uint32_t) { return true; }
    virtual bool WriteReplyBuffer() { return true; }
    virtual bool ReadBulkData(std::uint8_t*, std::uint32_t) { return true; }
    virtual bool ReadReplyPacket() { return true; }
    virtual bool IsDeviceConnected() { return true; }
    virtual bool CheckProductIdA() { return true; }
    virtual bool CheckProductIdB() { return true; }
    virtual bool CheckProductIdC() { return true; }
    virtual bool SelectAlternateSetting(std::uint8_t) { return true; }
    virtual std::uint8_t GetAlternateSetting() { return 0xFF; }
    virtual void CloseTransport() {}
    virtual bool IssueIoControl(UsbIoRequest&) { return true; }
    virtual ~CUsbZ9Q() = default;

    std::uint32_t DriverVersion = 0;
    std::uint32_t DeviceIds = 0;  // vendor id low half, product id high half
    MachineListEntry MachineList[MachineListSize];
    std::uint16_t DriverVersionRecord[3] = {};
    std::uint8_t LastStatus = 1;
    std::uint32_t TransferLength = 64;
    std::uint8_t SelectedIndex = NoUnitIndex;
    ProgrammerIdentityBytes SelectedIdentity{};

protected:
    bool CheckIds(std::uint16_t vendor, std::uint16_t product, std::uint16_t wanted);
};

// What both stacks do the same way over their own primitives: the probe, the
// identity search, the reopen, the transfer open and the release. The search
// and the reopen differ between the stacks in the few steps the flag names.
class CUsbZ9QStack : public CUsbZ9Q {
public:
    bool ProbeDevice(std::uint8_t index, ProgrammerIdentityBytes& identity) override;
    bool FindDeviceByIdentity(const ProgrammerIdentityBytes& identity) override;
    bool ReopenDevice(std::uint8_t index) override;
    bool OpenForTransfer(std::uint8_t index) override;
    bool ReleaseDevice() override;

protected:
    explicit CUsbZ9QStack(bool ez) : ez_(ez) {}
    // The request that lets the bridge CPU run, as the release sends it.
    virtual bool RequestRun() = 0;

private:
    // Ends a session on the unit just opened, whatever the selection says, and
    // closes it idle.
    void EndUnitSession();
    bool ez_;
};

// Through the device access layer (CUsbDevice). Where the abstract transport's
// own body already does what this stack does (open by name, the device
// descriptor, device-control calls), it is kept.
class CUsbZ9QCY final : public CUsbZ9QStack {
public:
    explicit CUsbZ9QCY(CUsbDevice& device);
    ~CUsbZ9QCY() override = default;

    bool OpenDeviceByIndex(std::uint8_t index) override;
    bool WriteCpuControl(std::uint8_t value) override;
    bool HoldCpuInReset() override;
    bool ReleaseCpuReset() override;
    bool GetPipes() override;
    bool GetDriverVersion(std::uint32_t& version) override;
    bool QueryDriverVersion() override;
    bool DownloadFirmware(std::span<const std::uint8_t> table) override;
    bool SendCommandPacket() override;
    bool WriteBulkData(const std::uint8_t* buffer, std::uint32_t length) override;
    bool WriteReplyBuffer() override;
    bool ReadBulkData(std::uint8_t* buffer, std::uint32_t length) override;
    bool ReadReplyPacket() override;
    bool IsDeviceConnected() override;
    bool CheckProductIdA() override;
    bool CheckProductIdB() override;
    bool CheckProductIdC() override;
    bool SelectAlternateSetting(std::uint8_t alt) override;
    std::uint8_t GetAlternateSetting() override;
    void CloseTransport() override;

    CUsbEndpoint* CommandOut = nullptr;
    CUsbEndpoint* DataOut = nullptr;
    CUsbEndpoint* SpareOut = nullptr;
    CUsbEndpoint* DataIn = nullptr;

protected:
    bool RequestRun() override;

private:
    bool CpuControl(std::uint8_t value);
    bool CheckProduct(std::uint16_t product);
    bool BulkTransfer(CUsbEndpoint* endpoint, std::uint8_t* buffer, std::uint32_t length, bool read);
    CUsbDevice& device_;
};

// Through the general-purpose driver's "\\.\Ezusb-%d" devices and its
// device-control codes.
class CUsbZ9QEz final : public CUsbZ9QStack {
public:
    CUsbZ9QEz();
    ~CUsbZ9QEz() override;

    bool OpenDeviceByName(usbhost::Handle& handle, const char* path) override;
    bool OpenDeviceByIndex(std::uint8_t index) override;
    bool WriteCpuControl(std::uint8_t value) override;
    bool HoldCpuInReset() override;
    bool ReleaseCpuReset() override;
    bool GetPipes() override;
    bool GetDriverVersion(std::uint32_t& version) override;
    bool QueryDriverVersion() override;
    bool GetDeviceDescriptor() override;
    bool DownloadFirmware(std::span<const std::uint8_t> table) override;
    bool SendCommandPacket() override;
    bool WriteBulkData(const std::uint8_t* buffer, std::uint32_t length) override;
    bool WriteReplyBuffer() override;
    bool ReadBulkData(std::uint8_t* buffer, std::uint32_t length) override;
    bool ReadReplyPacket() override;
    bool IsDeviceConnected() override;
    bool CheckProductIdA() override;
    bool CheckProductIdB() override;
    bool CheckProductIdC() override;
    bool SelectAlternateSetting(std::uint8_t alt) override;
    std::uint8_t GetAlternateSetting() override;
    void CloseTransport() override;
    bool IssueIoControl(UsbIoRequest& request) override;

    UsbIoRequest IoRequest;
    std::uint8_t PipeInfo[usbhost::EzPipeInfoSize] = {};
    std::uint8_t DeviceDescriptor[18] = {};
    usbhost::Handle DeviceHandle = usbhost::InvalidHandle;
    usbhost::Handle PresenceHandle = usbhost::InvalidHandle;

protected:
    bool RequestRun() override;

private:
    bool Call(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);
    bool VendorRequest(std::uint8_t value);
    bool Pipe(std::uint32_t code, std::uint32_t pipe, std::uint8_t* buffer, std::uint32_t length);
    bool WritePipe(std::uint32_t pipe, std::uint8_t* buffer, std::uint32_t length);
    bool CheckProduct(std::uint16_t product);
};

// --- state shared by both transports ----------------------------------------------------
extern CUsbZ9Q* CurrentTransport;
extern std::uint8_t LinkOk;
extern std::uint8_t UnitClaimed;
extern std::uint8_t CurrentAltSetting;
extern std::uint8_t HighSpeedBus;
extern std::uint16_t UsbPacketSize;
extern std::uint16_t SessionTag;
extern std::uint8_t ReadParameter;
extern std::uint8_t ControlLineState;
extern char UnitPath[100];
extern UsbStatusBlockRecord UsbStatusBlock;
inline constexpr std::size_t UsbPacketBufferSize = HighSpeedPacketSize;
extern std::uint8_t UsbCommandPacket[UsbPacketBufferSize];
extern std::uint8_t UsbReplyPacket[UsbPacketBufferSize];

// The firmware the transports download (supplied by the build; set at start-up).
void SetBridgeFirmware(std::span<const std::uint8_t> table);
std::span<const std::uint8_t> BridgeFirmware();

// The USB objects of the program: the device access layer's device (which
// opens device interface 0 at once), then the two transports. Built by the
// program's start-up (and by test fixtures) after the bus is installed, and
// destroyed in reverse order.
class UsbObjects {
public:
    UsbObjects();
    ~UsbObjects();
    UsbObjects(const UsbObjects&) = delete;
    UsbObjects& operator=(const UsbObjects&) = delete;

    CUsbDevice& Device() { return *device_; }
    CUsbZ9QCY& CY() { return *cy_; }
    CUsbZ9QEz& Ez() { return *ez_; }

private:
    std::unique_ptr<CUsbDevice> device_;
    std::unique_ptr<CUsbZ9QCY> cy_;
    std::unique_ptr<CUsbZ9QEz> ez_;
};
extern UsbObjects* TheUsbObjects;

// --- free routines over CurrentTransport ------------------------------------------------
bool SelectUsbTransport();
bool OpenUnit(std::uint8_t index);
int ClaimIdleUnit();
bool SetPacketSize();
bool QueryBusSpeed();
bool QueryPacketSize();
bool SendSessionTag();
bool SetReadParameter();
bool ReadStatusBlock();
bool SetControlLines();
bool BeginSession();
bool EndSession();
// The unit's ProgrammerIdentity: 29 AA 55 01, answered with the 7 bytes at
// reply offset 2.
bool QueryIdentity(ProgrammerIdentityBytes& identity);
bool ReinitProgrammer();
bool DisconnectProgrammer();
bool EnsureTransportOpen();
