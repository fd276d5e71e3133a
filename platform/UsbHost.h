#pragma once
// The host side of USB as the USB transport and the USB device access layer
// were written against it: device interfaces enumerated by class GUID,
// devices opened by path, device-control calls with their codes and records,
// overlapped completion with time-outs, and abort.
//
// Two outside drivers answer these calls, both as stand-ins in this process
// over the installed usbport::Bus:
//  - the programmer driver, found by its interface GUID, spoken to with codes
//    0x220000 + 4n and 0x22004B and the 38-byte transfer request header;
//  - the general-purpose driver, whose devices are "\\.\Ezusb-%d" and whose
//    codes are the 0x2220xx set below.
// Only the units whose vendor id is usbport::ProgrammerVendorId() are bound to
// either driver.

#include <cstddef>
#include <cstdint>

namespace usbport {
class Bus;
}

namespace platform::usbhost {

using Handle = std::intptr_t;
inline constexpr Handle InvalidHandle = -1;

struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
bool operator==(const Guid& a, const Guid& b);

// Interface class of the programmer driver.
inline constexpr Guid ProgrammerDriverGuid{
    0xAE18AA60, 0x7F6A, 0x11D4, {0x97, 0xDD, 0x00, 0x01, 0x02, 0x29, 0xB9, 0x59}};

// Error codes of GetLastError, with the values the callers compare against.
inline constexpr std::uint32_t ErrorSuccess = 0;
inline constexpr std::uint32_t ErrorFileNotFound = 2;
inline constexpr std::uint32_t ErrorInvalidHandle = 6;
inline constexpr std::uint32_t ErrorGenFailure = 31;
inline constexpr std::uint32_t ErrorSharingViolation = 32;
inline constexpr std::uint32_t ErrorInvalidParameter = 87;
inline constexpr std::uint32_t ErrorSemTimeout = 121;
inline constexpr std::uint32_t ErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t ErrorNoMoreItems = 259;
inline constexpr std::uint32_t ErrorOperationAborted = 995;
inline constexpr std::uint32_t ErrorIoIncomplete = 996;
inline constexpr std::uint32_t ErrorIoPending = 997;
inline constexpr std::uint32_t ErrorDeviceNotConnected = 1167;

inline constexpr std::uint32_t WaitObject0 = 0;
inline constexpr std::uint32_t WaitTimeout = 258;
inline constexpr std::uint32_t WaitFailed = 0xFFFFFFFF;
inline constexpr std::uint32_t Infinite = 0xFFFFFFFF;

// Status words the programmer driver writes into a transfer request header.
inline constexpr std::uint32_t NtStatusSuccess = 0;
inline constexpr std::uint32_t NtStatusUnsuccessful = 0xC0000001;
inline constexpr std::uint32_t NtStatusDeviceNotConnected = 0xC000009D;
inline constexpr std::uint32_t NtStatusCancelled = 0xC0000120;
inline constexpr std::uint32_t NtStatusIoTimeout = 0xC00000B5;
inline constexpr std::uint32_t UsbdStatusSuccess = 0;
inline constexpr std::uint32_t UsbdStatusStallPid = 0xC0000004;
inline constexpr std::uint32_t UsbdStatusDevNotResponding = 0xC0000005;
inline constexpr std::uint32_t UsbdStatusCanceled = 0xC0010000;

// --- the programmer driver's codes and request header -------------------------
constexpr std::uint32_t ProgrammerDriverCode(std::uint32_t function) {
    return 0x220000 + 4 * function;
}
inline constexpr std::uint32_t ProgrammerDirectTransferCode = 0x22004B;  // function 18
inline constexpr std::size_t TransferRequestSize = 38;

namespace request {  // offsets in the transfer request header
inline constexpr std::size_t RequestType = 0;
inline constexpr std::size_t Request = 1;
inline constexpr std::size_t Value = 2;
inline constexpr std::size_t Index = 4;
inline constexpr std::size_t Length = 6;
inline constexpr std::size_t TimeoutSeconds = 8;
inline constexpr std::size_t EndpointAddress = 13;
inline constexpr std::size_t NtStatus = 14;
inline constexpr std::size_t UsbdStatus = 18;
inline constexpr std::size_t IsoOffset = 22;
inline constexpr std::size_t IsoLength = 26;
inline constexpr std::size_t DataOffset = 30;
inline constexpr std::size_t DataLength = 34;
}  // namespace request

// --- the general-purpose driver's codes ---------------------------------------
inline constexpr std::uint32_t EzGetPipeInfo = 0x222000;          // out: pipe information, 1024 bytes
inline constexpr std::uint32_t EzGetDeviceDescriptor = 0x222004;  // out: 18 bytes
inline constexpr std::uint32_t EzVendorRequestCode = 0x222014;    // in: 10-byte vendor request
inline constexpr std::uint32_t EzSetInterface = 0x222040;         // in: {interface, alternate setting}
inline constexpr std::uint32_t EzBulkRead = 0x22204E;             // in: u32 pipe; out: the data
inline constexpr std::uint32_t EzBulkWrite = 0x222051;            // in: u32 pipe; out buffer: the data
inline constexpr std::uint32_t EzAnchorDownload = 0x22206D;       // in: u16 load address; out buffer: the data
inline constexpr std::uint32_t EzGetDriverVersion = 0x222074;     // out: three u16
inline constexpr std::size_t EzPipeInfoSize = 1024;
// Pipe information: byte 3 the current alternate setting, u32 at 12 the number
// of pipes, then from offset 16 one 8-byte entry per pipe {u16 maximum packet
// size, u8 endpoint address, u8 transfer type, u32 0}. Pipe numbers count the
// endpoints of the current alternate setting from 0 in descriptor order.
inline constexpr std::size_t EzPipeEntriesOffset = 16;
inline constexpr std::size_t EzPipeEntrySize = 8;

// --- device-interface enumeration ----------------------------------------------
// A list of the present device interfaces of the class; InvalidHandle when the
// class is unknown.
Handle GetClassDevs(const Guid& interfaceClass);
// True when interface index exists; else GetLastError() is ErrorNoMoreItems.
bool EnumDeviceInterfaces(Handle list, std::uint32_t index);
// Copies the interface's device path (terminated) into path. With a buffer too
// small (or none) it stores the size needed and fails with ErrorInsufficientBuffer.
bool GetDeviceInterfacePath(Handle list, std::uint32_t index, char* path, std::size_t size, std::size_t* required);
bool DestroyDeviceInfoList(Handle list);

// --- files, events, device control --------------------------------------------
Handle CreateFile(const char* path, bool overlapped);
bool CloseHandle(Handle handle);
std::uint32_t GetLastError();

struct Overlapped {
    Handle event = InvalidHandle;
    std::uint64_t pending = 0;  // the driver's request number while the call is under way
};

// One device-control call. Without an overlapped record the call completes
// before it returns. With one, transfer codes return false with
// ErrorIoPending; the request is carried out while its event is waited for.
bool DeviceIoControl(Handle device, std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* returned, Overlapped* overlapped);
// The outcome of an overlapped call; with wait false a request still under
// way fails with ErrorIoIncomplete.
bool GetOverlappedResult(Handle device, Overlapped* overlapped, std::uint32_t* returned, bool wait);

Handle CreateEvent();
// Waits for the request behind the event up to ms: WaitObject0, WaitTimeout
// (the request stays under way until it is aborted or waited for again) or
// WaitFailed.
std::uint32_t WaitForSingleObject(Handle event, std::uint32_t ms);

// --- start-up -------------------------------------------------------------------
// The bus each driver serves (not owned); nullptr means that driver is not
// installed. The program installs one bus for both at start-up.
void InstallDrivers(usbport::Bus* programmerDriver, usbport::Bus* generalDriver);
inline void InstallBus(usbport::Bus* bus) {
    InstallDrivers(bus, bus);
}
// The version the programmer driver reports for code 0 (tests vary it).
void SetProgrammerDriverVersion(std::uint32_t version);
inline constexpr std::uint32_t DefaultProgrammerDriverVersion = 0x01060000;

// RAII installation for tests and tools: closes every handle left open.
class ScopedDrivers {
public:
    ScopedDrivers(usbport::Bus* programmerDriver, usbport::Bus* generalDriver) {
        InstallDrivers(programmerDriver, generalDriver);
    }
    ~ScopedDrivers() { InstallDrivers(nullptr, nullptr); }
    ScopedDrivers(const ScopedDrivers&) = delete;
    ScopedDrivers& operator=(const ScopedDrivers&) = delete;
};

}  // namespace platform::usbhost
