#include "link/CDrvUSB.h"

#include <algorithm>
#include <cstring>

#include "foundation/SystemSettings.h"
#include "link/CUsbZ9Q.h"
#include "link/LinkStep.h"
#include "platform/Clock.h"
#include "platform/UsbBytes.h"

std::uint8_t InterpreterRunState = InterpreterIdle;
TCommandQueue CommandQueue;
std::uint8_t QueueReadValue = 0;

namespace {

using usbport::GetU16;
using usbport::PutU16;

using linkstep::Fail;
using linkstep::Result;
using linkstep::Succeed;

bool Batching() {
    return InterpreterRunState == InterpreterRunning;
}

// Sends the packet the caller built in UsbCommandPacket.
bool SendPacket() {
    return CurrentTransport != nullptr && CurrentTransport->SendCommandPacket();
}

bool ReadReply() {
    return CurrentTransport != nullptr && CurrentTransport->ReadReplyPacket();
}

// A packet whose reply carries the status word at offset 0.
bool Exchange(std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), UsbCommandPacket);
    return SendPacket() && ReadReply() && GetU16(UsbReplyPacket + ReplyStatusAt) != 0;
}

bool QueueFull() {
    return CommandQueue.Length >= UsbPacketSize - 4;
}

void Append(std::uint8_t kind, std::uint8_t value) {
    CommandQueue.Bytes[CommandQueue.Length] = kind;
    CommandQueue.Bytes[CommandQueue.Length + 1] = value;
    CommandQueue.Length = static_cast<std::uint16_t>(CommandQueue.Length + 2);
    CommandQueue.Empty = false;
}

// The block packets carry the length as whole packets and a remainder.
void BlockHeader(std::uint8_t type, std::uint16_t length) {
    UsbCommandPacket[0] = type;
    PutU16(UsbCommandPacket + 1, static_cast<std::uint16_t>(length / UsbPacketSize));
    PutU16(UsbCommandPacket + 3, static_cast<std::uint16_t>(length % UsbPacketSize));
}

// A single-byte read: the byte set by the read parameter goes out as a
// command (PacketCommandRead) or data byte (PacketDataRead), and the reply
// carries the answer.
int ParameterRead(std::uint8_t type, std::uint8_t value, std::uint8_t* out) {
    ReadParameter = value;
    // Without the parameter the unit would answer for another byte.
    if (!SetReadParameter()) {
        return Fail();
    }
    UsbCommandPacket[0] = type;
    PutU16(UsbCommandPacket + 1, ParameterReadCount);
    if (!SendPacket() || !ReadReply()) {
        return Fail();
    }
    if (out != nullptr) {
        *out = UsbReplyPacket[ReplyParameterByteAt];
    }
    return Succeed();
}

// A command or data byte: queued while a routine runs, otherwise its own
// packet after whatever the queue still holds.
int QueueOrSend(CDrvUSB& link, std::uint8_t kind, std::uint8_t packet, int value) {
    if (Batching()) {
        if (QueueFull() && !link.FlushQueue()) {
            return 0;
        }
        Append(kind, static_cast<std::uint8_t>(value));
        return Succeed();
    }
    if (!link.FlushQueue()) {
        return 0;
    }
    return Result(Exchange({packet, static_cast<std::uint8_t>(value)}));
}

// A block packet and its bulk transfer, after whatever the queue still holds.
// A block whose bulk transfer fails fails the step: its bytes never reached
// the programmer, or what came back is not device data.
template <class Bulk>
int BlockStep(CDrvUSB& link, std::uint8_t packet, bool haveBuffer, std::int16_t length, Bulk bulk) {
    if (!link.FlushQueue()) {
        return 0;
    }
    if (length < 0 || (length > 0 && !haveBuffer)) {
        return Fail();
    }
    if (length == 0) {
        return Succeed();
    }
    BlockHeader(packet, static_cast<std::uint16_t>(length));
    if (packet == PacketBlockRead) {
        UsbCommandPacket[5] = 0;
    }
    return Result(SendPacket() && bulk(static_cast<std::uint32_t>(length)));
}

}  // namespace

int CDrvUSB::FlushQueue() {
    if (CommandQueue.Empty) {
        return 1;
    }
    const std::uint16_t length =
        std::min<std::uint16_t>(CommandQueue.Length, static_cast<std::uint16_t>(UsbPacketSize - 2));
    const bool endsWithRead = length >= 2 && CommandQueue.Bytes[length - 2] == QueueRead;
    UsbCommandPacket[0] = PacketBatch;
    std::memcpy(UsbCommandPacket + 1, CommandQueue.Bytes, length);
    UsbCommandPacket[1 + length] = BatchEnd;
    const bool ok = SendPacket() && ReadReply() && GetU16(UsbReplyPacket + ReplyStatusAt) != 0;
    // The queue is emptied whatever came back, so failed commands are not resent.
    CommandQueue.Length = 0;
    CommandQueue.Empty = true;
    if (!ok) {
        return Fail();
    }
    if (endsWithRead) {
        QueueReadValue = UsbReplyPacket[ReplyDataAt];
    }
    return Succeed();
}

int CDrvUSB::SendCommand(int cmd) {
    return QueueOrSend(*this, QueueCommand, PacketCommand, cmd);
}

int CDrvUSB::SendData(int b) {
    return QueueOrSend(*this, QueueData, PacketData, b);
}

int CDrvUSB::ReadByte(std::uint8_t* out) {
    if (Batching()) {
        if (QueueFull() && !FlushQueue()) {
            return 0;
        }
        Append(QueueRead, 0);
        if (FlushQueue() && out != nullptr) {
            *out = QueueReadValue;
        }
        return SystemSettings.LinkErrorFlag == 1 ? 0 : 1;
    }
    if (!FlushQueue()) {
        return 0;
    }
    if (!Exchange({PacketRead})) {
        return Fail();
    }
    if (out != nullptr) {
        *out = UsbReplyPacket[ReplyDataAt];
    }
    return Succeed();
}

int CDrvUSB::Sync() {
    if (!FlushQueue()) {
        return 0;
    }
    return Result(Exchange({PacketSync}));
}

int CDrvUSB::CommandRead(int cmd, std::uint8_t* out) {
    if (!FlushQueue()) {
        return 0;
    }
    return ParameterRead(PacketCommandRead, static_cast<std::uint8_t>(cmd), out);
}

int CDrvUSB::DataRead(int b, std::uint8_t* out) {
    if (!FlushQueue()) {
        return 0;
    }
    return ParameterRead(PacketDataRead, static_cast<std::uint8_t>(b), out);
}

int CDrvUSB::SendCommand1(int cmd, int d1) {
    const bool ok = SendCommand(cmd) && SendData(d1);
    return Result(ok);
}

int CDrvUSB::SendCommand2(int cmd, int d1, int d2) {
    const bool ok = SendCommand(cmd) && SendData(d1) && SendData(d2);
    return Result(ok);
}

int CDrvUSB::SendCommand3(int cmd, int d1, int d2, int d3) {
    const bool ok = SendCommand(cmd) && SendData(d1) && SendData(d2) && SendData(d3);
    return Result(ok);
}

int CDrvUSB::CommandRead1(int cmd, int d1, std::uint8_t* out) {
    const bool ok = SendCommand(cmd) && DataRead(d1, out);
    return Result(ok);
}

int CDrvUSB::CommandRead2(int cmd, int d1, int d2, std::uint8_t* out) {
    const bool ok = SendCommand(cmd) && SendData(d1) && DataRead(d2, out);
    return Result(ok);
}

int CDrvUSB::CommandRead3(int cmd, int d1, int d2, int d3, std::uint8_t* out) {
    const bool ok = SendCommand(cmd) && SendData(d1) && SendData(d2) && DataRead(d3, out);
    return Result(ok);
}

int CDrvUSB::BlockWrite(const std::uint8_t* buffer, std::int16_t length) {
    return BlockStep(*this, PacketBlockWrite, buffer != nullptr, length,
                     [&](std::uint32_t n) { return CurrentTransport->WriteBulkData(buffer, n); });
}

int CDrvUSB::BlockRead(std::uint8_t* buffer, std::int16_t length) {
    return BlockStep(*this, PacketBlockRead, buffer != nullptr, length,
                     [&](std::uint32_t n) { return CurrentTransport->ReadBulkData(buffer, n); });
}

int CDrvUSB::BlockVerify(const std::uint8_t* buffer, std::uint16_t groupLength, std::uint16_t* count,
                         std::int32_t* mismatch, std::uint8_t* readback, int expected) {
    if (!FlushQueue()) {
        return 0;
    }
    if (count == nullptr || mismatch == nullptr || readback == nullptr) {
        return Fail();
    }
    const std::uint16_t groups = *count;
    const std::uint32_t total = std::uint32_t{groups} * groupLength;
    if (total > 0 && buffer == nullptr) {
        return Fail();
    }
    UsbCommandPacket[0] = PacketBlockVerify;
    PutU16(UsbCommandPacket + 1, groups);
    UsbCommandPacket[3] = static_cast<std::uint8_t>(expected);
    PutU16(UsbCommandPacket + 4, groupLength);
    bool ok = SendPacket();
    if (ok && total > 0) {
        ok = CurrentTransport->WriteBulkData(buffer, total);
    }
    // A reply that could not be read says nothing about the data: that is a
    // link error, not a mismatch.
    if (!ok || !ReadReply()) {
        return Fail();
    }
    if (GetU16(UsbReplyPacket + ReplyStatusAt) != 0) {
        *mismatch = 0;
        return Succeed();
    }
    const std::uint16_t fromFailing = GetU16(UsbReplyPacket + ReplyGroupsLeftAt);
    // The failing group must be one of the groups sent.
    if (fromFailing == 0 || fromFailing > groups) {
        return Fail();
    }
    *mismatch = 1;
    *readback = UsbReplyPacket[ReplyGroupStatusAt];
    *count = static_cast<std::uint16_t>(fromFailing - 1);
    if (!ReadStatusBlock() || UsbStatusBlock.Bytes[3] == 1) {
        return Fail();
    }
    return Succeed();
}

void CDrvUSB::HardwareReset() {
    if (FlushQueue()) {
        BeginSession();
    }
    struct Step {
        std::uint8_t lines;
        std::uint32_t waitMs;
    };
    static constexpr Step Pulse[] = {{0x70, 10}, {0x50, 10}, {0x10, 300}, {0x50, 10}, {0x70, 10}, {0xF0, 1010}};
    for (const Step& step : Pulse) {
        ControlLineState = step.lines;
        SetControlLines();
        platform::CurrentClock().SleepMs(step.waitMs);
    }
    Sync();
}

void CDrvUSB::MarkSessionStart(int, int flag) {
    if (flag != 0) {
        BeginSession();
    }
}
