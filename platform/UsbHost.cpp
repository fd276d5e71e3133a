/*
 * Offers Win32-style device calls on top of two usbport buses, one for each driver it stands in
 * for. Handles are numbers that look up device lists, files and events in one HostState. The path
 * given to CreateFile picks the bus and the driver, and DeviceIoControl then goes to
 * GeneralControl or ProgrammerControl. An overlapped transfer is merely recorded when it is
 * started; it is carried out by RunRequest on the thread that waits for it. HostState has no lock,
 * so calls must not run at the same time, although the last error is kept per thread.
 */
#include "platform/UsbHost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/UsbBytes.h"
#include "platform/UsbPortBus.h"

namespace platform::usbhost {

bool operator==(const Guid& a, const Guid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

namespace {

using usbport::GetU16;
using usbport::GetU32;
using usbport::PutU16;
using usbport::PutU32;
using usbport::Result;

enum class Driver { Programmer, General };

struct PipeEntry {
    std::uint16_t maxPacket;
    std::uint8_t address;
    std::uint8_t type;
};

// A unit opened through either driver. Several handles on one unit share it,
// as opens with shared read and write access do.
struct OpenUnit {
    usbport::Bus* bus = nullptr;
    std::string location;
    std::unique_ptr<usbport::Unit> unit;
    // Set once a call reports NoDevice and not cleared again. Handles on this unit keep failing,
    // while OpenBound opens a new unit for the same location.
    bool gone = false;
    // The general-purpose driver's pipe table, kept until the setting changes.
    std::vector<PipeEntry> pipes;
    // While this is false the next bulk call reads the table again. Setting an interface clears
    // it.
    bool pipesKnown = false;
};

struct DeviceList {
    std::vector<std::string> paths;
};

struct File {
    Driver driver = Driver::Programmer;
    std::shared_ptr<OpenUnit> unit;
    // When false, an Overlapped passed to DeviceIoControl is ignored and the transfer runs before
    // the call returns.
    bool overlapped = false;
    // Belongs to the handle, not to the unit: driver code 7 stores it and code 6 reads it back,
    // and the unit is not told.
    std::uint32_t stateValue = 1;
};

enum class RequestKind { Control, Buffered, Direct };
enum class RequestState { Queued, Done };

// An overlapped transfer. The caller's buffers stay valid until the request is
// complete: the access layer waits for every request before it frees them.
struct Request {
    std::shared_ptr<OpenUnit> unit;
    // The handle that started the request, so that CloseHandle can find what is still queued on
    // it.
    Handle device = InvalidHandle;
    RequestKind kind = RequestKind::Control;
    std::uint8_t* in = nullptr;
    std::uint32_t inSize = 0;
    std::uint8_t* out = nullptr;
    std::uint32_t outSize = 0;
    // Bit 7 is the direction, set for data towards the host. Control requests have 0 here.
    std::uint8_t endpoint = 0;
    RequestState state = RequestState::Queued;
    bool ok = false;
    std::uint32_t error = ErrorSuccess;
    // For control and buffered requests this counts the header as well as the data; for direct
    // ones, the data alone.
    std::uint32_t returned = 0;
    // Data bytes a bulk request moved in earlier waits that ran out: the next
    // wait carries on behind them rather than moving them again.
    std::size_t moved = 0;
};

struct Event {
    // The id of the request last started on this event. Ids begin at 1, so 0 finds nothing.
    std::uint64_t request = 0;
};

using Object = std::variant<DeviceList, File, Event>;

struct HostState {
    usbport::Bus* programmerBus = nullptr;
    usbport::Bus* generalBus = nullptr;
    std::uint32_t driverVersion = DefaultProgrammerDriverVersion;
    std::map<Handle, Object> objects;
    // Handles count up, and neither closing one nor installing drivers sets the counter back, so a
    // stale handle does not come to mean a newer object.
    Handle nextHandle = 0x100;
    std::map<std::uint64_t, Request> requests;
    std::uint64_t nextRequest = 1;
    // Weak pointers, so that a unit is released when the last file or request holding it goes. The
    // bus is part of the key because one location can appear on both buses.
    std::map<std::pair<usbport::Bus*, std::string>, std::weak_ptr<OpenUnit>> openUnits;
};

HostState& State() {
    static HostState state;
    return state;
}

thread_local std::uint32_t lastError = ErrorSuccess;

bool Fail(std::uint32_t error) {
    lastError = error;
    return false;
}

// Gives nullptr for an unknown handle and also for one of another kind, so a file handle passed as
// an event counts as invalid. The pointer holds until that object is erased.
template <typename T>
T* Find(Handle handle) {
    auto it = State().objects.find(handle);
    if (it == State().objects.end()) {
        return nullptr;
    }
    return std::get_if<T>(&it->second);
}

Handle AddObject(Object object) {
    HostState& s = State();
    const Handle handle = s.nextHandle++;
    s.objects.emplace(handle, std::move(object));
    return handle;
}

// The units a driver is bound to, with their indices on its bus.
struct BoundUnit {
    // The position in the bus's full list, which is what Bus::Open takes. If the first of three
    // units is of another vendor, the bound ones sit at 0 and 1 here but have bus indices 1 and 2.
    std::size_t busIndex;
    usbport::UnitInfo info;
};

// Asks the bus anew on each call, so indices follow the units present now. A null bus has no
// units.
std::vector<BoundUnit> BoundUnits(usbport::Bus* bus) {
    std::vector<BoundUnit> bound;
    if (bus == nullptr) {
        return bound;
    }
    const std::uint16_t vendor = usbport::ProgrammerVendorId();
    const auto units = bus->ListUnits();
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].vendorId == vendor) {
            bound.push_back({i, units[i]});
        }
    }
    return bound;
}

constexpr const char* GuidSuffix = "#{ae18aa60-7f6a-11d4-97dd-00010229b959}";
constexpr const char* ProgrammerPathPrefix = "\\\\?\\usb#";
constexpr const char* GeneralPathPrefix = "\\\\.\\Ezusb-";

std::string ProgrammerPath(const usbport::UnitInfo& info) {
    char head[40];
    // The ids are padded to four hex digits, so vendor 0x1234 with product 1 gives
    // "vid_1234&pid_0001#", 18 characters in a buffer of 40. The location added behind it tells
    // two units of the same product apart.
    std::snprintf(head, sizeof head, "vid_%04x&pid_%04x#", info.vendorId, info.productId);
    return std::string(ProgrammerPathPrefix) + head + info.location + GuidSuffix;
}

std::uint32_t ErrorOfOpen(Result result) {
    switch (result) {
        case Result::Busy:
            return ErrorSharingViolation;
        case Result::NotFound:
        case Result::NoDevice:
            return ErrorFileNotFound;
        default:
            return ErrorGenFailure;
    }
}

// Opens (or shares) the unit at a bound index.
std::shared_ptr<OpenUnit> OpenBound(usbport::Bus* bus, const BoundUnit& bound) {
    HostState& s = State();
    const auto key = std::make_pair(bus, bound.info.location);
    if (auto it = s.openUnits.find(key); it != s.openUnits.end()) {
        // The lock fails once the last owner has let go. A unit marked gone is passed over even
        // while old handles still hold it, so one plugged in again can be opened.
        if (auto shared = it->second.lock(); shared && !shared->gone) {
            return shared;
        }
    }
    std::unique_ptr<usbport::Unit> unit;
    const Result result = bus->Open(bound.busIndex, unit);
    // Ok without a unit is treated as a failure too, and comes out as ErrorGenFailure.
    if (result != Result::Ok || !unit) {
        lastError = ErrorOfOpen(result);
        return nullptr;
    }
    auto shared = std::make_shared<OpenUnit>();
    shared->bus = bus;
    shared->location = bound.info.location;
    shared->unit = std::move(unit);
    // Overwrites an expired or gone entry for this location; handles on the old unit keep their
    // own pointer to it.
    s.openUnits[key] = shared;
    return shared;
}

// Other failures, such as a stall or a timeout, leave the unit usable.
void MarkGone(OpenUnit& unit, Result result) {
    if (result == Result::NoDevice) {
        unit.gone = true;
    }
}

// --- descriptors the general-purpose driver needs ------------------------------

// The endpoints of interface 0 at its current alternate setting, read from the
// unit's configuration descriptor. The walk is bounded by the bytes read and
// ends at a descriptor whose length is 0.
bool ReadPipes(OpenUnit& unit, std::vector<PipeEntry>& pipes, int& altSetting) {
    pipes.clear();
    altSetting = unit.unit->GetAltSetting(0);
    if (altSetting < 0) {
        return false;
    }
    // The first request reads just the head, whose bytes 2 and 3 hold the total length of the
    // configuration; hence at least 4 bytes must arrive. The second request then reads the whole
    // block.
    std::uint8_t head[9] = {};
    std::size_t n = 0;
    Result r = unit.unit->Control(0x80, usbport::RequestGetDescriptor, 0x0200, 0, head, n, 5000);
    if (r != Result::Ok || n < 4) {
        MarkGone(unit, r);
        return false;
    }
    const std::size_t total = std::min<std::size_t>(GetU16(head + 2), 4096);
    std::vector<std::uint8_t> block(total);
    r = unit.unit->Control(0x80, usbport::RequestGetDescriptor, 0x0200, 0, block, n, 5000);
    if (r != Result::Ok) {
        MarkGone(unit, r);
        return false;
    }
    // The unit may answer with less than it announced, and the walk must not read the zeros behind
    // the answer as descriptors.
    block.resize(std::min(n, block.size()));
    // Endpoint descriptors do not name their interface; they belong to the interface descriptor
    // before them. This flag remembers whether that one was interface 0 at the current setting.
    bool inWanted = false;
    for (std::size_t at = 0; at + 2 <= block.size();) {
        const std::uint8_t len = block[at];
        const std::uint8_t type = block[at + 1];
        // Two bytes are needed for length and type. A shorter length would give a broken step, and
        // 0 would keep the loop in place for ever.
        if (len < 2 || at + len > block.size()) {
            break;
        }
        if (type == usbport::DescriptorInterface && len >= 9) {
            inWanted = block[at + 2] == 0 && block[at + 3] == altSetting;
        } else if (type == usbport::DescriptorEndpoint && len >= 7 && inWanted) {
            // The bytes 07 05 82 02 00 02 00 give address 0x82, type 2 (bulk) and a packet size of
            // 512. The order of entries matters, because callers name a pipe by its position in
            // this table.
            pipes.push_back({GetU16(&block[at + 4]), block[at + 2], static_cast<std::uint8_t>(block[at + 3] & 3)});
        }
        at += len;
    }
    return true;
}

constexpr std::uint32_t GeneralDriverBulkTimeoutMs = 5000;

bool GeneralControl(File& file, std::uint32_t code, const std::uint8_t* in, std::uint32_t inSize, std::uint8_t* out,
                    std::uint32_t outSize, std::uint32_t* returned) {
    OpenUnit& unit = *file.unit;
    std::uint32_t count = 0;
    // Reports count on failure as well, so a case must set count before it finishes.
    auto finish = [&](bool ok, std::uint32_t error) {
        if (returned != nullptr) {
            *returned = count;
        }
        return ok ? (lastError = ErrorSuccess, true) : Fail(error);
    };
    // A stall is an ordinary failure here, whereas RunRequest completes a stalled request as ok
    // and reports it in the header.
    auto fromResult = [&](Result r) {
        MarkGone(unit, r);
        return finish(r == Result::Ok, r == Result::NoDevice ? ErrorDeviceNotConnected : ErrorGenFailure);
    };
    switch (code) {
        case EzVendorRequestCode: {
            if (in == nullptr || inSize < 10) {
                return finish(false, ErrorInvalidParameter);
            }
            std::uint8_t data = in[9];
            const bool toHost = in[8] != 0;
            // The record has room for a single data byte, at offset 9, so a stated length of 5
            // becomes 1. Value, index and length are read from offsets 2, 4 and 6, and byte 8
            // gives the direction.
            const std::size_t length = std::min<std::size_t>(GetU16(in + 6), 1);
            std::size_t n = 0;
            return fromResult(unit.unit->Control(toHost ? 0xC0 : 0x40, in[0], GetU16(in + 2), GetU16(in + 4),
                                                 std::span<std::uint8_t>(&data, length), n, 5000));
        }
        case EzAnchorDownload: {
            if (in == nullptr || inSize < 2 || (out == nullptr && outSize != 0)) {
                return finish(false, ErrorInvalidParameter);
            }
            // Despite its name, out is the source here: it holds the bytes to be sent, and in
            // holds just the 16-bit address.
            std::vector<std::uint8_t> data(out, out + outSize);
            std::size_t n = 0;
            const Result r = unit.unit->Control(0x40, 0xA0, GetU16(in), 0, data, n, 5000);
            count = static_cast<std::uint32_t>(n);
            return fromResult(r);
        }
        case EzGetDeviceDescriptor: {
            if (out == nullptr || outSize < 18) {
                return finish(false, ErrorInsufficientBuffer);
            }
            std::size_t n = 0;
            const Result r = unit.unit->Control(0x80, usbport::RequestGetDescriptor, 0x0100, 0,
                                                std::span<std::uint8_t>(out, 18), n, 5000);
            count = static_cast<std::uint32_t>(n);
            return fromResult(r);
        }
        case EzSetInterface: {
            if (in == nullptr || inSize < 2) {
                return finish(false, ErrorInvalidParameter);
            }
            // Cleared before the attempt, so the table is read again even when the change fails
            // and the setting is uncertain.
            unit.pipesKnown = false;
            return fromResult(unit.unit->SetAltSetting(in[0], in[1]));
        }
        case EzGetPipeInfo: {
            if (out == nullptr || outSize < EzPipeInfoSize) {
                return finish(false, ErrorInsufficientBuffer);
            }
            // Read into a local table, so the answer shows the unit as it is now and the table
            // used for bulk calls is left alone.
            std::vector<PipeEntry> pipes;
            int alt = 0;
            if (!ReadPipes(unit, pipes, alt)) {
                return finish(false, unit.gone ? ErrorDeviceNotConnected : ErrorGenFailure);
            }
            std::memset(out, 0, EzPipeInfoSize);
            out[3] = static_cast<std::uint8_t>(alt);
            // Pipes beyond what the fixed-size record can hold are left out, and the count written
            // at offset 12 covers just those that fit.
            const std::size_t fit = (EzPipeInfoSize - EzPipeEntriesOffset) / EzPipeEntrySize;
            const std::size_t count32 = std::min(pipes.size(), fit);
            PutU32(out + 12, static_cast<std::uint32_t>(count32));
            for (std::size_t i = 0; i < count32; ++i) {
                std::uint8_t* e = out + EzPipeEntriesOffset + i * EzPipeEntrySize;
                PutU16(e, pipes[i].maxPacket);
                e[2] = pipes[i].address;
                e[3] = pipes[i].type;
            }
            count = static_cast<std::uint32_t>(EzPipeInfoSize);
            return finish(true, ErrorSuccess);
        }
        case EzGetDriverVersion: {
            if (out == nullptr || outSize < 6) {
                return finish(false, ErrorInsufficientBuffer);
            }
            PutU16(out, 1);
            PutU16(out + 2, 1);
            PutU16(out + 4, 0x0200);
            count = 6;
            return finish(true, ErrorSuccess);
        }
        case EzBulkRead:
        case EzBulkWrite: {
            if (in == nullptr || inSize < 4 || (out == nullptr && outSize != 0)) {
                return finish(false, ErrorInvalidParameter);
            }
            // Keeping the table saves two descriptor requests on each bulk call.
            if (!unit.pipesKnown) {
                int alt = 0;
                if (!ReadPipes(unit, unit.pipes, alt)) {
                    return finish(false, unit.gone ? ErrorDeviceNotConnected : ErrorGenFailure);
                }
                unit.pipesKnown = true;
            }
            const std::vector<PipeEntry>& pipes = unit.pipes;
            // The caller gives an index into the table, not an endpoint address.
            const std::uint32_t pipe = GetU32(in);
            if (pipe >= pipes.size()) {
                return finish(false, ErrorInvalidParameter);
            }
            const std::uint8_t endpoint = pipes[pipe].address;
            // The endpoint's direction bit must match the code: a pipe at 0x82 can be read and is
            // refused for EzBulkWrite.
            if (((endpoint & 0x80) != 0) != (code == EzBulkRead)) {
                return finish(false, ErrorInvalidParameter);
            }
            // Both directions use out for the data; for a write it holds the bytes to send.
            std::size_t n = 0;
            const Result r =
                unit.unit->Bulk(endpoint, std::span<std::uint8_t>(out, outSize), n, GeneralDriverBulkTimeoutMs);
            // Set before the timeout is looked at, so the caller also learns how much moved before
            // time ran out.
            count = static_cast<std::uint32_t>(std::min<std::size_t>(n, outSize));
            if (r == Result::Timeout) {
                return finish(false, ErrorSemTimeout);
            }
            return fromResult(r);
        }
        default:
            return finish(false, ErrorInvalidParameter);
    }
}

// --- the programmer driver --------------------------------------------------------

void WriteStatus(Request& req, std::uint32_t nt, std::uint32_t usbd) {
    // The driver writes the statuses into the header it hands back.
    std::uint8_t* header =
        req.out != nullptr && req.outSize >= TransferRequestSize && req.kind != RequestKind::Direct ? req.out : req.in;
    // A direct request has pure data in out, so its statuses go into the header in in. When the
    // chosen buffer cannot hold a header, nothing is written.
    if (header != nullptr && (header == req.in ? req.inSize : req.outSize) >= TransferRequestSize) {
        PutU32(header + request::NtStatus, nt);
        PutU32(header + request::UsbdStatus, usbd);
    }
}

// Carries out a request with the wait's limit. Returns false when the unit did
// not complete it in time (the request stays queued).
bool RunRequest(Request& req, std::uint32_t limitMs) {
    OpenUnit& unit = *req.unit;
    // Completes at once with an error, so that a waiter is released instead of running out its
    // time.
    if (unit.gone) {
        req.state = RequestState::Done;
        req.ok = false;
        req.error = ErrorDeviceNotConnected;
        WriteStatus(req, NtStatusDeviceNotConnected, UsbdStatusDevNotResponding);
        return true;
    }
    std::size_t n = 0;
    Result r = Result::Error;
    // The size of the header in front of the data in the returned count; it stays 0 for direct
    // requests.
    std::uint32_t base = 0;
    if (req.kind == RequestKind::Control) {
        const std::uint8_t* h = req.in;
        const std::uint32_t headerSeconds = GetU32(h + request::TimeoutSeconds);
        std::uint32_t limit = limitMs;
        // The header may shorten the wait but not lengthen it. With a wait of 5000 ms, 2 seconds
        // in the header give 2000, 10 seconds leave 5000, and 0 sets no limit of its own.
        // Comparing in seconds first also keeps the multiplication from overflowing.
        if (headerSeconds != 0 && headerSeconds < limit / 1000) {
            limit = headerSeconds * 1000;
        }
        const std::uint8_t type = h[request::RequestType];
        const bool toHost = (type & 0x80) != 0;
        // The data stage never reaches past either buffer.
        std::size_t length = GetU16(h + request::Length);
        // ProgrammerControl has checked that inSize covers the header, so this cannot wrap. A
        // header that states 64 bytes with 16 behind it moves 16.
        length = std::min<std::size_t>(length, req.inSize - TransferRequestSize);
        if (toHost) {
            length = std::min<std::size_t>(length,
                                           req.outSize >= TransferRequestSize ? req.outSize - TransferRequestSize : 0);
            r = unit.unit->Control(type, h[request::Request], GetU16(h + request::Value), GetU16(h + request::Index),
                                   std::span<std::uint8_t>(req.out + TransferRequestSize, length), n, limit);
        } else {
            // Outgoing data is copied from behind the header in in; incoming data above lands
            // straight behind the header space in out.
            std::vector<std::uint8_t> data(h + TransferRequestSize, h + TransferRequestSize + length);
            r = unit.unit->Control(type, h[request::Request], GetU16(h + request::Value), GetU16(h + request::Index),
                                   data, n, limit);
        }
        base = TransferRequestSize;
    } else if (req.kind == RequestKind::Buffered) {
        std::size_t length = GetU32(req.in + request::DataLength);
        length = std::min<std::size_t>(length, req.inSize - TransferRequestSize);
        if (req.endpoint & 0x80) {
            length = std::min<std::size_t>(length,
                                           req.outSize >= TransferRequestSize ? req.outSize - TransferRequestSize : 0);
        }
        // Carries on after an earlier wait that ran out: with 200 of 512 bytes moved, this wait
        // asks for the remaining 312. The length is read from the caller's header again each time,
        // so the minimum keeps from inside it.
        const std::size_t from = std::min(req.moved, length);
        if (req.endpoint & 0x80) {
            r = unit.unit->Bulk(req.endpoint,
                                std::span<std::uint8_t>(req.out + TransferRequestSize + from, length - from), n,
                                limitMs);
        } else {
            std::vector<std::uint8_t> data(req.in + TransferRequestSize + from, req.in + TransferRequestSize + length);
            r = unit.unit->Bulk(req.endpoint, data, n, limitMs);
        }
        base = TransferRequestSize;
    } else {
        // There is no header in out, so offsets count from its first byte.
        const std::size_t from = std::min<std::size_t>(req.moved, req.outSize);
        r = unit.unit->Bulk(req.endpoint, std::span<std::uint8_t>(req.out + from, req.outSize - from), n, limitMs);
    }
    if (req.kind != RequestKind::Control) {
        // Makes n the total since the request began, for example 200 + 312 = 512, which is what a
        // timeout stores and completion reports. A control transfer starts over on each wait, so
        // nothing is added to it.
        n += req.moved;
    }
    if (r == Result::Timeout) {
        // The wait ran out with the transfer still under way; what the unit
        // took or sent so far stays done.
        req.moved = n;
        return false;
    }
    MarkGone(unit, r);
    req.state = RequestState::Done;
    // Set for all outcomes first; the failing cases below put it back to 0, while a stall keeps
    // the bytes that moved.
    req.returned = static_cast<std::uint32_t>(base + n);
    switch (r) {
        case Result::Ok:
            req.ok = true;
            WriteStatus(req, NtStatusSuccess, UsbdStatusSuccess);
            break;
        case Result::Stall:
            // The request itself counts as completed. The caller sees the stall in the status
            // fields of the header and not in the last error.
            req.ok = true;
            WriteStatus(req, NtStatusUnsuccessful, UsbdStatusStallPid);
            break;
        case Result::NoDevice:
            req.ok = false;
            req.error = ErrorDeviceNotConnected;
            req.returned = 0;
            WriteStatus(req, NtStatusDeviceNotConnected, UsbdStatusDevNotResponding);
            break;
        default:
            req.ok = false;
            req.error = ErrorGenFailure;
            req.returned = 0;
            WriteStatus(req, NtStatusUnsuccessful, UsbdStatusDevNotResponding);
            break;
    }
    return true;
}

// Used for transfers run inside DeviceIoControl, unless a control header brings its own timeout.
constexpr std::uint32_t SynchronousTransferLimitMs = 10000;

// Between waits a queued request is just a record, so stopping the bus alone would not end it. The
// records are marked done and not erased, because their owners still collect the result. Requests
// of all handles that share the unit are affected, and endpoint 0 means the control requests.
void AbortEndpoint(const std::shared_ptr<OpenUnit>& unit, std::uint8_t endpoint) {
    for (auto& [id, req] : State().requests) {
        if (req.unit == unit && req.state == RequestState::Queued && req.endpoint == endpoint) {
            req.state = RequestState::Done;
            req.ok = false;
            req.error = ErrorOperationAborted;
            req.returned = 0;
            WriteStatus(req, NtStatusCancelled, UsbdStatusCanceled);
        }
    }
    unit->unit->Abort(endpoint);
}

bool ProgrammerControl(Handle device, File& file, std::uint32_t code, std::uint8_t* in, std::uint32_t inSize,
                       std::uint8_t* out, std::uint32_t outSize, std::uint32_t* returned, Overlapped* overlapped) {
    OpenUnit& unit = *file.unit;
    if (returned != nullptr) {
        *returned = 0;
    }
    auto done = [&](std::uint32_t count) {
        if (returned != nullptr) {
            *returned = count;
        }
        lastError = ErrorSuccess;
        return true;
    };
    // Tested before any code is looked at, so even the codes answered without the unit fail once
    // it is gone.
    if (unit.gone) {
        return Fail(ErrorDeviceNotConnected);
    }
    const bool transfer =
        code == ProgrammerDriverCode(8) || code == ProgrammerDriverCode(9) || code == ProgrammerDirectTransferCode;
    if (transfer) {
        // RunRequest subtracts the header size from inSize and reads the header without checks,
        // and so relies on this test. It also lets out be null when its size is 0.
        if (in == nullptr || inSize < TransferRequestSize || (out == nullptr && outSize != 0)) {
            return Fail(ErrorInvalidParameter);
        }
        Request req;
        req.unit = file.unit;
        req.device = device;
        req.kind = code == ProgrammerDriverCode(8)   ? RequestKind::Control
                   : code == ProgrammerDriverCode(9) ? RequestKind::Buffered
                                                     : RequestKind::Direct;
        req.in = in;
        req.inSize = inSize;
        req.out = out;
        req.outSize = outSize;
        req.endpoint = req.kind == RequestKind::Control ? 0 : in[request::EndpointAddress];
        // Without an Overlapped the transfer runs here and now. A control header stating 3 seconds
        // gives 3000 ms, one stating 0 gives the default. A request that times out is dropped with
        // this local object and cannot be resumed.
        if (overlapped == nullptr) {
            const std::uint32_t limit = req.kind == RequestKind::Control && GetU32(in + request::TimeoutSeconds) != 0
                                            ? GetU32(in + request::TimeoutSeconds) * 1000
                                            : SynchronousTransferLimitMs;
            if (!RunRequest(req, limit)) {
                return Fail(ErrorSemTimeout);
            }
            if (!req.ok) {
                return Fail(req.error);
            }
            return done(req.returned);
        }
        // Checked before the request is stored, since without an event there would be nothing to
        // wait on.
        Event* event = Find<Event>(overlapped->event);
        if (event == nullptr) {
            return Fail(ErrorInvalidHandle);
        }
        const std::uint64_t id = State().nextRequest++;
        State().requests.emplace(id, std::move(req));
        // An event follows its latest request. An earlier one started on the same event can still
        // be reached through the id in its own Overlapped.
        event->request = id;
        overlapped->pending = id;
        // Not a failure: as in Win32, false with ErrorIoPending says that the transfer was
        // accepted.
        return Fail(ErrorIoPending);
    }
    switch (code) {
        case ProgrammerDriverCode(0):
        case ProgrammerDriverCode(1): {
            if (out == nullptr || outSize < 4) {
                return Fail(ErrorInsufficientBuffer);
            }
            PutU32(out, code == ProgrammerDriverCode(0) ? State().driverVersion : 0x00010000u);
            return done(4);
        }
        case ProgrammerDriverCode(2): {
            if (out == nullptr || outSize < 1) {
                return Fail(ErrorInsufficientBuffer);
            }
            const int alt = unit.unit->GetAltSetting(0);
            if (alt < 0) {
                return Fail(ErrorGenFailure);
            }
            out[0] = static_cast<std::uint8_t>(alt);
            return done(1);
        }
        case ProgrammerDriverCode(3): {
            if (in == nullptr || inSize < 1) {
                return Fail(ErrorInvalidParameter);
            }
            // When both drivers sit on one bus, a unit opened through both is a single OpenUnit,
            // so this driver must drop the pipe table too.
            unit.pipesKnown = false;
            const Result r = unit.unit->SetAltSetting(0, in[0]);
            MarkGone(unit, r);
            return r == Result::Ok ? done(0) : Fail(r == Result::NoDevice ? ErrorDeviceNotConnected : ErrorGenFailure);
        }
        case ProgrammerDriverCode(4): {
            if (out == nullptr || outSize < 1) {
                return Fail(ErrorInsufficientBuffer);
            }
            out[0] = 1;
            return done(1);
        }
        case ProgrammerDriverCode(6): {
            if (out == nullptr || outSize < 4) {
                return Fail(ErrorInsufficientBuffer);
            }
            PutU32(out, file.stateValue);
            return done(4);
        }
        case ProgrammerDriverCode(7): {
            if (in == nullptr || inSize < 4) {
                return Fail(ErrorInvalidParameter);
            }
            file.stateValue = GetU32(in);
            return done(0);
        }
        // Accepted without touching the unit.
        case ProgrammerDriverCode(10):
        case ProgrammerDriverCode(12):
            return done(0);
        case ProgrammerDriverCode(11):
        case ProgrammerDriverCode(17): {
            if (in == nullptr || inSize < 1) {
                return Fail(ErrorInvalidParameter);
            }
            // The two codes share their input, an endpoint address in the first byte.
            if (code == ProgrammerDriverCode(17)) {
                AbortEndpoint(file.unit, in[0]);
                return done(0);
            }
            const Result r = unit.unit->ClearHalt(in[0]);
            MarkGone(unit, r);
            return r == Result::Ok ? done(0) : Fail(ErrorGenFailure);
        }
        case ProgrammerDriverCode(13): {
            if (in == nullptr || inSize < 1 || out == nullptr || outSize < 5) {
                return Fail(ErrorInvalidParameter);
            }
            // The answer is the byte asked about followed by a fixed 32-bit size, five bytes in
            // all.
            out[0] = in[0];
            PutU32(out + 1, 4096);
            return done(5);
        }
        case ProgrammerDriverCode(14):
            // The length is checked but the values are not used.
            return in != nullptr && inSize >= 5 ? done(0) : Fail(ErrorInvalidParameter);
        case ProgrammerDriverCode(15):
        case ProgrammerDriverCode(16): {
            if (out == nullptr || outSize < 1) {
                return Fail(ErrorInsufficientBuffer);
            }
            const char* text = code == ProgrammerDriverCode(15) ? "Orbelin USB host driver" : "usbport";
            // The text is cut to fit and still ends in 0: "usbport" needs 8 bytes, and with room
            // for 4 the caller gets "usb" and a count of 4.
            const std::size_t n = std::min<std::size_t>(std::strlen(text) + 1, outSize);
            std::memcpy(out, text, n);
            out[n - 1] = 0;
            return done(static_cast<std::uint32_t>(n));
        }
        default:
            return Fail(ErrorInvalidParameter);
    }
}

}  // namespace

// --- enumeration -------------------------------------------------------------------

Handle GetClassDevs(const Guid& interfaceClass) {
    // Units of the general driver are not listed here; they are opened by number through
    // CreateFile.
    if (!(interfaceClass == ProgrammerDriverGuid)) {
        lastError = ErrorInvalidParameter;
        return InvalidHandle;
    }
    // The paths are fixed when the list is made. A unit plugged in later appears in the next list,
    // and one pulled out makes CreateFile fail on its path.
    DeviceList list;
    for (const auto& bound : BoundUnits(State().programmerBus)) {
        list.paths.push_back(ProgrammerPath(bound.info));
    }
    return AddObject(std::move(list));
}

// Merely tells whether the index exists. Callers count up from 0 until ErrorNoMoreItems.
bool EnumDeviceInterfaces(Handle list, std::uint32_t index) {
    const DeviceList* l = Find<DeviceList>(list);
    if (l == nullptr) {
        return Fail(ErrorInvalidHandle);
    }
    if (index >= l->paths.size()) {
        return Fail(ErrorNoMoreItems);
    }
    lastError = ErrorSuccess;
    return true;
}

bool GetDeviceInterfacePath(Handle list, std::uint32_t index, char* path, std::size_t size, std::size_t* required) {
    const DeviceList* l = Find<DeviceList>(list);
    if (l == nullptr) {
        return Fail(ErrorInvalidHandle);
    }
    if (index >= l->paths.size()) {
        return Fail(ErrorNoMoreItems);
    }
    const std::string& p = l->paths[index];
    // Filled in before the size is tested, so a caller can ask with a null path first and then
    // allocate. The size includes the closing 0.
    if (required != nullptr) {
        *required = p.size() + 1;
    }
    if (path == nullptr || size < p.size() + 1) {
        return Fail(ErrorInsufficientBuffer);
    }
    std::memcpy(path, p.c_str(), p.size() + 1);
    lastError = ErrorSuccess;
    return true;
}

bool DestroyDeviceInfoList(Handle list) {
    // Files and events are refused here, because closing those takes the extra steps in
    // CloseHandle.
    if (Find<DeviceList>(list) == nullptr) {
        return Fail(ErrorInvalidHandle);
    }
    State().objects.erase(list);
    return true;
}

// --- files ---------------------------------------------------------------------------

Handle CreateFile(const char* path, bool overlapped) {
    if (path == nullptr) {
        lastError = ErrorInvalidParameter;
        return InvalidHandle;
    }
    HostState& s = State();
    const std::string p(path);
    File file;
    file.overlapped = overlapped;
    std::shared_ptr<OpenUnit> unit;
    if (p.rfind(GeneralPathPrefix, 0) == 0) {
        file.driver = Driver::General;
        const std::string number = p.substr(std::strlen(GeneralPathPrefix));
        const auto bound = BoundUnits(s.generalBus);
        std::size_t index = 0;
        // At most three digits are accepted. A number of 12 gives 1 * 10 + 2 and means the
        // thirteenth bound unit. Other characters spoil index, but valid is then false and is
        // tested first.
        bool valid = !number.empty() && number.size() <= 3;
        for (char c : number) {
            valid = valid && c >= '0' && c <= '9';
            index = index * 10 + static_cast<std::size_t>(c - '0');
        }
        if (!valid || index >= bound.size()) {
            lastError = ErrorFileNotFound;
            return InvalidHandle;
        }
        unit = OpenBound(s.generalBus, bound[index]);
    } else if (p.rfind(ProgrammerPathPrefix, 0) == 0) {
        file.driver = Driver::Programmer;
        const auto bound = BoundUnits(s.programmerBus);
        // The path is not taken apart; the path of each unit present is built again and compared
        // whole, letter case included.
        auto it =
            std::find_if(bound.begin(), bound.end(), [&](const BoundUnit& b) { return ProgrammerPath(b.info) == p; });
        if (it == bound.end()) {
            lastError = ErrorFileNotFound;
            return InvalidHandle;
        }
        unit = OpenBound(s.programmerBus, *it);
    } else {
        lastError = ErrorFileNotFound;
        return InvalidHandle;
    }
    // OpenBound has already set the last error, so it must not be overwritten here.
    if (!unit) {
        return InvalidHandle;
    }
    file.unit = std::move(unit);
    lastError = ErrorSuccess;
    return AddObject(std::move(file));
}

bool CloseHandle(Handle handle) {
    HostState& s = State();
    auto it = s.objects.find(handle);
    if (it == s.objects.end()) {
        return Fail(ErrorInvalidHandle);
    }
    // The request goes with its event, even when it is still queued; its result can no longer be
    // collected.
    if (auto* event = std::get_if<Event>(&it->second)) {
        s.requests.erase(event->request);
    }
    // Marking them done lets a wait on their event return at once instead of using the unit.
    // Unlike AbortEndpoint, this writes no status into the caller's buffers.
    if (std::holds_alternative<File>(it->second)) {
        // Requests still queued on a closed handle end with the handle.
        for (auto& [id, req] : s.requests) {
            if (req.device == handle && req.state == RequestState::Queued) {
                req.state = RequestState::Done;
                req.ok = false;
                req.error = ErrorOperationAborted;
                req.returned = 0;
            }
        }
    }
    // If this was the last file on a unit and no request holds it either, the unit is released
    // here.
    s.objects.erase(it);
    lastError = ErrorSuccess;
    return true;
}

std::uint32_t GetLastError() {
    return lastError;
}

bool DeviceIoControl(Handle device, std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* returned, Overlapped* overlapped) {
    File* file = Find<File>(device);
    if (file == nullptr) {
        return Fail(ErrorInvalidHandle);
    }
    auto* inBytes = static_cast<std::uint8_t*>(in);
    auto* outBytes = static_cast<std::uint8_t*>(out);
    // With the size forced to 0, a null buffer also fails the size checks further down.
    if (inBytes == nullptr) {
        inSize = 0;
    }
    if (outBytes == nullptr) {
        outSize = 0;
    }
    // The general driver has no overlapped transfers here: the call returns when the work is done,
    // whatever was passed in overlapped.
    if (file->driver == Driver::General) {
        if (file->unit->gone) {
            return Fail(ErrorDeviceNotConnected);
        }
        return GeneralControl(*file, code, inBytes, inSize, outBytes, outSize, returned);
    }
    if (overlapped != nullptr && !file->overlapped) {
        overlapped = nullptr;
    }
    return ProgrammerControl(device, *file, code, inBytes, inSize, outBytes, outSize, returned, overlapped);
}

Handle CreateEvent() {
    return AddObject(Event{});
}

// This is where an overlapped transfer really runs, on the waiting thread. After WaitTimeout the
// request stays queued, and a further wait takes it up again.
std::uint32_t WaitForSingleObject(Handle event, std::uint32_t ms) {
    Event* e = Find<Event>(event);
    if (e == nullptr) {
        lastError = ErrorInvalidHandle;
        return WaitFailed;
    }
    auto it = State().requests.find(e->request);
    if (it == State().requests.end()) {
        // Nothing was started on this event: it never becomes signalled.
        return WaitTimeout;
    }
    Request& req = it->second;
    // The event stays signalled until GetOverlappedResult collects the request or the event is
    // closed.
    if (req.state == RequestState::Done) {
        return WaitObject0;
    }
    // An endless wait still ends: the bus gives up after its own limit.
    const std::uint32_t limit = ms == Infinite ? 600000 : ms;
    // WaitObject0 means that the request has ended, not that it succeeded; GetOverlappedResult
    // tells which.
    return RunRequest(req, limit) ? WaitObject0 : WaitTimeout;
}

bool GetOverlappedResult(Handle device, Overlapped* overlapped, std::uint32_t* returned, bool wait) {
    if (Find<File>(device) == nullptr || overlapped == nullptr) {
        return Fail(ErrorInvalidHandle);
    }
    auto it = State().requests.find(overlapped->pending);
    if (it == State().requests.end()) {
        return Fail(ErrorInvalidParameter);
    }
    if (it->second.state != RequestState::Done) {
        // Without wait a queued request is not moved on, so asking repeatedly does not finish it;
        // a wait does.
        if (!wait || !RunRequest(it->second, 600000)) {
            return Fail(ErrorIoIncomplete);
        }
    }
    // Copied because the entry is erased before its outcome is reported.
    Request req = it->second;
    State().requests.erase(it);
    // The event may have been given to a newer request since, and that link must stay.
    if (Event* e = Find<Event>(overlapped->event); e != nullptr && e->request == overlapped->pending) {
        e->request = 0;
    }
    overlapped->pending = 0;
    if (returned != nullptr) {
        *returned = req.returned;
    }
    if (!req.ok) {
        return Fail(req.error);
    }
    lastError = ErrorSuccess;
    return true;
}

// Everything that holds a unit is cleared before the buses are exchanged, so old handles become
// invalid and no old unit is shared with a new bus. The buses are kept as plain pointers and must
// live while they are installed; a null one simply has no units.
void InstallDrivers(usbport::Bus* programmerDriver, usbport::Bus* generalDriver) {
    HostState& s = State();
    s.requests.clear();
    s.objects.clear();
    s.openUnits.clear();
    s.programmerBus = programmerDriver;
    s.generalBus = generalDriver;
    s.driverVersion = DefaultProgrammerDriverVersion;
}

// Changes what driver code 0 reports. InstallDrivers puts the default back, so this has to be
// called after it.
void SetProgrammerDriverVersion(std::uint32_t version) {
    State().driverVersion = version;
}

}  // namespace platform::usbhost
