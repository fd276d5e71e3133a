#pragma once
// The USB device access layer: finds the devices the programmer driver
// exposes under its interface class, opens one, reads its descriptors, builds
// objects for its configurations, interfaces (one object per alternate
// setting) and endpoints, selects alternate settings and runs endpoint
// transfers as overlapped driver requests that it waits for at once.
//
// The close operations and FindEndpoint throw UsbAccessError with the
// system's texts; everything else reports failure by its result. The
// destructor never throws.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/UsbHost.h"

namespace usbhost = platform::usbhost;

struct UsbAccessError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Driver version from which bulk, interrupt and isochronous endpoints pass the
// caller's buffer to the driver directly.
inline constexpr std::uint32_t DirectTransferDriverVersion = 0x01050500;
inline constexpr std::uint32_t DefaultEndpointTimeoutMs = 10000;
// After an abort the driver completes the request at once; a driver that does
// not is given this long before the transfer is written off.
inline constexpr std::uint32_t AbortedRequestWaitMs = 5000;

// A transfer request record as handed to the driver: the 38-byte header and,
// unless the transfer is direct, the data behind it.
struct UsbRequestRecord {
    std::vector<std::uint8_t> bytes;
};

// Transfer types of an endpoint: the low bits of its descriptor's attributes.
inline constexpr std::uint8_t UsbControlTransfer = 0;
inline constexpr std::uint8_t UsbIsochronousTransfer = 1;
inline constexpr std::uint8_t UsbBulkTransfer = 2;
inline constexpr std::uint8_t UsbInterruptTransfer = 3;

// Request types of a control transfer (CUsbControlEndpoint::RequestType).
inline constexpr std::uint32_t UsbStandardRequest = 0;
inline constexpr std::uint32_t UsbClassRequest = 1;
inline constexpr std::uint32_t UsbVendorRequest = 2;

class CUsbEndpoint {
public:
    CUsbEndpoint();
    // descriptor: the 7 bytes of an endpoint descriptor.
    CUsbEndpoint(usbhost::Handle device, const std::uint8_t* descriptor);
    virtual ~CUsbEndpoint() = default;
    CUsbEndpoint(const CUsbEndpoint&) = delete;
    CUsbEndpoint& operator=(const CUsbEndpoint&) = delete;

    virtual std::unique_ptr<UsbRequestRecord> TransferDirect(std::uint8_t* buffer, std::uint32_t length,
                                                             usbhost::Overlapped* overlapped);
    virtual std::unique_ptr<UsbRequestRecord> TransferBuffered(std::uint8_t* buffer, std::uint32_t length,
                                                               usbhost::Overlapped* overlapped);
    virtual std::unique_ptr<UsbRequestRecord> BeginTransfer(std::uint8_t* buffer, std::uint32_t length,
                                                            usbhost::Overlapped* overlapped);
    virtual bool FinishTransfer(std::uint8_t* buffer, std::uint32_t& length, usbhost::Overlapped* overlapped,
                                std::unique_ptr<UsbRequestRecord> request, std::uint8_t* isoRecords);

    // Runs one transfer and waits for it up to TimeOut ms. length: in, the
    // bytes to move; out, the bytes moved (never more than asked).
    bool Transfer(std::uint8_t* buffer, std::uint32_t& length, std::uint8_t* isoRecords = nullptr);
    bool ResetPipe();
    bool AbortPipe();

    usbhost::Handle DeviceHandle = usbhost::InvalidHandle;
    std::uint8_t Length = 0;
    std::uint8_t Type = 0;
    std::uint8_t Address = 0;
    std::uint8_t Attributes = 0;
    std::uint16_t MaxPacketSize = 0;
    std::uint16_t Multiplier = 1;
    std::uint8_t Interval = 0;
    std::uint32_t TimeOut = DefaultEndpointTimeoutMs;
    std::uint32_t UsbdStatus = 0;
    std::uint32_t NtStatus = 0;
    std::uint32_t BytesTransferred = 0;
    std::uint32_t LastError = 0;
    std::uint32_t InFlag = 0;
    std::uint32_t DirectFlag = 1;

protected:
    bool WaitTransfer(usbhost::Overlapped* overlapped);
    std::unique_ptr<UsbRequestRecord> IssueDataRequest(std::uint32_t code, std::uint8_t* buffer, std::uint32_t length,
                                                       usbhost::Overlapped* overlapped, bool direct);
    bool PipeCall(std::uint32_t code);
};

class CUsbControlEndpoint final : public CUsbEndpoint {
public:
    CUsbControlEndpoint();
    CUsbControlEndpoint(usbhost::Handle device, std::uint8_t endpointZeroPacketSize);

    std::unique_ptr<UsbRequestRecord> BeginTransfer(std::uint8_t* buffer, std::uint32_t length,
                                                    usbhost::Overlapped* overlapped) override;
    bool TransferIn(std::uint8_t* buffer, std::uint32_t& length);
    bool TransferOut(std::uint8_t* buffer, std::uint32_t& length);

    std::uint32_t Target = 0;  // recipient bits 0-4
    std::uint32_t RequestType = UsbVendorRequest;
    std::uint32_t Direction = 0;  // 1: device to host
    std::uint8_t Request = 0;
    std::uint16_t Value = 0;
    std::uint16_t Index = 0;
};

class CUsbBulkEndpoint final : public CUsbEndpoint {
public:
    using CUsbEndpoint::CUsbEndpoint;
};

class CUsbInterruptEndpoint final : public CUsbEndpoint {
public:
    using CUsbEndpoint::CUsbEndpoint;
};

class CUsbIsoEndpoint final : public CUsbEndpoint {
public:
    using CUsbEndpoint::CUsbEndpoint;
    std::unique_ptr<UsbRequestRecord> TransferDirect(std::uint8_t* buffer, std::uint32_t length,
                                                     usbhost::Overlapped* overlapped) override;
    std::unique_ptr<UsbRequestRecord> TransferBuffered(std::uint8_t* buffer, std::uint32_t length,
                                                       usbhost::Overlapped* overlapped) override;
    std::uint32_t PacketCount(std::uint32_t length) const;

private:
    std::unique_ptr<UsbRequestRecord> IsoRequest(const std::uint8_t* buffer, std::uint32_t length, bool withData);
    std::unique_ptr<UsbRequestRecord> Issue(std::unique_ptr<UsbRequestRecord> record, std::uint32_t code,
                                            std::uint8_t* out, std::uint32_t outSize, usbhost::Overlapped* overlapped);
};

inline constexpr int EndpointSlots = 16;
inline constexpr int InterfaceSlots = 8;
inline constexpr int ConfigSlots = 2;

class CUsbInterface {
public:
    // Builds the interface whose descriptor starts at block[offset]; the walk
    // never reads past size.
    CUsbInterface(usbhost::Handle device, const std::uint8_t* block, std::size_t offset, std::size_t size);
    ~CUsbInterface();
    CUsbInterface(const CUsbInterface&) = delete;
    CUsbInterface& operator=(const CUsbInterface&) = delete;

    CUsbEndpoint* Endpoints[EndpointSlots] = {};  // slot 0: the device's control endpoint (not owned)
    std::uint8_t Descriptor[9] = {};              // length, type, number, alternate setting, endpoint count, ...
    std::uint8_t AltSettingCount = 0;
    std::uint16_t TotalLength = 0;

    std::uint8_t Number() const { return Descriptor[2]; }
    std::uint8_t AltSetting() const { return Descriptor[3]; }
    // The endpoints besides endpoint 0, at most the 15 slots hold.
    std::uint8_t EndpointTotal() const;
};

class CUsbConfig {
public:
    CUsbConfig() = default;
    CUsbConfig(usbhost::Handle device, const std::vector<std::uint8_t>& block);
    ~CUsbConfig();
    CUsbConfig(const CUsbConfig&) = delete;
    CUsbConfig& operator=(const CUsbConfig&) = delete;

    CUsbInterface* Interfaces[InterfaceSlots] = {};
    std::uint8_t Length = 0;
    std::uint8_t Type = 0;
    std::uint16_t TotalLength = 0;
    std::uint8_t InterfaceCount = 0;
    std::uint8_t ConfigurationValue = 0;
    std::uint8_t StringIndex = 0;
    std::uint8_t Attributes = 0;
    std::uint8_t MaxPower = 0;
    std::uint8_t InterfaceObjectCount = 0;
};

struct UsbDeviceSummary {
    std::uint16_t UsbVersion = 0;
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::uint8_t DriverValue = 0;  // driver code 4
    std::uint8_t Class = 0;
    std::uint8_t SubClass = 0;
    std::uint8_t Protocol = 0;
    std::uint8_t MaxPacketSize0 = 0;
    std::uint16_t DeviceRelease = 0;
};

class CUsbDevice {
public:
    // The system passes no window, the programmer driver's GUID and true,
    // which opens device 0 at once.
    CUsbDevice(void* notificationWindow, const usbhost::Guid& interfaceClass, bool open);
    ~CUsbDevice();
    CUsbDevice(const CUsbDevice&) = delete;
    CUsbDevice& operator=(const CUsbDevice&) = delete;

    std::uint8_t CountDevices();
    bool OpenHandle(std::uint8_t n);
    bool OpenDevice(std::uint8_t n);
    void CloseDevice();
    void ClearDeviceObjects();
    bool IsOpen() const { return DeviceHandle != usbhost::InvalidHandle; }

    void SelectConfig();
    void MatchAltSetting(std::uint8_t alt);
    std::uint8_t GetAltSetting();
    bool SelectAltSetting(std::uint8_t alt);
    void PickDefaultEndpoints();
    std::uint8_t EndpointCount() const;
    CUsbEndpoint* FindEndpoint(std::uint8_t address) const;
    bool DeviceControl(std::uint32_t code, std::uint8_t* buffer, std::uint32_t size);

    // The current interface object's slots (slot 0 the control endpoint), or
    // nullptr with no device open.
    CUsbEndpoint* const* CurrentEndpoints = nullptr;
    CUsbControlEndpoint* ControlEndpoint = nullptr;
    // First isochronous IN, isochronous OUT, bulk IN, bulk OUT, interrupt IN,
    // interrupt OUT endpoint of the current interface.
    CUsbEndpoint* DefaultEndpoints[6] = {};
    std::uint32_t LanguageId = 0;
    std::uint32_t UsbdStatus = 0;
    std::uint32_t NtStatus = 0;
    std::uint32_t DriverVersion = 0;
    std::uint32_t SecondVersion = 0;
    char DriverTexts[2][256] = {};
    std::uint8_t ManufacturerText[256] = {};
    std::uint8_t ProductText[256] = {};
    std::uint8_t SerialText[256] = {};
    char DevicePath[256] = {};
    UsbDeviceSummary Summary;
    std::uint8_t ConfigValue = 0;
    std::uint8_t ConfigAttributes = 0;
    std::uint8_t ConfigMaxPower = 0;
    std::uint8_t InterfaceClass = 0;
    std::uint8_t InterfaceSubClass = 0;
    std::uint8_t InterfaceProtocol = 0;
    std::uint32_t BytesReturned = 0;
    std::uint8_t DeviceDescriptor[18] = {};
    std::vector<std::uint8_t> RawConfigs[ConfigSlots];
    CUsbConfig* Configs[ConfigSlots] = {};
    usbhost::Handle DeviceHandle = usbhost::InvalidHandle;
    usbhost::Guid InterfaceClassGuid{};
    std::uint8_t DeviceCount = 0;
    std::uint8_t InterfaceCount = 0;
    std::uint8_t InterfaceObjectCount = 0;
    std::uint8_t ConfigCount = 0;
    std::uint8_t DeviceNumber = 0;
    std::uint8_t CurrentConfigIndex = 0;
    std::uint8_t CurrentInterfaceNumber = 0;
    std::uint8_t CurrentInterfaceObject = 0;

private:
    bool DescriptorRequest(std::uint8_t type, std::uint8_t index, std::uint16_t language, std::uint8_t* data,
                           std::uint16_t& length);
    bool ReadDeviceDescriptor();
    void ReadLanguageId();
    void ReadStringDescriptor(std::uint8_t index, std::uint8_t (&text)[256]);
    bool ReadConfigDescriptor(std::uint8_t index);
    void ReadDriverValues();
    CUsbInterface* CurrentInterface() const;
};

// "[state=... status=...]" for a USBD status word.
std::string UsbdStatusText(std::uint32_t status);
