/*
 * Plays the device end of a USB programmer. The host opens a unit through the bus and gets a
 * handle that forwards its calls to the shared unit, where control transfers load and start the
 * bridge firmware and bulk transfers carry packets and block data. Bulk traffic needs both running
 * firmware and the session setting. Command packets are answered here or passed to the
 * ProgrammerCore; answers wait in one queue until the host reads them, and an announced block is
 * completed by the data that follows on its own endpoint. The last part builds a bench of such
 * units, or picks libusb instead, from a text setting.
 */
#include "sim/UsbUnit.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "link/UsbPackets.h"
#include "platform/Clock.h"
#include "platform/LibusbBus.h"
#include "platform/UsbBytes.h"
#include "sim/ImageSeal.h"
#include "sim/SimulationFile.h"

namespace sim {

namespace {

using usbport::GetU16;
using usbport::PutU16;
using usbport::Result;

// Both firmware arrays have this size, and a record must end at or below it.
constexpr std::size_t BridgeRamSize = 0x4000;

// Request types (bits 6-5 of bmRequestType) and the device's string indexes.
constexpr int StandardRequest = 0;
// For example, request type 0x40 gives (0x40 >> 5) & 3 = 2 with bit 7 clear: a vendor request from
// host to device.
constexpr int VendorRequest = 2;
constexpr std::uint8_t DirectionToHost = 0x80;
constexpr std::uint8_t LanguageString = 0;
constexpr std::uint8_t MakerString = 1;
constexpr std::uint8_t ProductString = 2;

// The length byte is written last, once the size is known. Each character becomes a UTF-16LE unit
// with a zero high byte, so the text must be ASCII; 7 characters give 2 + 14 = 16 bytes. The
// length is a single byte, which limits the text to 126 characters.
std::vector<std::uint8_t> StringDescriptor(const char* text) {
    std::vector<std::uint8_t> d{0, usbport::DescriptorString};
    for (const char* c = text; *c != '\0'; ++c) {
        d.push_back(static_cast<std::uint8_t>(*c));
        d.push_back(0);
    }
    d[0] = static_cast<std::uint8_t>(d.size());
    return d;
}

// Keeps a record at its latest `limit` entries once it reached twice that.
template <class T>
void TrimRecord(std::vector<T>& record, std::size_t limit) {
    // Callers trim before they append, so with a limit of 256 a record grows to 512 entries, is
    // cut to 256 by the next call and then holds 257. Cutting in batches spares moving the whole
    // vector for each new entry.
    if (record.size() >= 2 * limit) {
        record.erase(record.begin(), record.end() - static_cast<std::ptrdiff_t>(limit));
    }
}

}  // namespace

// The core is borrowed, not owned, and must outlive the unit's use of it. It may be null, so code
// that reaches for it tests it first.
UsbUnit::UsbUnit(std::span<const std::uint8_t, 7> identity, bool highSpeed, ProgrammerCore* core,
                 std::uint16_t productId)
    : highSpeed_(highSpeed), core_(core), vendorId_(usbport::ProgrammerVendorId()), productId_(productId) {
    std::copy(identity.begin(), identity.end(), identity_);
    // Gives both firmware arrays their full size; record loading and the check index them without
    // resizing.
    ForgetFirmware();
}

// The byte total has to go to zero together with the blocks it sums up, or later trimming would
// work from a wrong size. The link packet count is left alone, so the packet numbers in the faults
// keep their meaning.
void UsbUnit::ClearRecords() {
    packets_.clear();
    bulkData_.clear();
    bulkDataBytes_ = 0;
    controlLines_.clear();
}

// Open handles go stale through the plugged flag, and the bus drops the port at its next listing
// or opening. Replies not yet read are lost.
void UsbUnit::Unplug() {
    plugged_ = false;
    replies_.clear();
}

// The new generation is what keeps older handles dead although the unit is plugged again. Those
// handles no longer report their closing, so the open count restarts at zero here. Faults,
// records, the link packet count, the session tag and the read parameter carry over.
void UsbUnit::PowerUp() {
    ++generation_;
    openCount_ = 0;
    plugged_ = true;
    cpuHeld_ = false;
    firmwareRunning_ = false;
    ForgetFirmware();
    recordsSinceHold_ = 0;
    altSetting_ = IdleSetting;
    packetSize_ = FullSpeedPacketSize;
    sessionOpen_ = false;
    pending_ = Pending::None;
    bulkIn_.clear();
    dataOutHeld_ = false;
    replies_.clear();
}

// The standard 18-byte layout with little-endian words: USB 2.0, vendor-specific class, 64-byte
// packets on endpoint 0, no serial number string and one configuration.
std::vector<std::uint8_t> UsbUnit::DeviceDescriptor() const {
    std::vector<std::uint8_t> d(18, 0);
    d[0] = 18;
    d[1] = usbport::DescriptorDevice;
    PutU16(&d[2], 0x0200);
    d[4] = 0xFF;
    d[5] = 0xFF;
    d[6] = 0xFF;
    d[7] = 64;
    PutU16(&d[8], vendorId_);
    PutU16(&d[10], productId_);
    PutU16(&d[12], 0x0001);
    d[14] = MakerString;
    d[15] = ProductString;
    d[16] = 0;
    d[17] = 1;
    return d;
}

// The total length in bytes 2 and 3 is filled in at the end: 9 for the configuration, 2 x 9 for
// the two alternate settings and 6 x 7 for the endpoints make 69. The endpoint count given for the
// session setting must match the endpoints appended after it. The auxiliary endpoints stay at 64
// bytes at either speed.
std::vector<std::uint8_t> UsbUnit::ConfigDescriptor() const {
    const std::uint16_t bulk = highSpeed_ ? HighSpeedPacketSize : FullSpeedPacketSize;
    std::vector<std::uint8_t> d{9, usbport::DescriptorConfiguration, 0, 0, 1, 1, 0, 0x80, 50};
    // Byte by byte: GCC 12 misreads a ranged insert here as an overflow at -O3.
    auto append = [&](std::initializer_list<std::uint8_t> bytes) {
        for (const std::uint8_t b : bytes) d.push_back(b);
    };
    auto iface = [&](std::uint8_t alt, std::uint8_t endpoints) {
        append({9, usbport::DescriptorInterface, 0, alt, endpoints, 0xFF, 0xFF, 0xFF, 0});
    };
    // Attribute 2 marks a bulk endpoint; the packet size goes out low byte first.
    auto endpoint = [&](std::uint8_t address, std::uint16_t size) {
        append({7, usbport::DescriptorEndpoint, address, 2, static_cast<std::uint8_t>(size),
                static_cast<std::uint8_t>(size >> 8), 0});
    };
    iface(IdleSetting, 0);
    iface(SessionSetting, 6);
    endpoint(EndpointAuxOut, 64);
    endpoint(EndpointAuxIn, 64);
    endpoint(EndpointCommandOut, bulk);
    endpoint(EndpointDataOut, bulk);
    endpoint(EndpointSpareOut, bulk);
    endpoint(EndpointDataIn, bulk);
    PutU16(&d[2], static_cast<std::uint16_t>(d.size()));
    return d;
}

// The idle setting has no endpoints, so a bulk transfer there ends at once with NotFound instead
// of waiting out its time-out.
bool UsbUnit::HasEndpoint(std::uint8_t endpoint) const {
    if (altSetting_ != SessionSetting) {
        return false;
    }
    return endpoint == EndpointCommandOut || endpoint == EndpointDataOut || endpoint == EndpointSpareOut ||
           endpoint == EndpointDataIn || endpoint == EndpointAuxOut || endpoint == EndpointAuxIn;
}

// Anything not recognised falls through to a stall, the USB way of refusing a control request. The
// transferred count is zero unless a branch succeeds.
Result UsbUnit::Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                        std::span<std::uint8_t> data, std::size_t& transferred) {
    transferred = 0;
    if (!plugged_) {
        return Result::NoDevice;
    }
    const bool toHost = (requestType & DirectionToHost) != 0;
    const int type = (requestType >> 5) & 3;
    if (type == StandardRequest && toHost && request == usbport::RequestGetDescriptor) {
        std::vector<std::uint8_t> d;
        // The high byte of value selects the descriptor type and the low byte its index: 0x0302
        // asks for string 2, the product text.
        switch (value >> 8) {
            case usbport::DescriptorDevice:
                d = DeviceDescriptor();
                break;
            case usbport::DescriptorConfiguration:
                if ((value & 0xFF) != 0) {
                    return Result::Stall;
                }
                d = ConfigDescriptor();
                break;
            case usbport::DescriptorString:
                switch (value & 0xFF) {
                    case LanguageString:
                        // String 0 lists the supported languages; the bytes 0x09, 0x04 are 0x0409,
                        // US English, low byte first.
                        d = {4, usbport::DescriptorString, 0x09, 0x04};
                        break;
                    case MakerString:
                        d = StringDescriptor("Orbelin");
                        break;
                    case ProductString:
                        d = StringDescriptor("Gang programmer");
                        break;
                    default:
                        return Result::Stall;
                }
                break;
            default:
                return Result::Stall;
        }
        // A short buffer gets the beginning of the descriptor and no error. Hosts rely on this
        // when they first read the 9-byte configuration header to learn the total length.
        transferred = std::min(d.size(), data.size());
        std::copy_n(d.begin(), transferred, data.begin());
        return Result::Ok;
    }
    if (type == StandardRequest && toHost && request == usbport::RequestGetInterface && index == 0 && !data.empty()) {
        data[0] = static_cast<std::uint8_t>(altSetting_);
        transferred = 1;
        return Result::Ok;
    }
    if (type == VendorRequest && !toHost && request == FirmwareLoadRequest) {
        if (value == CpuControlRegister) {
            if (data.size() != 1) {
                return Result::Stall;
            }
            // A hold wipes the loaded image, so records must come after it. It also drops the
            // session, unread replies and any announced block, but leaves the alternate setting as
            // it is.
            if (data[0] & CpuHold) {
                cpuHeld_ = true;
                firmwareRunning_ = false;
                ForgetFirmware();
                recordsSinceHold_ = 0;
                sessionOpen_ = false;
                replies_.clear();
                pending_ = Pending::None;
                dataOutHeld_ = false;
            } else {
                // The firmware starts only when records were loaded while the
                // CPU was held; a CPU released without them keeps what it ran.
                // Firmware whose check does not match never comes up.
                if (cpuHeld_ && firmwareBytes_ > 0) {
                    firmwareRunning_ = FirmwareChecks();
                    // Each start falls back to the small packet size, so the host has to set the
                    // larger one again after reloading the firmware.
                    packetSize_ = FullSpeedPacketSize;
                }
                cpuHeld_ = false;
            }
            transferred = 1;
            return Result::Ok;
        }
        // A record needs a held CPU and must fit: at 0x3FF0, 16 bytes end exactly at 0x4000 and
        // are taken, 17 are refused.
        if (!cpuHeld_ || value + data.size() > BridgeRamSize) {
            return Result::Stall;
        }
        // Counted before the fault is tested, so numbering starts at 1 and a refused record uses
        // up its number. With the fault set to 3, the third record stalls and a retry of it, now
        // number 4, loads.
        ++recordsSinceHold_;
        if (faults.stallFirmwareRecord != 0 && recordsSinceHold_ == faults.stallFirmwareRecord) {
            return Result::Stall;
        }
        // Counts bytes received, so a cell loaded twice counts twice. The flags below say which
        // cells hold firmware.
        firmwareBytes_ += data.size();
        std::copy(data.begin(), data.end(), firmwareImage_.begin() + value);
        std::fill_n(firmwareLoaded_.begin() + value, data.size(), std::uint8_t{1});
        transferred = data.size();
        return Result::Ok;
    }
    return Result::Stall;
}

bool UsbUnit::FirmwareChecks() const {
    // The check covers the bytes loaded in rising address order; the four at
    // the highest addresses hold it.
    // Every byte is copied and only a loaded one kept: no branch per byte
    // (the check runs at every start of the bridge's processor).
    std::vector<std::uint8_t> loaded(firmwareImage_.size());
    std::size_t kept = 0;
    for (std::size_t address = 0; address < firmwareImage_.size(); ++address) {
        // The write position advances by the flag itself, which therefore must be exactly 0 or 1.
        // With bytes A, B, C and flags 1, 0, 1, B lands in slot 1 and is overwritten by C, leaving
        // A, C. The position never passes the address, so the write stays inside the vector.
        loaded[kept] = firmwareImage_[address];
        kept += firmwareLoaded_[address];
    }
    loaded.resize(kept);
    return ImageSealed(loaded);
}

void UsbUnit::ForgetFirmware() {
    firmwareBytes_ = 0;
    firmwareImage_.assign(BridgeRamSize, 0);
    firmwareLoaded_.assign(BridgeRamSize, 0);
}

Result UsbUnit::SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alt) {
    if (!plugged_) {
        return Result::NoDevice;
    }
    if (interfaceNumber != 0 || alt > SessionSetting) {
        return Result::Stall;
    }
    altSetting_ = alt;
    // Choosing either setting frees a held data-out endpoint. An announced block and queued
    // replies are not touched.
    dataOutHeld_ = false;
    // Leaving the session setting ends whatever session the firmware had.
    if (alt == IdleSetting) {
        sessionOpen_ = false;
    }
    return Result::Ok;
}

// Accepts whatever endpoint is named, since data-out alone has a halt state to clear.
Result UsbUnit::ClearHalt(std::uint8_t endpoint) {
    if (!plugged_) {
        return Result::NoDevice;
    }
    if (endpoint == EndpointDataOut) {
        dataOutHeld_ = false;
    }
    return Result::Ok;
}

// The order of the tests decides what the host sees: a missing unit first, then a missing
// endpoint, then silence from a bridge that is not running. Time-outs are spent on the current
// clock before returning.
Result UsbUnit::Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, std::size_t& transferred,
                     std::uint32_t timeoutMs) {
    transferred = 0;
    if (!plugged_) {
        return Result::NoDevice;
    }
    if (!HasEndpoint(endpoint)) {
        return Result::NotFound;
    }
    // Without running firmware the bridge answers nothing: the host waits out
    // its time-out.
    if (!firmwareRunning_ || cpuHeld_) {
        platform::CurrentClock().SleepMs(timeoutMs);
        return Result::Timeout;
    }
    if (endpoint & EndpointIn) {
        if (endpoint != EndpointDataIn || replies_.empty()) {
            platform::CurrentClock().SleepMs(timeoutMs);
            return Result::Timeout;
        }
        std::vector<std::uint8_t>& front = replies_.front();
        // One call reads from one reply at most, and what does not fit stays at the front: a
        // 64-byte reply read into 16 bytes leaves 48 for the next call. An emptied reply is
        // removed at once, so the next read never meets a reply of no bytes.
        transferred = std::min(front.size(), data.size());
        std::copy_n(front.begin(), transferred, data.begin());
        front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(transferred));
        if (front.empty()) {
            replies_.pop_front();
        }
        return Result::Ok;
    }
    // Outgoing data counts as fully sent unless a later step says otherwise. This includes the
    // spare and auxiliary endpoints, whose data is accepted and dropped.
    transferred = data.size();
    if (endpoint == EndpointCommandOut) {
        CommandPacket(data);
    } else if (endpoint == EndpointDataOut) {
        if (dataOutHeld_) {
            transferred = 0;
            platform::CurrentClock().SleepMs(timeoutMs);
            return Result::Timeout;
        }
        if (pending_ == Pending::None) {
            return Result::Ok;  // nothing announced: the firmware drops it
        }
        // A block may arrive in several transfers. With 100 bytes announced and 64 per transfer,
        // the first leaves it unfinished and the second brings 128, of which FinishBulkOut uses
        // 100.
        bulkIn_.insert(bulkIn_.end(), data.begin(), data.end());
        if (bulkIn_.size() >= pendingLength_ && !FinishBulkOut()) {
            dataOutHeld_ = true;
        }
    }
    // A programmer pulled out mid-exchange takes the bridge with it: the host
    // sees the unit gone, as libusb reports it, not a silent one.
    if (core_ != nullptr && core_->Unplugged()) Unplug();
    // Also catches the unplugging that the packet-count fault triggers inside CommandPacket.
    if (!plugged_) return Result::NoDevice;
    if (dataOutHeld_) {
        // The programmer did not take the block: its last packet stays in
        // the endpoint and the transfer waits out the host's limit, as a
        // real bridge leaves a block its programmer does not take.
        const std::size_t tail = data.size() % packetSize_;
        transferred = data.size() - (tail != 0 ? tail : std::min<std::size_t>(data.size(), packetSize_));
        platform::CurrentClock().SleepMs(timeoutMs);
        return Result::Timeout;
    }
    return Result::Ok;
}

// Replies are zero-padded to the packet size in force when they are queued, so the answer to a
// packet size change already has the new size. The two fault flags belong to the latest command
// packet and last until the next one, so they also govern a verify reply queued after its data
// arrived.
void UsbUnit::QueueReply(std::vector<std::uint8_t> reply) {
    if (suppressReply_) {
        return;
    }
    reply.resize(shortReply_ ? 10 : packetSize_, 0);
    replies_.push_back(std::move(reply));
}

// Each non-empty packet is recorded before it is acted on, so the record shows packets that were
// refused or never answered too. Link packets go on to the programmer; the others are answered
// here.
void UsbUnit::CommandPacket(std::span<const std::uint8_t> packet) {
    if (packet.empty()) {
        return;
    }
    TrimRecord(packets_, RecordedPacketLimit);
    packets_.emplace_back(packet.begin(), packet.end());
    const std::uint8_t type = packet[0];
    suppressReply_ = false;
    shortReply_ = false;
    if (IsLinkPacketType(type)) {
        ++linkPackets_;
        // The packet that triggers the unplugging is recorded and counted but does not reach the
        // programmer.
        if (faults.unplugAtPacket != 0 && linkPackets_ == faults.unplugAtPacket) {
            Unplug();
            return;
        }
        suppressReply_ = faults.noReplyToPacket != 0 && linkPackets_ == faults.noReplyToPacket;
        shortReply_ = faults.shortReplyToPacket != 0 && linkPackets_ == faults.shortReplyToPacket;
        LinkPacket(packet);
        return;
    }
    // A short packet reads as if padded with zeros, which keeps the decoding below inside the
    // span.
    auto at = [&](std::size_t i) -> std::uint8_t { return i < packet.size() ? packet[i] : 0; };
    const bool guarded = at(1) == GuardByte1 && at(2) == GuardByte2;
    std::vector<std::uint8_t> reply(16, 0);
    auto status = [&](bool ok) { PutU16(&reply[ReplyStatusAt], ok ? 1 : 0); };
    switch (type) {
        case TransportPacketSize:
            if (!guarded) {
                status(false);
            } else if (at(3) == PacketSizeSet) {
                // Low byte first: 0x40, 0x00 is 64. The larger size is accepted from a high-speed
                // unit alone, and a refused size leaves the current one in force.
                const std::uint16_t size = static_cast<std::uint16_t>(at(4) | (at(5) << 8));
                const bool ok = size == FullSpeedPacketSize || (size == HighSpeedPacketSize && highSpeed_);
                if (ok) {
                    packetSize_ = size;
                }
                status(ok);
            } else if (at(3) == PacketSizeSpeed) {
                status(!faults.speedQueryFails);
                reply[ReplyDataAt] = highSpeed_ ? SpeedHighBit : 0x00;
            } else if (at(3) == PacketSizeQuery) {
                status(true);
                PutU16(&reply[ReplyDataAt], packetSize_);
            } else {
                status(false);
            }
            QueueReply(std::move(reply));
            return;
        case TransportSessionTag:
            // Bytes 1 and 2 carry the tag, so there is no guard to test. No reply is queued, and a
            // host that waited for one would run into its time-out.
            sessionTag_ = static_cast<std::uint16_t>(at(1) | (at(2) << 8));
            return;
        case TransportQuery:
            if (guarded && at(3) == QuerySetReadParameter) {
                if (!faults.readParameterFails) {
                    // Kept for later combined write-and-read link packets, which send this byte
                    // before they read.
                    readParameter_ = at(4);
                }
                status(!faults.readParameterFails);
            } else if (guarded && at(3) == QueryUnitIdentity) {
                status(!faults.identityFails);
                if (!faults.identityFails) {
                    std::copy(identity_, identity_ + 7, reply.begin() + ReplyDataAt);
                }
            } else if (guarded && at(3) == QueryStatusBlock) {
                // The status block is longer than the common reply, so the vector grows before its
                // flag is written.
                reply.resize(StatusBlockReplyLength, 0);
                status(true);
                reply[StatusBlockCheckedWriteAt] = faults.checkedWriteFailed ? 1 : 0;
            } else {
                status(false);
            }
            QueueReply(std::move(reply));
            return;
        case TransportLines:
            if (guarded && at(3) == LinesSet) {
                TrimRecord(controlLines_, RecordedControlLineLimit);
                controlLines_.push_back(at(4));
                // The reset line pulled low restarts the unit's firmware.
                if (core_ != nullptr && (at(4) & LineProgrammerRun) == 0) {
                    core_->ResetUnit();
                }
                status(true);
            } else if (guarded && (at(3) == LinesSessionStart || at(3) == LinesSessionEnd)) {
                // Marks the session without gating anything: packets are served whether or not it
                // is open.
                sessionOpen_ = at(3) == LinesSessionStart;
                status(true);
            } else {
                status(false);
            }
            QueueReply(std::move(reply));
            return;
        default:
            // An unknown command gets a reply with status 0, so the host can tell a refusal from a
            // dead bridge.
            status(false);
            QueueReply(std::move(reply));
            return;
    }
}

// Exchanges of single bytes are answered at the end with a reply that starts out as success. Block
// packets leave early: a write or verify waits for its data on the data-out endpoint, and a read
// queues the data itself. When the programmer does not answer, nothing is queued and the host's
// read times out.
void UsbUnit::LinkPacket(std::span<const std::uint8_t> packet) {
    auto at = [&](std::size_t i) -> std::uint8_t { return i < packet.size() ? packet[i] : 0; };
    std::vector<std::uint8_t> reply(16, 0);
    PutU16(&reply[ReplyStatusAt], 1);
    if (core_ == nullptr) {
        return;  // a bridge without a programmer behind it answers nothing
    }
    // An exchange the programmer does not answer leaves the host without a reply.
    bool answered = true;
    std::uint8_t value = 0;
    switch (at(0)) {
        case PacketCommand:
            answered = core_->Command(at(1));
            break;
        case PacketData:
            answered = core_->Data(at(1));
            break;
        case PacketRead:
            answered = core_->ReadByte(value);
            reply[ReplyDataAt] = value;
            break;
        case PacketSync:
            answered = core_->Sync();
            break;
        case PacketDataRead:
        case PacketCommandRead:
            // The byte set by the read parameter goes out as data or as a
            // command; the reply carries the byte read in place of the status.
            answered = (at(0) == PacketDataRead ? core_->Data(readParameter_) : core_->Command(readParameter_)) &&
                       core_->ReadByte(value);
            reply[ReplyParameterByteAt] = value;
            reply[ReplyParameterByteAt + 1] = 0;
            break;
        case PacketBatch: {
            bool read = false;
            // Entries are pairs of kind and value from byte 1 on, and a read takes up a pair as
            // well, so three entries fill bytes 1 to 6. The batch stops at the end mark, at a pair
            // without its second byte or at the first entry the programmer does not answer.
            for (std::size_t i = 1; answered && i + 1 < packet.size() && packet[i] != BatchEnd; i += 2) {
                const std::uint8_t kind = packet[i];
                const std::uint8_t v = packet[i + 1];
                if (kind == QueueCommand) {
                    answered = core_->Command(v);
                } else if (kind == QueueData) {
                    answered = core_->Data(v);
                } else if (kind == QueueRead) {
                    // Each read overwrites the one before, so the reply carries the last byte read
                    // in the batch.
                    answered = core_->ReadByte(value);
                    read = true;
                } else {
                    // Entries before the unknown one have already been carried out; the host still
                    // gets a reply, with status 0.
                    PutU16(&reply[ReplyStatusAt], 0);  // not an entry the firmware knows
                    break;
                }
            }
            if (read) {
                reply[ReplyDataAt] = value;
            }
            break;
        }
        case PacketBlockWrite:
        case PacketBlockRead: {
            // Whole packets plus a remainder, in units of the current packet size: with 64-byte
            // packets, counts of 2 and 10 mean 138 bytes. Host and unit must therefore agree on
            // the packet size first.
            const std::size_t length = static_cast<std::size_t>(GetU16(&packet[1])) * packetSize_ + GetU16(&packet[3]);
            if (at(0) == PacketBlockWrite) {
                pending_ = Pending::Write;
                pendingLength_ = length;
                // Drops what an unfinished earlier block left, so its bytes cannot end up at the
                // start of this one.
                bulkIn_.clear();
                // No data follows an empty block, so it has to be completed here.
                if (length == 0) {
                    FinishBulkOut();
                }
                return;
            }
            std::vector<std::uint8_t> data(length, 0);
            // The data forms one reply of exactly the requested length, without status or padding.
            // A failed read queues nothing.
            if (core_->BlockRead(data) && !suppressReply_ && !data.empty()) {
                replies_.push_back(std::move(data));
            }
            return;
        }
        case PacketBlockVerify:
            pending_ = Pending::Verify;
            verifyCount_ = GetU16(&packet[1]);
            verifyExpected_ = at(3);
            verifyGroup_ = static_cast<std::uint16_t>(at(4) | (at(5) << 8));
            // Widened before multiplying, because two large 16-bit factors would overflow int.
            // Three groups of 8 bytes announce 24.
            pendingLength_ = static_cast<std::size_t>(verifyCount_) * verifyGroup_;
            bulkIn_.clear();
            if (pendingLength_ == 0) {
                FinishBulkOut();
            }
            return;
        default:
            PutU16(&reply[ReplyStatusAt], 0);
            break;
    }
    if (answered) {
        QueueReply(std::move(reply));
    }
}

// The announcement is used up before the programmer sees the block, so data arriving later needs a
// new one even when this block is refused. A false result makes Bulk hold the data-out endpoint.
bool UsbUnit::FinishBulkOut() {
    const Pending what = pending_;
    pending_ = Pending::None;
    std::vector<std::uint8_t> data(
        bulkIn_.begin(), bulkIn_.begin() + static_cast<std::ptrdiff_t>(std::min(bulkIn_.size(), pendingLength_)));
    bulkIn_.clear();
    // Trimming starts above twice the limit, here 256 KiB. With 60 KiB blocks the fifth would make
    // 300 KiB: the walk back from the newest keeps one older block, as 120 KiB fits in 128 KiB and
    // 180 does not. A block above the limit by itself pushes out all older ones.
    if (bulkDataBytes_ + data.size() > 2 * RecordedBulkBytesLimit) {
        // Keeps the newest blocks that fit the limit together with this one.
        std::size_t kept = data.size();
        auto first = bulkData_.end();
        while (first != bulkData_.begin() && kept + std::prev(first)->size() <= RecordedBulkBytesLimit) {
            --first;
            kept += first->size();
        }
        bulkData_.erase(bulkData_.begin(), first);
        // Leaves out the new block, which the next statement adds.
        bulkDataBytes_ = kept - data.size();
    }
    bulkDataBytes_ += data.size();
    bulkData_.push_back(data);
    if (core_ == nullptr) {
        return true;  // a bridge without a programmer behind it drops the block
    }
    if (what == Pending::Write) {
        return core_->BlockWrite(data);
    }
    VerifyOutcome outcome;
    // False means the programmer gave no answer, so no reply is queued. A mismatch is an answer:
    // it returns true and goes to the host as status 0.
    if (!core_->BlockVerify(data, verifyGroup_, verifyCount_, verifyExpected_, outcome)) {
        return false;
    }
    std::vector<std::uint8_t> reply(16, 0);
    PutU16(&reply[ReplyStatusAt], outcome.Mismatch ? 0 : 1);
    if (outcome.Mismatch) {
        // The count includes the failing group: with 7 groups after it, the reply says 8. A fault
        // value of zero or more replaces it.
        PutU16(&reply[ReplyGroupsLeftAt], faults.verifyFailingCount >= 0
                                              ? static_cast<std::uint16_t>(faults.verifyFailingCount)
                                              : static_cast<std::uint16_t>(outcome.GroupsAfterFailing + 1));
        reply[ReplyGroupStatusAt] = outcome.Status;
    }
    QueueReply(std::move(reply));
    return true;
}

// --- the bus ---------------------------------------------------------------------

namespace {

// One opening of a unit. It shares ownership, so the unit outlives its port entry while a handle
// exists, and it remembers the generation it was opened in. After an unplugging or a new power-up
// its calls report the device as gone.
class SimUnitHandle final : public usbport::Unit {
public:
    explicit SimUnitHandle(std::shared_ptr<UsbUnit> unit) : unit_(std::move(unit)), generation_(unit_->Generation()) {
        unit_->Opened();
    }
    ~SimUnitHandle() override {
        // A power-up since the opening has already reset the count, and closing here would push it
        // below the openings made since.
        if (unit_->Generation() == generation_) {
            unit_->Closed();
        }
    }
    SimUnitHandle(const SimUnitHandle&) = delete;
    SimUnitHandle& operator=(const SimUnitHandle&) = delete;

    Result Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                   std::span<std::uint8_t> data, std::size_t& transferred, std::uint32_t) override {
        transferred = 0;
        if (Stale()) {
            return Result::NoDevice;
        }
        return unit_->Control(requestType, request, value, index, data, transferred);
    }
    Result Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, std::size_t& transferred,
                std::uint32_t timeoutMs) override {
        transferred = 0;
        if (Stale()) {
            return Result::NoDevice;
        }
        return unit_->Bulk(endpoint, data, transferred, timeoutMs);
    }
    Result SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alt) override {
        if (Stale()) {
            return Result::NoDevice;
        }
        return unit_->SetAltSetting(interfaceNumber, alt);
    }
    // -1 stands for no setting, either because the handle is stale or because the interface is not
    // 0.
    int GetAltSetting(std::uint8_t interfaceNumber) override {
        if (Stale() || interfaceNumber != 0) {
            return -1;
        }
        return unit_->AltSetting();
    }
    Result ClearHalt(std::uint8_t endpoint) override { return Stale() ? Result::NoDevice : unit_->ClearHalt(endpoint); }
    // Transfers finish inside Bulk, so none is left waiting between calls.
    void Abort(std::uint8_t) override {}

private:
    bool Stale() const { return !unit_->Plugged() || unit_->Generation() != generation_; }

    std::shared_ptr<UsbUnit> unit_;
    unsigned generation_;
};

}  // namespace

// Locations compare as text, so "1-10" comes before "1-2". Units at equal locations keep the order
// in which they were plugged in.
void UsbBus::Plug(std::shared_ptr<UsbUnit> unit, std::string location) {
    ports_.push_back({std::move(location), std::move(unit)});
    std::stable_sort(ports_.begin(), ports_.end(),
                     [](const Port& a, const Port& b) { return a.location < b.location; });
}

// The old port goes first so that the unit is not listed twice. Power-up comes before plugging
// because the bus prunes units whose plugged flag is off.
void UsbBus::Replug(const std::shared_ptr<UsbUnit>& unit, std::string location) {
    Remove(unit);
    unit->PowerUp();
    Plug(unit, std::move(location));
}

// Takes away the port entry alone. The unit's own state does not change, so handles already open
// keep working.
void UsbBus::Remove(const std::shared_ptr<UsbUnit>& unit) {
    std::erase_if(ports_, [&](const Port& p) { return p.unit == unit; });
}

void UsbBus::Prune() {
    std::erase_if(ports_, [](const Port& p) { return !p.unit->Plugged(); });
}

std::vector<usbport::UnitInfo> UsbBus::ListUnits() {
    Prune();
    std::vector<usbport::UnitInfo> list;
    for (const Port& p : ports_) {
        list.push_back({p.unit->VendorId(), p.unit->ProductId(), p.location});
    }
    return list;
}

// The index counts ports in the order ListUnits gives. Both prune first, so a unit unplugged
// between the two calls shifts those behind it down by one. A handle the caller passes in is
// closed even when the opening then fails.
Result UsbBus::Open(std::size_t index, std::unique_ptr<usbport::Unit>& unit) {
    unit.reset();
    Prune();
    if (index >= ports_.size()) {
        return Result::NotFound;
    }
    if (ports_[index].unit->faults.heldByOtherProgram) {
        return Result::Busy;
    }
    unit = std::make_unique<SimUnitHandle>(ports_[index].unit);
    return Result::Ok;
}

}  // namespace sim

namespace sim {

UsbBench::UsbBench() = default;
UsbBench::~UsbBench() = default;

// The core is made first because the unit keeps a plain pointer to it; moving the station moves
// the owning pointer, not the core, so that pointer stays good. The deque keeps references to
// earlier stations valid as more are added.
UsbBench::Station& UsbBench::AddUnit(std::span<const std::uint8_t, 7> identity, bool highSpeed, std::string location) {
    Station station;
    station.core = std::make_unique<ProgrammerCore>();
    station.unit = std::make_shared<UsbUnit>(identity, highSpeed, station.core.get());
    bus_.Plug(station.unit, std::move(location));
    stations_.push_back(std::move(station));
    return stations_.back();
}

}  // namespace sim

namespace sim {

// A null setting counts as empty and so selects libusb. The test is for the prefix alone;
// SimulationForSetting judges the rest of the text.
UsbBusChoice::UsbBusChoice(const char* setting) {
    const std::string text = setting != nullptr ? setting : "";
    if (text.rfind("sim", 0) != 0) {
        real_ = std::make_unique<platform::LibusbBus>();
        return;
    }
    // Created before the setting is parsed, so that after a failure Bus() still has a bus to
    // return, one with no units.
    bench_ = std::make_unique<UsbBench>();
    SimulationSetup setup;
    if (!SimulationForSetting(text, setup, error_)) return;
    UsbBench::Station& station = bench_->AddUnit(DefaultUnitIdentity, true, "1-1");
    ApplySimulation(setup, *station.core);
    sockets_.Add(*station.core, setup);
    // The first unit sits at "1-1", further ones at "1-2", "1-3" and so on. They take their
    // identity from the setup but run in the default simulation, not in the first unit's.
    int port = 2;
    for (const std::array<std::uint8_t, 7>& identity : setup.furtherUnits) {
        UsbBench::Station& further = bench_->AddUnit(identity, true, "1-" + std::to_string(port++));
        ApplySimulation(DefaultSimulation(), *further.core);
        sockets_.Add(*further.core, DefaultSimulation());
    }
}

UsbBusChoice::~UsbBusChoice() = default;

// The constructor fills exactly one of the two pointers, so the fallback is never null.
usbport::Bus& UsbBusChoice::Bus() {
    return bench_ ? static_cast<usbport::Bus&>(bench_->Bus()) : *real_;
}

}  // namespace sim
