/*
 * Opens a USB device through its driver, builds objects from its descriptors and runs transfers on
 * its endpoints. OpenDevice reads the descriptors, turns each configuration block into interface
 * and endpoint objects, and then makes one interface setting current. A transfer passes through
 * BeginTransfer, WaitTransfer and FinishTransfer, which share one request record: a header,
 * followed by packet records or data where the transfer needs them. LastError links the first two
 * steps, since the wait acts on the code that issuing the request left there. The device owns the
 * control endpoint and the configurations, each configuration owns its interfaces, and the current
 * and default endpoint pointers only borrow from them.
 */
#include "link/CUsbDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/CoreServices.h"
#include "link/LinkBreak.h"
#include "platform/UsbBytes.h"

using usbport::GetU16;
using usbport::GetU32;
using usbport::PutU16;
using usbport::PutU32;
namespace req = usbhost::request;

namespace {

// Offsets stored in a request header count from the start of the record, so data that directly
// follows the header has offset HeaderSize.
constexpr std::size_t HeaderSize = usbhost::TransferRequestSize;
// Goes into the header of descriptor requests, which are issued without an overlapped structure
// and so have no WaitTransfer to limit them.
constexpr std::uint32_t DescriptorTimeoutSeconds = 5;
// The driver lists at most this many device interfaces that the transports
// can address by index; counting stops there whatever the enumeration says.
constexpr std::uint32_t MaxDeviceInterfaces = 128;
// One record of this size is reserved for each packet of an isochronous transfer, so 3 packets
// take 24 bytes between header and data.
constexpr std::uint32_t IsoRecordSize = 8;

// The request header takes whole seconds. Fractions are dropped, but a limit below one second
// becomes 1, because 0 is kept for a caller that passed 0: 500 gives 1, 1999 gives 1 and 2500
// gives 2.
std::uint32_t ControlTimeoutSeconds(std::uint32_t ms) {
    if (ms == 0) {
        return 0;
    }
    return ms < 1000 ? 1 : ms / 1000;
}

// Chooses the class by comparing the whole attributes byte, so an endpoint with further bits set
// above the transfer type gets null. The caller must have checked that the descriptor holds at
// least 7 bytes.
std::unique_ptr<CUsbEndpoint> MakeEndpoint(usbhost::Handle device, const std::uint8_t* descriptor) {
    switch (descriptor[3]) {
        case UsbControlTransfer:
            return std::make_unique<CUsbControlEndpoint>(device, GetU16(descriptor + 4) & 0x7FF);
        case UsbIsochronousTransfer:
            return std::make_unique<CUsbIsoEndpoint>(device, descriptor);
        case UsbBulkTransfer:
            return std::make_unique<CUsbBulkEndpoint>(device, descriptor);
        case UsbInterruptTransfer:
            return std::make_unique<CUsbInterruptEndpoint>(device, descriptor);
        default:
            return nullptr;  // more than the transfer type: no object
    }
}

}  // namespace

// --- endpoints ------------------------------------------------------------------------

CUsbEndpoint::CUsbEndpoint() = default;

// Reads descriptor bytes 0 to 6. Bits 11 and 12 of the packet size word hold the additional
// transactions per microframe, so Multiplier runs from 1 to 4; bit 7 of the address marks an in
// endpoint.
CUsbEndpoint::CUsbEndpoint(usbhost::Handle device, const std::uint8_t* descriptor)
    : DeviceHandle(device),
      Length(descriptor[0]),
      Type(descriptor[1]),
      Address(descriptor[2]),
      Attributes(descriptor[3]),
      Multiplier(static_cast<std::uint16_t>(((GetU16(descriptor + 4) >> 11) & 3) + 1)),
      Interval(descriptor[6]),
      InFlag((descriptor[2] & 0x80) != 0 ? 1u : 0u) {
    // The size counts what one microframe can carry. A word of 0x1400 has 0x400 in its low 11 bits
    // and 2 in bits 11 and 12, which gives 1024 * 3 = 3072.
    MaxPacketSize = static_cast<std::uint16_t>((GetU16(descriptor + 4) & 0x7FF) * Multiplier);
}

// Issues one request in either of two forms. The direct form sends just the header and lets the
// driver work on the caller's buffer, which must therefore stay valid until the request ends. The
// buffered form puts the data behind the header and uses the record as input and output alike. The
// driver may still be writing when this returns, so the caller has to keep the record until the
// transfer is finished.
std::unique_ptr<UsbRequestRecord> CUsbEndpoint::IssueDataRequest(std::uint32_t code, std::uint8_t* buffer,
                                                                 std::uint32_t length, usbhost::Overlapped* overlapped,
                                                                 bool direct) {
    auto record = std::make_unique<UsbRequestRecord>();
    if (DeviceHandle == usbhost::InvalidHandle) {
        LastError = usbhost::ErrorInvalidHandle;
        // The record is still empty here. Transfer recognises that by its size, skips the wait,
        // and FinishTransfer reports 0 bytes.
        return record;
    }
    record->bytes.assign(HeaderSize + (direct ? 0 : length), 0);
    std::uint8_t* h = record->bytes.data();
    h[req::EndpointAddress] = Address;
    if (!direct) {
        PutU32(h + req::DataOffset, static_cast<std::uint32_t>(HeaderSize));
        PutU32(h + req::DataLength, length);
        // The copy is made for in endpoints too; there FinishTransfer later copies the driver's
        // answer from the same place back to the caller.
        if (length > 0 && buffer != nullptr) {
            std::memcpy(h + HeaderSize, buffer, length);
        }
    }
    const auto size = static_cast<std::uint32_t>(record->bytes.size());
    const bool done = direct
                          ? usbhost::DeviceIoControl(DeviceHandle, code, h, size, buffer, length, nullptr, overlapped)
                          : usbhost::DeviceIoControl(DeviceHandle, code, h, size, h, size, nullptr, overlapped);
    // An overlapped request that is still running also comes back as not done, with ErrorIoPending
    // as its code. WaitTransfer tells that apart from a real failure.
    LastError = done ? usbhost::ErrorSuccess : usbhost::GetLastError();
    return record;
}

std::unique_ptr<UsbRequestRecord> CUsbEndpoint::TransferDirect(std::uint8_t* buffer, std::uint32_t length,
                                                               usbhost::Overlapped* overlapped) {
    return IssueDataRequest(usbhost::ProgrammerDirectTransferCode, buffer, length, overlapped, true);
}

std::unique_ptr<UsbRequestRecord> CUsbEndpoint::TransferBuffered(std::uint8_t* buffer, std::uint32_t length,
                                                                 usbhost::Overlapped* overlapped) {
    return IssueDataRequest(usbhost::ProgrammerDriverCode(9), buffer, length, overlapped, false);
}

std::unique_ptr<UsbRequestRecord> CUsbEndpoint::BeginTransfer(std::uint8_t* buffer, std::uint32_t length,
                                                              usbhost::Overlapped* overlapped) {
    // The base kind has no transfer of its own; the three data kinds pick the
    // driver path by their direct flag.
    if (Attributes == UsbControlTransfer) {
        // CUsbControlEndpoint has its own BeginTransfer, so this branch concerns a plain endpoint
        // object marked as control. The null makes Transfer give up before any wait.
        LastError = usbhost::ErrorInvalidParameter;
        return nullptr;
    }
    // PickDefaultEndpoints clears DirectFlag when the driver is older than
    // DirectTransferDriverVersion, which sends the transfer down the buffered path.
    return DirectFlag == 1 ? TransferDirect(buffer, length, overlapped) : TransferBuffered(buffer, length, overlapped);
}

// Returns true only when the request has completed, not that its data is good; FinishTransfer
// judges that. It must follow BeginTransfer with no other call on this endpoint in between, since
// PipeCall also writes LastError.
bool CUsbEndpoint::WaitTransfer(usbhost::Overlapped* overlapped) {
    if (LastError == usbhost::ErrorSuccess) {
        return true;
    }
    if (LastError != usbhost::ErrorIoPending) {
        return false;
    }
    std::uint32_t wait = usbhost::WaitTimeout;
    if (Attributes == UsbControlTransfer) {
        // A control request is given its whole limit at once: the driver
        // would send it again on a second wait.
        wait = usbhost::WaitForSingleObject(overlapped->event, TimeOut);
    } else {
        // A data transfer is waited for in slices, so the operator can break
        // off a unit that stopped answering instead of sitting out its limit.
        // The running step's own limit (LinkTimeout, which every programmer
        // step restarts) ends the wait too: a silent unit costs the step its
        // limit, not the transfer's. A limit that ran out before the transfer
        // began belongs to no step and is not taken.
        const bool stepLimit = !LinkTimeout.IsExpired();
        // Counts down the milliseconds still to wait. With a TimeOut of 250 and slices of 100, the
        // waits would be 100, 100 and 50. A TimeOut of 0 gives a single wait of 0, which merely
        // looks whether the event is already set.
        std::uint32_t left = TimeOut;
        while (true) {
            const std::uint32_t slice = std::min(left, LinkBreakPollMs);
            wait = usbhost::WaitForSingleObject(overlapped->event, slice);
            left -= slice;
            // Completion and both limits are tested before the operator's request, so
            // LinkBrokenOff is set just for a transfer that was still running within its limits.
            if (wait != usbhost::WaitTimeout || left == 0 || (stepLimit && LinkTimeout.IsExpired())) {
                break;
            }
            if (LinkBreakRequested()) {
                // The wait result is still WaitTimeout at this point, so a break leads into the
                // same abort below as a limit that ran out.
                LinkBrokenOff = 1;
                break;
            }
        }
    }
    if (wait == usbhost::WaitObject0) {
        return true;
    }
    if (wait == usbhost::WaitTimeout) {
        // The abort goes through PipeCall, so after a time-out LastError tells how the abort went
        // and no longer holds ErrorIoPending.
        AbortPipe();
        // The abort completes the request; a driver that still holds it does
        // not get to hang the program.
        usbhost::WaitForSingleObject(overlapped->event, AbortedRequestWaitMs);
    }
    // An aborted transfer counts as failed even when its event is signalled during the second
    // wait.
    return false;
}

// Takes over the request record, and frees it on return. On entry length is the size asked for, on
// return the number of data bytes that arrived. The byte count and both status fields are set even
// when the result is false, so a caller can see how far a failed transfer came.
bool CUsbEndpoint::FinishTransfer(std::uint8_t* buffer, std::uint32_t& length, usbhost::Overlapped* overlapped,
                                  std::unique_ptr<UsbRequestRecord> request, std::uint8_t* isoRecords) {
    const std::uint32_t asked = length;
    if (!request || request->bytes.size() < HeaderSize) {
        length = 0;
        BytesTransferred = 0;
        return false;
    }
    std::uint32_t n = 0;
    // The last argument asks for no waiting, because WaitTransfer has already done that. A request
    // that is still pending yields false here.
    const bool ok = usbhost::GetOverlappedResult(DeviceHandle, overlapped, &n, false);
    const std::uint8_t* h = request->bytes.data();
    const std::uint32_t dataOffset = GetU32(h + req::DataOffset);
    // The driver's count includes whatever lies in front of the data, so a buffered answer of
    // HeaderSize + 64 bytes yields 64. A direct request leaves the offset in its header at 0, and
    // the count is taken whole. The comparison keeps a short answer from wrapping below zero.
    std::uint32_t got = n != 0 && n > dataOffset ? n - dataOffset : 0;
    // A driver's count never makes us copy past the caller's buffer or the record.
    got = std::min(got, asked);
    // Here the data lies in the record itself, so the count is also held to the bytes behind
    // dataOffset. The inner minimum keeps the subtraction from wrapping: a 100-byte record with an
    // offset of 120 gives 100 - 100 = 0.
    if (DirectFlag == 0 || Attributes == UsbControlTransfer) {
        got = std::min<std::uint32_t>(
            got, static_cast<std::uint32_t>(request->bytes.size()) -
                     std::min<std::uint32_t>(dataOffset, static_cast<std::uint32_t>(request->bytes.size())));
    }
    length = got;
    BytesTransferred = got;
    UsbdStatus = GetU32(h + req::UsbdStatus);
    NtStatus = GetU32(h + req::NtStatus);
    // With a direct transfer the driver has already filled the caller's buffer, and with an out
    // transfer there is nothing to bring back.
    if (InFlag != 0 && (DirectFlag == 0 || Attributes == UsbControlTransfer) && got > 0 && buffer != nullptr) {
        std::memcpy(buffer, h + dataOffset, got);
    }
    // The copy is bounded by the record, not by the caller's array, so isoRecords must have room
    // for IsoRecordSize bytes for each packet of the transfer.
    if (isoRecords != nullptr && got > 0) {
        const std::uint32_t recordOffset = GetU32(h + req::IsoOffset);
        std::uint32_t recordLength = GetU32(h + req::IsoLength);
        if (recordOffset <= request->bytes.size()) {
            recordLength =
                std::min<std::uint32_t>(recordLength, static_cast<std::uint32_t>(request->bytes.size()) - recordOffset);
            std::memcpy(isoRecords, h + recordOffset, recordLength);
        }
    }
    // The driver can complete a request whose USB transfer failed, so the call's success is not
    // enough and both status fields must be 0 as well.
    return ok && UsbdStatus == 0 && NtStatus == 0;
}

// Runs one transfer from start to end and returns when it is over. It creates an event for the
// driver to signal and closes it only after FinishTransfer has read the result. The length is
// replaced by the number of bytes moved, so a caller repeating a transfer has to set it again.
bool CUsbEndpoint::Transfer(std::uint8_t* buffer, std::uint32_t& length, std::uint8_t* isoRecords) {
    // Control requests leave the flag alone, so one sent after a broken-off data transfer does not
    // wipe out the record of the break.
    if (Attributes != UsbControlTransfer) {
        LinkBrokenOff = 0;
    }
    const usbhost::Handle event = usbhost::CreateEvent();
    usbhost::Overlapped overlapped;
    overlapped.event = event;
    auto request = BeginTransfer(buffer, length, &overlapped);
    if (!request) {
        usbhost::CloseHandle(event);
        length = 0;
        return false;
    }
    // A record shorter than the header was never handed to the driver, so its event would never be
    // signalled.
    const bool waited = request->bytes.size() >= HeaderSize && WaitTransfer(&overlapped);
    // Called even after a failed wait, so that length and the status fields are updated; for that
    // reason the two results are combined only at the end.
    const bool finished = FinishTransfer(buffer, length, &overlapped, std::move(request), isoRecords);
    usbhost::CloseHandle(event);
    return waited && finished;
}

// Sends a driver request whose whole input is this endpoint's address byte and which brings no
// data back. The outcome replaces the LastError of an earlier transfer.
bool CUsbEndpoint::PipeCall(std::uint32_t code) {
    std::uint8_t address = Address;
    std::uint32_t returned = 0;
    const bool ok = usbhost::DeviceIoControl(DeviceHandle, code, &address, 1, nullptr, 0, &returned, nullptr);
    LastError = ok ? usbhost::ErrorSuccess : usbhost::GetLastError();
    return ok;
}

bool CUsbEndpoint::ResetPipe() {
    return PipeCall(usbhost::ProgrammerDriverCode(11));
}
bool CUsbEndpoint::AbortPipe() {
    return PipeCall(usbhost::ProgrammerDriverCode(17));
}

CUsbControlEndpoint::CUsbControlEndpoint() {
    // Control data travels inside the request record, and with the flag at 0 a transfer is treated
    // that way throughout.
    DirectFlag = 0;
}

// Endpoint 0 has no descriptor of its own in a configuration, so the fields are filled in by hand
// with the length 7 and type 5 that an endpoint descriptor would carry. The packet size comes from
// the device descriptor.
CUsbControlEndpoint::CUsbControlEndpoint(usbhost::Handle device, std::uint8_t endpointZeroPacketSize) {
    DeviceHandle = device;
    DirectFlag = 0;
    Length = 7;
    Type = 5;
    Address = 0;
    Attributes = UsbControlTransfer;
    MaxPacketSize = endpointZeroPacketSize;
    Interval = 0;
}

// Builds the request from the Direction, RequestType, Target, Request, Value and Index fields,
// which have to be set before the transfer starts. The limit on length applies to this copy of it;
// FinishTransfer still sees the caller's figure, but the record's size bounds what it returns.
std::unique_ptr<UsbRequestRecord> CUsbControlEndpoint::BeginTransfer(std::uint8_t* buffer, std::uint32_t length,
                                                                     usbhost::Overlapped* overlapped) {
    // Endpoint 0 works in both directions, so InFlag is set anew for each request; FinishTransfer
    // uses it to decide whether to copy data back.
    InFlag = Direction == 1 ? 1 : 0;
    auto record = std::make_unique<UsbRequestRecord>();
    // The data stage of a control request is at most 0xFFFF bytes.
    length = std::min<std::uint32_t>(length, 0xFFFF);
    record->bytes.assign(HeaderSize + length, 0);
    std::uint8_t* h = record->bytes.data();
    // Bit 7 is the direction, bits 5 and 6 the request type and bits 0 to 4 the target. Direction
    // 1, RequestType 2 and Target 0 give 128 + 64 + 0 = 0xC0.
    h[req::RequestType] = static_cast<std::uint8_t>(Direction * 128 + ((RequestType * 32) & 0x60) + (Target & 0x1F));
    h[req::Request] = Request;
    PutU16(h + req::Value, Value);
    PutU16(h + req::Index, Index);
    PutU16(h + req::Length, static_cast<std::uint16_t>(length));
    // The driver's limit is in seconds while WaitTransfer uses the same TimeOut in milliseconds.
    // For 500 the wait on this side ends first, as the driver is given 1 second; for 2500 the
    // driver is given 2 seconds.
    PutU32(h + req::TimeoutSeconds, ControlTimeoutSeconds(TimeOut));
    h[req::EndpointAddress] = 0;
    PutU32(h + req::DataOffset, static_cast<std::uint32_t>(HeaderSize));
    PutU32(h + req::DataLength, length);
    if (length > 0 && buffer != nullptr) {
        std::memcpy(h + HeaderSize, buffer, length);
    }
    // Unlike a data request, this record already has its full size, so Transfer does go on to
    // WaitTransfer. That returns false at once, because the code set here is neither success nor
    // pending.
    if (DeviceHandle == usbhost::InvalidHandle) {
        LastError = usbhost::ErrorInvalidHandle;
        return record;
    }
    const auto size = static_cast<std::uint32_t>(record->bytes.size());
    const bool done =
        usbhost::DeviceIoControl(DeviceHandle, usbhost::ProgrammerDriverCode(8), h, size, h, size, nullptr, overlapped);
    LastError = done ? usbhost::ErrorSuccess : usbhost::GetLastError();
    return record;
}

bool CUsbControlEndpoint::TransferIn(std::uint8_t* buffer, std::uint32_t& length) {
    // Has to be set before Transfer, since BeginTransfer writes it into the request type byte.
    Direction = 1;
    return Transfer(buffer, length);
}

bool CUsbControlEndpoint::TransferOut(std::uint8_t* buffer, std::uint32_t& length) {
    Direction = 0;
    return Transfer(buffer, length);
}

// Rounds up, so a last, partly filled packet gets a record too: 2500 bytes at 1024 a packet give
// (2500 + 1023) / 1024 = 3. A length of 0 also gives 0, which IsoRequest takes as nothing to send.
std::uint32_t CUsbIsoEndpoint::PacketCount(std::uint32_t length) const {
    if (MaxPacketSize == 0) {
        return 0;
    }
    return (length + MaxPacketSize - 1) / MaxPacketSize;
}

// The request header and packet records of a transfer of length bytes, and,
// for the buffered form, the data behind them; no bytes (and LastError set)
// when there is nothing to carry or no device to carry it.
std::unique_ptr<UsbRequestRecord> CUsbIsoEndpoint::IsoRequest(const std::uint8_t* buffer, std::uint32_t length,
                                                              bool withData) {
    const std::uint32_t packets = PacketCount(length);
    auto record = std::make_unique<UsbRequestRecord>();
    if (packets == 0 || DeviceHandle == usbhost::InvalidHandle) {
        LastError = usbhost::ErrorInvalidParameter;
        return record;
    }
    // The records sit between header and data. For 3 packets they take 24 bytes, and buffered data
    // then starts at HeaderSize + 24.
    const std::uint32_t records = IsoRecordSize * packets;
    record->bytes.assign(HeaderSize + records + (withData ? length : 0), 0);
    std::uint8_t* h = record->bytes.data();
    h[req::EndpointAddress] = Address;
    PutU32(h + req::IsoOffset, static_cast<std::uint32_t>(HeaderSize));
    PutU32(h + req::IsoLength, records);
    // Without data in the record, DataOffset stays 0, and FinishTransfer then counts the whole of
    // the driver's answer as data.
    if (withData) {
        PutU32(h + req::DataOffset, static_cast<std::uint32_t>(HeaderSize + records));
        PutU32(h + req::DataLength, length);
        if (buffer != nullptr && length > 0) {
            std::memcpy(h + HeaderSize + records, buffer, length);
        }
    }
    return record;
}

// Hands a request that could be built to the driver; the answer goes into
// out, or back into the request itself when out is null.
std::unique_ptr<UsbRequestRecord> CUsbIsoEndpoint::Issue(std::unique_ptr<UsbRequestRecord> record, std::uint32_t code,
                                                         std::uint8_t* out, std::uint32_t outSize,
                                                         usbhost::Overlapped* overlapped) {
    // LastError already holds the reason set by IsoRequest and is left as it is.
    if (record->bytes.empty()) {
        return record;
    }
    std::uint8_t* h = record->bytes.data();
    const auto size = static_cast<std::uint32_t>(record->bytes.size());
    const bool done = usbhost::DeviceIoControl(DeviceHandle, code, h, size, out != nullptr ? out : h,
                                               out != nullptr ? outSize : size, nullptr, overlapped);
    LastError = done ? usbhost::ErrorSuccess : usbhost::GetLastError();
    return record;
}

// The null output makes Issue use the record for the answer, which is where FinishTransfer looks
// for buffered data.
std::unique_ptr<UsbRequestRecord> CUsbIsoEndpoint::TransferBuffered(std::uint8_t* buffer, std::uint32_t length,
                                                                    usbhost::Overlapped* overlapped) {
    return Issue(IsoRequest(buffer, length, true), usbhost::ProgrammerDriverCode(9), nullptr, 0, overlapped);
}

// Only the packet records go to the driver in the request; the data moves straight to or from the
// caller's buffer, which must outlive the transfer.
std::unique_ptr<UsbRequestRecord> CUsbIsoEndpoint::TransferDirect(std::uint8_t* buffer, std::uint32_t length,
                                                                  usbhost::Overlapped* overlapped) {
    return Issue(IsoRequest(buffer, length, false), usbhost::ProgrammerDirectTransferCode, buffer, length, overlapped);
}

// --- interfaces and configurations ------------------------------------------------------

CUsbInterface::CUsbInterface(usbhost::Handle device, const std::uint8_t* block, std::size_t offset, std::size_t size) {
    // The caller guarantees 9 readable bytes at offset; CUsbConfig checks this before it creates
    // the object. The size argument is the end of the usable block, not the length of this
    // interface.
    std::memcpy(Descriptor, block + offset, 9);
    // Grows with each descriptor the walk passes, so that CUsbConfig can jump over the interface
    // together with its endpoints.
    TotalLength = Descriptor[0];
    const int wanted = EndpointTotal();
    std::size_t at = offset + Descriptor[0];
    // Slot 0 is left for the device's control endpoint, which PickDefaultEndpoints puts there
    // later.
    int slot = 1;
    // Counts the descriptors of other types passed so far. Eleven are skipped; from the twelfth
    // on, each pass uses up a slot instead, which is what ends the loop.
    int foreign = 0;
    while (slot <= wanted) {
        // The walk ends with the block, at a descriptor that does not fit and
        // at a length of 0, which would never advance it.
        if (at + 2 > size || block[at] < 2 || at + block[at] > size) {
            break;
        }
        const std::uint8_t len = block[at];
        if (block[at + 1] == usbport::DescriptorEndpoint) {
            // The endpoint constructor reads up to byte 6, so a shorter descriptor cannot be used.
            if (len < 7) {
                break;
            }
            // The array takes over ownership from the unique pointer. If MakeEndpoint returned
            // null, the slot is still used up, so code that goes through the slots has to expect
            // null.
            Endpoints[slot] = MakeEndpoint(device, block + at).release();
            ++slot;
            TotalLength = static_cast<std::uint16_t>(TotalLength + len);
            at += len;
        } else if (foreign < 11) {
            ++foreign;
            TotalLength = static_cast<std::uint16_t>(TotalLength + len);
            at += len;
        } else {
            ++slot;  // the slot stays empty and the walk stays here
        }
    }
}

// Starts at 1 because slot 0 only borrows the control endpoint, which CUsbDevice deletes; deleting
// it here as well would free it twice.
CUsbInterface::~CUsbInterface() {
    for (int i = 1; i < EndpointSlots; ++i) {
        delete Endpoints[i];
    }
}

// Held to the size of the array less slot 0, so a descriptor that claims more endpoints cannot
// lead the walk or later loops past the end.
std::uint8_t CUsbInterface::EndpointTotal() const {
    return std::min<std::uint8_t>(Descriptor[4], EndpointSlots - 1);
}

// Parses a complete configuration block. Each alternate setting has its own interface descriptor
// and becomes an object of its own, so InterfaceObjectCount can be larger than InterfaceCount. A
// block shorter than 9 bytes ends the constructor before any field is taken from it.
CUsbConfig::CUsbConfig(usbhost::Handle device, const std::vector<std::uint8_t>& block) {
    if (block.size() < 9) {
        return;
    }
    Length = block[0];
    Type = block[1];
    TotalLength = GetU16(&block[2]);
    InterfaceCount = block[4];
    ConfigurationValue = block[5];
    StringIndex = block[6];
    Attributes = block[7];
    MaxPower = block[8];
    // The device may claim more than was read or send more than it claims, so the walk stops at
    // the smaller of the two.
    const std::size_t end = std::min<std::size_t>(TotalLength, block.size());
    std::size_t at = block[0];
    while (at + 2 <= end && InterfaceObjectCount < InterfaceSlots) {
        const std::uint8_t len = block[at];
        if (len < 2 || at + len > end) {
            break;  // a length of 0 would never move on
        }
        // The interface constructor copies 9 bytes, so a shorter descriptor is stepped over like
        // one of another type.
        if (block[at + 1] == usbport::DescriptorInterface && len >= 9) {
            auto* iface = new CUsbInterface(device, block.data(), at, end);
            Interfaces[InterfaceObjectCount++] = iface;
            // An interface with two 7-byte endpoints advances the walk by 9 + 7 + 7 = 23. Taking
            // at least len guarantees progress.
            at += std::max<std::size_t>(iface->TotalLength, len);
        } else {
            at += len;
        }
    }
    // Needs the finished list, hence a second pass. Each object counts those with its interface
    // number, itself included: two settings of interface 0 both get 2.
    for (int i = 0; i < InterfaceObjectCount; ++i) {
        std::uint8_t count = 0;
        for (int j = 0; j < InterfaceObjectCount; ++j) {
            count = static_cast<std::uint8_t>(count + (Interfaces[j]->Number() == Interfaces[i]->Number() ? 1 : 0));
        }
        Interfaces[i]->AltSettingCount = count;
    }
}

CUsbConfig::~CUsbConfig() {
    for (CUsbInterface* iface : Interfaces) {
        delete iface;
    }
}

// --- the device ---------------------------------------------------------------------------

CUsbDevice::CUsbDevice(void* notificationWindow, const usbhost::Guid& interfaceClass, bool open)
    : InterfaceClassGuid(interfaceClass) {
    // No notification window exists in this system, so no device
    // notification is registered.
    (void)notificationWindow;
    // The result of OpenDevice is dropped here, so whoever creates the object has to check its
    // state before using it.
    if (open) {
        OpenDevice(0);
    }
}

CUsbDevice::~CUsbDevice() {
    // An exception that leaves a destructor ends the program, and ClearDeviceObjects can throw
    // when the handle does not close.
    try {
        ClearDeviceObjects();
    } catch (const UsbAccessError&) {
        // A handle that cannot be closed at exit is left to the system.
    }
}

// One buffer serves as input and output, so it must be large enough for both. With no open device
// BytesReturned keeps its previous value, so callers must look at the result before the count.
bool CUsbDevice::DeviceControl(std::uint32_t code, std::uint8_t* buffer, std::uint32_t size) {
    if (!IsOpen()) {
        return false;
    }
    std::uint32_t returned = 0;
    const bool ok = usbhost::DeviceIoControl(DeviceHandle, code, buffer, size, buffer, size, &returned, nullptr);
    BytesReturned = returned;
    return ok;
}

// Asks the system afresh on each call. The list has to be destroyed on the way out, and the limit
// of 128 keeps the count within its 8-bit field.
std::uint8_t CUsbDevice::CountDevices() {
    DeviceCount = 0;
    const usbhost::Handle list = usbhost::GetClassDevs(InterfaceClassGuid);
    if (list == usbhost::InvalidHandle) {
        return 0;
    }
    std::uint32_t count = 0;
    // An index that fails for a reason other than the end of the list is passed over, and the loop
    // goes on with the next one.
    for (std::uint32_t index = 0; index < MaxDeviceInterfaces; ++index) {
        if (usbhost::EnumDeviceInterfaces(list, index)) {
            ++count;
        } else if (usbhost::GetLastError() == usbhost::ErrorNoMoreItems) {
            break;
        }
    }
    usbhost::DestroyDeviceInfoList(list);
    DeviceCount = static_cast<std::uint8_t>(count);
    return DeviceCount;
}

// Takes a device number counted from 0. CountDevices has destroyed its own list by the time it
// returns, so a second list is opened here to look up the path.
bool CUsbDevice::OpenHandle(std::uint8_t n) {
    const std::uint8_t count = CountDevices();
    if (count == 0 || n >= count) {
        return false;
    }
    const usbhost::Handle list = usbhost::GetClassDevs(InterfaceClassGuid);
    bool ok = list != usbhost::InvalidHandle && usbhost::EnumDeviceInterfaces(list, n);
    if (ok) {
        std::size_t required = 0;
        // The first call has no buffer and only yields the size needed; the second one fetches the
        // path.
        usbhost::GetDeviceInterfacePath(list, n, nullptr, 0, &required);
        std::vector<char> detail(required + 1, '\0');
        // A path that does not fit the field would open another device.
        ok = required > 0 && required <= sizeof DevicePath &&
             usbhost::GetDeviceInterfacePath(list, n, detail.data(), detail.size(), &required);
        if (ok) {
            std::snprintf(DevicePath, sizeof DevicePath, "%s", detail.data());
        }
    }
    if (list != usbhost::InvalidHandle) {
        usbhost::DestroyDeviceInfoList(list);
    }
    if (!ok) {
        DeviceHandle = usbhost::InvalidHandle;
        DeviceNumber = 0;
        return false;
    }
    DeviceHandle = usbhost::CreateFile(DevicePath, true);
    return DeviceHandle != usbhost::InvalidHandle;
}

// Reads a descriptor with a standard request to the device. On entry length is the room in data,
// on success the number of bytes received and on failure 0. An answer shorter than asked for still
// counts as success, which is why callers compare the length themselves.
bool CUsbDevice::DescriptorRequest(std::uint8_t type, std::uint8_t index, std::uint16_t language, std::uint8_t* data,
                                   std::uint16_t& length) {
    std::vector<std::uint8_t> record(HeaderSize + length, 0);
    std::uint8_t* h = record.data();
    h[req::RequestType] = 0x80;
    h[req::Request] = usbport::RequestGetDescriptor;
    // The type goes into the high byte and the index into the low one, so type 3 with index 2
    // gives 3 * 256 + 2 = 0x0302.
    PutU16(h + req::Value, static_cast<std::uint16_t>(type * 256 + index));
    PutU16(h + req::Index, language);
    PutU16(h + req::Length, length);
    PutU32(h + req::TimeoutSeconds, DescriptorTimeoutSeconds);
    PutU32(h + req::DataOffset, static_cast<std::uint32_t>(HeaderSize));
    PutU32(h + req::DataLength, length);
    const bool ok = DeviceControl(usbhost::ProgrammerDriverCode(8), h, static_cast<std::uint32_t>(record.size()));
    NtStatus = GetU32(h + req::NtStatus);
    UsbdStatus = GetU32(h + req::UsbdStatus);
    if (!ok || NtStatus != 0 || UsbdStatus != 0) {
        length = 0;
        return false;
    }
    // The count covers the header too: HeaderSize + 18 returned bytes mean an 18-byte descriptor,
    // and a count of HeaderSize or less means no data.
    const std::uint32_t got = BytesReturned > HeaderSize ? BytesReturned - HeaderSize : 0;
    length = static_cast<std::uint16_t>(std::min<std::uint32_t>(got, length));
    std::memcpy(data, h + HeaderSize, length);
    return true;
}

bool CUsbDevice::ReadDeviceDescriptor() {
    std::uint8_t d[18] = {};
    std::uint16_t length = 18;
    if (!DescriptorRequest(usbport::DescriptorDevice, 0, 0, d, length) || length < 18) {
        // Zeroing also clears the string indexes in bytes 14 to 16, so OpenDevice then asks for no
        // strings and the three texts are left empty.
        std::memset(DeviceDescriptor, 0, sizeof DeviceDescriptor);
        return false;
    }
    std::memcpy(DeviceDescriptor, d, 18);
    Summary.UsbVersion = GetU16(d + 2);
    Summary.Class = d[4];
    Summary.SubClass = d[5];
    Summary.Protocol = d[6];
    Summary.MaxPacketSize0 = d[7];
    Summary.VendorId = GetU16(d + 8);
    Summary.ProductId = GetU16(d + 10);
    Summary.DeviceRelease = GetU16(d + 12);
    ConfigCount = d[17];
    return true;
}

void CUsbDevice::ReadLanguageId() {
    std::uint8_t head[2] = {};
    std::uint16_t length = 2;
    LanguageId = 0;
    if (!DescriptorRequest(usbport::DescriptorString, 0, 0, head, length) || length < 2) {
        return;
    }
    std::uint8_t d[256] = {};
    // The first byte of the descriptor is its full length. Being at most 255, it fits the array
    // below.
    length = head[0];
    if (!DescriptorRequest(usbport::DescriptorString, 0, 0, d, length) || length < 4) {
        return;
    }
    // The first language in the list is the default, and 1033 replaces it wherever it stands: a
    // list of 1031 and 1033 gives 1033. The loop condition reads only entries of which both bytes
    // arrived.
    LanguageId = GetU16(d + 2);
    for (std::uint16_t at = 2; at + 1 < length; at += 2) {
        if (GetU16(d + at) == 1033) {
            LanguageId = 1033;
        }
    }
}

// Fetches the length first and then the whole string, and stores its 16-bit characters
// unconverted, without the two leading bytes. LanguageId must have been read before. Index 0 means
// that the device has no such string, and like any failed request it leaves the text zeroed.
void CUsbDevice::ReadStringDescriptor(std::uint8_t index, std::uint8_t (&text)[256]) {
    std::memset(text, 0, sizeof text);
    if (index == 0) {
        return;
    }
    std::uint8_t head[2] = {};
    std::uint16_t length = 2;
    if (!DescriptorRequest(usbport::DescriptorString, index, static_cast<std::uint16_t>(LanguageId), head, length) ||
        length < 2) {
        return;
    }
    std::uint8_t d[256] = {};
    length = head[0];
    if (!DescriptorRequest(usbport::DescriptorString, index, static_cast<std::uint16_t>(LanguageId), d, length) ||
        length < 2) {
        return;
    }
    // Leaves room for the terminating zero character.
    std::memcpy(text, d + 2, std::min<std::size_t>(length - 2, sizeof text - 2));
}

// The first 9 bytes give the total length, and a second request then reads the entire block. The
// index is used directly on RawConfigs, so it must be below ConfigSlots.
bool CUsbDevice::ReadConfigDescriptor(std::uint8_t index) {
    std::uint8_t head[9] = {};
    std::uint16_t length = 9;
    if (!DescriptorRequest(usbport::DescriptorConfiguration, index, 0, head, length) || length < 9) {
        return false;
    }
    std::uint16_t total = GetU16(head + 2);
    if (total < 9) {
        return false;
    }
    std::vector<std::uint8_t> block(total, 0);
    if (!DescriptorRequest(usbport::DescriptorConfiguration, index, 0, block.data(), total) || total < 9) {
        return false;
    }
    // DescriptorRequest has set total to what really arrived, so a short answer shrinks the block
    // and the parser does not run into zero padding.
    block.resize(total);
    RawConfigs[index] = std::move(block);
    return true;
}

void CUsbDevice::ReadDriverValues() {
    std::uint8_t b[256] = {};
    Summary.DriverValue = DeviceControl(usbhost::ProgrammerDriverCode(4), b, 1) && BytesReturned > 0 ? b[0] : 0;
    for (int i = 0; i < 2; ++i) {
        std::memset(DriverTexts[i], 0, sizeof DriverTexts[i]);
        std::memset(b, 0, sizeof b);
        if (DeviceControl(usbhost::ProgrammerDriverCode(15 + i), b, sizeof b)) {
            std::memcpy(DriverTexts[i], b, sizeof b - 1);
        }
    }
    std::uint8_t v[4] = {};
    // An unanswered request gives version 0, the lowest there is, when PickDefaultEndpoints
    // decides about direct transfers. The version must therefore be read before SelectConfig runs.
    DriverVersion = DeviceControl(usbhost::ProgrammerDriverCode(0), v, 4) && BytesReturned >= 4 ? GetU32(v) : 0;
    std::memset(v, 0, sizeof v);
    SecondVersion = DeviceControl(usbhost::ProgrammerDriverCode(1), v, 4) && BytesReturned >= 4 ? GetU32(v) : 0;
}

// Opens device n and fills the object step by step. Failed descriptor reads do not stop it; the
// result is true only if the first configuration was read and has an interface. Called on an open
// device, it first clears the old one, which can throw UsbAccessError.
bool CUsbDevice::OpenDevice(std::uint8_t n) {
    if (IsOpen()) {
        ClearDeviceObjects();
    }
    if (!OpenHandle(n)) {
        DeviceHandle = usbhost::InvalidHandle;
        DeviceNumber = 0;
        return false;
    }
    DeviceNumber = n;
    ReadDeviceDescriptor();
    ReadLanguageId();
    ReadStringDescriptor(DeviceDescriptor[14], ManufacturerText);
    ReadStringDescriptor(DeviceDescriptor[15], ProductText);
    ReadStringDescriptor(DeviceDescriptor[16], SerialText);
    ReadDriverValues();
    // The device object keeps at most two configurations.
    ConfigCount = std::min<std::uint8_t>(ConfigCount, ConfigSlots);
    // A configuration that cannot be read gets no object, and the loop still tries the next.
    for (std::uint8_t i = 0; i < ConfigCount; ++i) {
        if (ReadConfigDescriptor(i)) {
            Configs[i] = new CUsbConfig(DeviceHandle, RawConfigs[i]);
        }
    }
    // Has to exist before SelectConfig, because PickDefaultEndpoints stores this pointer in slot 0
    // of the current interface.
    ControlEndpoint = new CUsbControlEndpoint(DeviceHandle, Summary.MaxPacketSize0);
    if (Configs[0] != nullptr && Configs[0]->InterfaceObjectCount > 0) {
        SelectConfig();
        return true;
    }
    // The handle and the control endpoint remain in place here, so false from this point does not
    // mean that the device is closed.
    return false;
}

// Does nothing when already closed. If closing fails, the exception leaves DeviceHandle unchanged.
void CUsbDevice::CloseDevice() {
    if (!IsOpen()) {
        return;
    }
    if (!usbhost::CloseHandle(DeviceHandle)) {
        throw UsbAccessError("Failed to close handle to driver.");
    }
    DeviceHandle = usbhost::InvalidHandle;
}

void CUsbDevice::ClearDeviceObjects() {
    // The objects go even when the close throws: they hold a handle that is
    // no longer usable either way.
    struct Cleanup {
        CUsbDevice& d;
        // Runs when ClearDeviceObjects is left, by return or by exception, and so after the handle
        // has been closed.
        ~Cleanup() {
            std::memset(d.DeviceDescriptor, 0, sizeof d.DeviceDescriptor);
            for (int i = 0; i < ConfigSlots; ++i) {
                d.RawConfigs[i].clear();
                delete d.Configs[i];
                d.Configs[i] = nullptr;
            }
            delete d.ControlEndpoint;
            d.ControlEndpoint = nullptr;
            // These pointers lead into the interface and endpoint objects just deleted, so they
            // are reset and not deleted again.
            d.CurrentEndpoints = nullptr;
            for (auto*& e : d.DefaultEndpoints) {
                e = nullptr;
            }
            d.DeviceCount = 0;
            d.ConfigCount = 0;
            d.InterfaceCount = 0;
            d.InterfaceObjectCount = 0;
            d.CurrentInterfaceObject = 0;
        }
    } cleanup{*this};
    CloseDevice();
}

// The pointer is borrowed from the configuration and is valid until ClearDeviceObjects. Null
// covers a closed device, a configuration that was not read and an index beyond the interface
// objects.
CUsbInterface* CUsbDevice::CurrentInterface() const {
    const CUsbConfig* config = Configs[CurrentConfigIndex];
    if (!IsOpen() || config == nullptr || CurrentInterfaceObject >= config->InterfaceObjectCount) {
        return nullptr;
    }
    return config->Interfaces[CurrentInterfaceObject];
}

void CUsbDevice::SelectConfig() {
    CurrentConfigIndex = 0;
    const CUsbConfig* config = Configs[0];
    if (config == nullptr) {
        return;
    }
    ConfigValue = config->ConfigurationValue;
    ConfigAttributes = config->Attributes;
    ConfigMaxPower = config->MaxPower;
    InterfaceCount = config->InterfaceCount;
    InterfaceObjectCount = config->InterfaceObjectCount;
    CurrentInterfaceNumber = InterfaceObjectCount > 0 ? config->Interfaces[0]->Number() : 0;
    // Follows the setting the driver reports as active. If that request fails, the value is 0xFF,
    // and unless an interface carries that number the current interface object stays as it was.
    MatchAltSetting(GetAltSetting());
    // Sets the class values once more from the current object, which covers the case where
    // MatchAltSetting found nothing.
    if (const CUsbInterface* iface = CurrentInterface()) {
        InterfaceClass = iface->Descriptor[5];
        InterfaceSubClass = iface->Descriptor[6];
        InterfaceProtocol = iface->Descriptor[7];
    }
}

// Takes the first interface object with this setting, in descriptor order, and does not compare
// interface numbers. Without a match nothing changes.
void CUsbDevice::MatchAltSetting(std::uint8_t alt) {
    const CUsbConfig* config = Configs[CurrentConfigIndex];
    if (config == nullptr) {
        return;
    }
    for (std::uint8_t i = 0; i < config->InterfaceObjectCount; ++i) {
        const CUsbInterface* iface = config->Interfaces[i];
        if (iface->AltSetting() == alt) {
            CurrentInterfaceObject = i;
            InterfaceClass = iface->Descriptor[5];
            InterfaceSubClass = iface->Descriptor[6];
            InterfaceProtocol = iface->Descriptor[7];
            PickDefaultEndpoints();
            return;
        }
    }
}

std::uint8_t CUsbDevice::GetAltSetting() {
    std::uint8_t alt = 0;
    if (!DeviceControl(usbhost::ProgrammerDriverCode(2), &alt, 1)) {
        return 0xFF;
    }
    return alt;
}

// A setting that is already active needs no request to the driver. Otherwise the first object with
// this number becomes current, its endpoints replace the default ones, and the result is the
// driver's answer. False also stands for a number that no interface object has.
bool CUsbDevice::SelectAltSetting(std::uint8_t alt) {
    if (GetAltSetting() == alt) {
        return true;
    }
    const CUsbConfig* config = Configs[CurrentConfigIndex];
    if (!IsOpen() || config == nullptr) {
        return false;
    }
    for (std::uint8_t i = 0; i < config->InterfaceObjectCount; ++i) {
        const CUsbInterface* iface = config->Interfaces[i];
        if (iface->AltSetting() == alt) {
            CurrentInterfaceObject = i;
            std::uint8_t value = alt;
            const bool ok = DeviceControl(usbhost::ProgrammerDriverCode(3), &value, 1);
            InterfaceClass = iface->Descriptor[5];
            InterfaceSubClass = iface->Descriptor[6];
            InterfaceProtocol = iface->Descriptor[7];
            PickDefaultEndpoints();
            return ok;
        }
    }
    return false;
}

// Must run whenever the current interface object changes, as CurrentEndpoints and DefaultEndpoints
// point into that object.
void CUsbDevice::PickDefaultEndpoints() {
    if (ConfigCount == 0 || InterfaceCount == 0) {
        return;
    }
    CUsbInterface* iface = CurrentInterface();
    if (iface == nullptr) {
        return;
    }
    iface->Endpoints[0] = ControlEndpoint;
    CurrentEndpoints = iface->Endpoints;
    for (auto*& e : DefaultEndpoints) {
        e = nullptr;
    }
    const std::uint8_t count = EndpointCount();
    for (std::uint8_t i = 1; i < count; ++i) {
        CUsbEndpoint* e = iface->Endpoints[i];
        if (e == nullptr) {
            continue;
        }
        if (DriverVersion < DirectTransferDriverVersion) {
            e->DirectFlag = 0;
        }
        // Two slots a transfer type, isochronous first; in before out.
        const int kind = e->Attributes;
        if (kind < UsbIsochronousTransfer || kind > UsbInterruptTransfer) {
            continue;
        }
        // With the standard USB type numbers, where isochronous is 1, bulk 2 and interrupt 3, a
        // bulk in endpoint gets (2 - 1) * 2 + 0 = 2, bulk out 3 and interrupt out 5.
        const int slot = (kind - UsbIsochronousTransfer) * 2 + ((e->Address & 0x80) != 0 ? 0 : 1);
        // The first endpoint of a type and direction stays the default; later ones are reached
        // through FindEndpoint.
        if (DefaultEndpoints[slot] == nullptr) {
            DefaultEndpoints[slot] = e;
        }
    }
}

std::uint8_t CUsbDevice::EndpointCount() const {
    const CUsbInterface* iface = CurrentInterface();
    if (iface == nullptr) {
        return 0;
    }
    // Counts slot 0 as well, so an interface with two endpoints gives 3, and valid indexes run
    // from 0 to 2.
    return static_cast<std::uint8_t>(iface->EndpointTotal() + 1);
}

// The address includes the direction bit, so in endpoint 2 is 0x82. An address not found gives
// null, while an empty slot met before the match throws, so callers have to be ready for both.
CUsbEndpoint* CUsbDevice::FindEndpoint(std::uint8_t address) const {
    if (address == 0) {
        return ControlEndpoint;
    }
    const std::uint8_t count = EndpointCount();
    for (std::uint8_t i = 0; i < count; ++i) {
        CUsbEndpoint* e = CurrentEndpoints != nullptr ? CurrentEndpoints[i] : nullptr;
        if (e == nullptr) {
            throw UsbAccessError("Failed to find endpoint.");
        }
        if (e->Address == address) {
            return e;
        }
    }
    return nullptr;
}

// --- status texts -----------------------------------------------------------------------------

std::string UsbdStatusText(std::uint32_t status) {
    // Only the low 28 bits are tested, so a status with nothing but state bits set, such as
    // 0x80000000, also reads as success.
    if ((status & 0x0FFFFFFF) == 0) {
        return "[state=SUCCESS status=USBD_STATUS_SUCCESS]";
    }
    // The state in the status's top four bits.
    constexpr std::uint32_t StateSuccess = 0x0;
    constexpr std::uint32_t StatePending = 0x4;
    constexpr std::uint32_t StateError = 0x8;
    constexpr std::uint32_t StateStalled = 0xC;
    const char* state = "";
    switch (status >> 28) {
        case StateSuccess:
            state = " [state=SUCCESS ";
            break;
        case StatePending:
            state = " [state=PENDING ";
            break;
        case StateError:
            state = " [state=ERROR   ";
            break;
        case StateStalled:
            state = " [state=STALLED ";
            break;
        // Other values of the top four bits leave the state text empty, and the result then starts
        // directly with the status.
        default:
            break;
    }
    struct Name {
        std::uint32_t code;
        const char* text;
    };
    static constexpr Name names[] = {
        {0xC0000001, "CRC"},
        {0xC0000002, "BTSTUFF"},
        {0xC0000003, "DATA_TOGGLE_MISMATCH"},
        {0xC0000004, "STALL_PID"},
        {0xC0000005, "DEV_NOT_RESPONDING"},
        {0xC0000006, "PID_CHECK_FAILURE"},
        {0xC0000007, "UNEXPECTED_PID"},
        {0xC0000008, "DATA_OVERRUN"},
        {0xC0000009, "DATA_UNDERRUN"},
        {0xC000000A, "RESERVED1"},
        {0xC000000B, "RESERVED2"},
        {0xC000000C, "BUFFER_OVERRUN"},
        {0xC000000D, "BUFFER_UNDERRUN"},
        {0xC000000F, "NOT_ACCESSED"},
        {0xC0000010, "FIFO"},
        {0xC0000030, "ENDPOINT_HALTED"},
        {0xC0000A00, "BAD_START_FRAME"},
        {0xC0000B00, "ISOCH_REQUEST_FAILED"},
        {0xC0000C00, "FRAME_CONTROL_OWNED"},
        {0xC0000D00, "FRAME_CONTROL_NOT_OWNED"},
    };
    // The table lists its codes with both top bits set, so the same is done to the status before
    // the search. 0x80000004 becomes 0xC0000004 and is found as STALL_PID, while the text in front
    // still says ERROR, from the original bits.
    const std::uint32_t code = status | 0xC0000000;
    for (const Name& n : names) {
        if (n.code == code) {
            return std::string(state) + "status=USBD_STATUS_" + n.text + "]";
        }
    }
    return std::string(state) + "status=UNKNOWN]";
}
