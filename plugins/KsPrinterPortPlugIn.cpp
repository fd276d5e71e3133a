// The printer-port plug-in: carries out one link message per call on the
// port registers, waiting for the programmer's ready state between bytes.
// Built six times: KSKP_NAME gives the instance's name, KSKP_EPP selects the
// EPP variant (the port's hardware address and data cycles) over the
// bidirectional one (the same handshake in software on the control register).
//
// One set of globals per loaded instance, as the application calls one
// plug-in at a time from one thread.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>

#include "platform/PcPorts.h"
#include "platform/PortKit.h"
#include "plugins/KsPlugInProtocol.h"

#ifndef KSKP_NAME
#error "KSKP_NAME must name the plug-in instance"
#endif
#ifndef KSKP_EPP
#error "KSKP_EPP must select the variant"
#endif

using namespace ksproto;
using namespace platform::pcport;

namespace {

constexpr bool Epp = KSKP_EPP != 0;
constexpr const char* cVerString = KSKP_NAME " Driver V1.63 for QUARRICK INSTRUMENTS CORP.";

// The port mode the variant sets up (EPP, or PS/2 for the software-strobed
// cycles), interrupts off, and the control register it starts from.
constexpr std::uint8_t EcrInit =
    EcrMode(Epp ? EcrModeEpp : EcrModePs2) | EcrErrorInterruptOff | EcrServiceInterrupt | EcrFifoEmpty;
constexpr std::uint8_t CtrlInit = ControlReverseIdle;

// Set in a combined read, and in the status (no error), while the
// programmer takes the bytes of a checked group.
constexpr std::uint8_t ByteTaken = StatusNoError;

const KsKitGate* gate = nullptr;
bool g_open = false;
KSPPORT_STRUCT g_pPPort;
std::uint32_t g_dwTimeOut = 0;
std::uint32_t g_dwClkTimeOut = 0;
std::uint8_t g_chInterCount = 0;
std::uint8_t g_cTemp = 0;
std::uint8_t g_cRetByte = 0;
constexpr std::uint32_t g_sleep = 1;  // microseconds per kit sleep

// Port registers of the open base.
std::uint32_t portData = 0, portStatus = 0, portControl = 0, portEppAddress = 0, portEppData = 0, portEcr = 0;

// The current call.
std::span<std::uint8_t> callBuffer;
std::uint8_t lastWaitStatus = 0;   // the status the last ready wait read
std::uint8_t firstWaitStatus = 0;  // the status the message's first wait read
bool firstWaitDone = false;
bool forwardNeeded = true;  // E: the next data write must turn the port forward first
bool badAccess = false;     // a buffer access fell outside the call's buffer

// The call block lives in the application's bytes; these views read and
// write it in place, so a continuation finds what the message left.
std::uint8_t* blockBytes = nullptr;
std::uint8_t B8(std::size_t at) {
    return blockBytes[at];
}
std::uint16_t B16(std::size_t at) {
    return platform::GetLe16(blockBytes + at);
}
std::uint32_t B32(std::size_t at) {
    return platform::GetLe32(blockBytes + at);
}
void SetB8(std::size_t at, std::uint8_t v) {
    blockBytes[at] = v;
}
void SetB16(std::size_t at, std::uint16_t v) {
    platform::PutLe16(blockBytes + at, v);
}
void SetB32(std::size_t at, std::uint32_t v) {
    platform::PutLe32(blockBytes + at, v);
}

KsPortTransfer Write(std::uint32_t port, std::uint8_t value) {
    return {KsTransferWriteByte, port, value};
}
KsPortTransfer Read(std::uint32_t port) {
    return {KsTransferReadByte, port, 0};
}

void Send(std::span<KsPortTransfer> records) {
    // A transfer the port does not answer reads 0xFF; nothing else is reported.
    gate->Transfer(records.data(), static_cast<std::uint32_t>(records.size()));
}
void WriteReg(std::uint32_t port, std::uint8_t value) {
    KsPortTransfer r = Write(port, value);
    Send({&r, 1});
}
std::uint8_t ReadReg(std::uint32_t port) {
    KsPortTransfer r = Read(port);
    Send({&r, 1});
    return static_cast<std::uint8_t>(r.Data);
}

void BuildTransfers() {
    const std::uint32_t b = g_pPPort.BasePort;
    portData = b + DataRegister;
    portStatus = b + StatusRegister;
    portControl = b + ControlRegister;
    portEppAddress = b + EppAddressRegister;
    portEppData = b + EppDataRegister;
    portEcr = b + EcrRegister;
}

// --- buffer access, bounded by the call's buffer ---------------------------------
std::uint8_t BufferByte(std::uint32_t at) {
    if (at >= callBuffer.size()) {
        badAccess = true;
        return 0;
    }
    return callBuffer[at];
}
void SetBufferByte(std::uint32_t at, std::uint8_t value) {
    if (at >= callBuffer.size()) {
        badAccess = true;
        return;
    }
    callBuffer[at] = value;
}

// --- port steps ------------------------------------------------------------------------
void SetForward() {
    if (Epp) WriteReg(portControl, ControlForwardIdle);
    forwardNeeded = false;
}

// B: the handshake the EPP port does in hardware, run on the control
// register: forward idle, the byte on the data lines, the strobe that marks it
// as an address or a data byte, forward idle again; one batch.
void StrobedWrite(std::uint8_t strobe, std::uint8_t value) {
    KsPortTransfer r[] = {Write(portControl, ControlForwardIdle), Write(portData, value), Write(portControl, strobe),
                          Write(portControl, ControlForwardIdle)};
    Send(r);
    forwardNeeded = false;
}

// E: the forward direction and the byte to one EPP register, in one batch.
void ForwardWrite(std::uint32_t port, std::uint8_t value) {
    KsPortTransfer r[] = {Write(portControl, ControlForwardIdle), Write(port, value)};
    Send(r);
    forwardNeeded = false;
}

void AddressWrite(std::uint8_t value) {
    if (Epp) {
        ForwardWrite(portEppAddress, value);
    } else {
        StrobedWrite(ControlAddressWrite, value);
    }
}

void DataWrite(std::uint8_t value) {
    if (!Epp) {
        StrobedWrite(ControlDataWrite, value);
        return;
    }
    if (forwardNeeded) WriteReg(portControl, ControlForwardIdle);
    WriteReg(portEppData, value);
    forwardNeeded = false;
}

// The group write always sends the direction with the byte, also in E.
void GroupByteWrite(std::uint8_t value) {
    if (Epp) {
        ForwardWrite(portEppData, value);
    } else {
        StrobedWrite(ControlDataWrite, value);
    }
}

// Data_RD of the B variant, also its message-40 read.
std::uint8_t BidirRead() {
    KsPortTransfer r[] = {Write(portControl, ControlReverseIdle), Write(portControl, ControlDataRead), Read(portData),
                          Write(portControl, ControlReverseIdle)};
    Send(r);
    return static_cast<std::uint8_t>(r[2].Data);
}

// The read step, also the group byte read of both variants.
std::uint8_t ReadStep() {
    forwardNeeded = true;
    if (!Epp) return BidirRead();
    KsPortTransfer r[] = {Write(portControl, ControlReverseIdle), Read(portEppData)};
    Send(r);
    return static_cast<std::uint8_t>(r[1].Data);
}

void Read8() {
    SetB8(offset::ReadByte, ReadStep());
}

std::uint8_t Combine(std::uint8_t data, std::uint8_t status) {
    // The data's low nibble where a nibble read shows it, the ready line
    // (paper-end) where standard mode shows it (not busy).
    g_cTemp = (status & StatusPaperEnd) != 0 ? StatusNotBusy : 0;
    return static_cast<std::uint8_t>(((data & StatusNibbleMask) << StatusNibbleShift) | g_cTemp);
}

// Get_Nibble_TB: the status first, then the data.
std::uint8_t NibbleBatchRead() {
    forwardNeeded = true;
    if (Epp) {
        KsPortTransfer r[] = {Write(portControl, ControlReverseIdle), Read(portStatus), Read(portEppData)};
        Send(r);
        return Combine(static_cast<std::uint8_t>(r[2].Data), static_cast<std::uint8_t>(r[1].Data));
    }
    KsPortTransfer r[] = {Read(portStatus), Write(portControl, ControlReverseIdle), Write(portControl, ControlDataRead),
                          Read(portData), Write(portControl, ControlReverseIdle)};
    Send(r);
    return Combine(static_cast<std::uint8_t>(r[3].Data), static_cast<std::uint8_t>(r[0].Data));
}

// CombinedRead of messages 50, 51, 56, 61 and 69: E reads the data first.
std::uint8_t CombinedRead() {
    if (!Epp) return NibbleBatchRead();
    forwardNeeded = true;
    KsPortTransfer r[] = {Write(portControl, ControlReverseIdle), Read(portEppData), Read(portStatus)};
    Send(r);
    return Combine(static_cast<std::uint8_t>(r[1].Data), static_cast<std::uint8_t>(r[2].Data));
}

void StatusRead() {
    SetB8(offset::ReadByte, ReadReg(portStatus));
}

// --- the ready wait ------------------------------------------------------------------------
bool IsReady(std::uint8_t status) {
    constexpr std::uint8_t ready = StatusNotBusy | StatusPaperEnd;
    // An EPP time-out standing means the last cycle did not end.
    return Epp ? (status & (ready | StatusEppTimeout)) == ready : (status & ready) == ready;
}

// True when the programmer became ready; false when the wait ran out.
bool ReadyWait() {
    g_dwClkTimeOut = 0;
    g_chInterCount = 0;
    std::uint8_t status = ReadReg(portStatus);
    for (;;) {
        if (IsReady(status)) break;
        bool reread = false;
        while (!reread) {
            if (++g_chInterCount <= 5) {
                status = ReadReg(portStatus);
                reread = true;
            } else {
                g_chInterCount = 0;
                gate->Sleep(g_sleep);
                if (g_dwClkTimeOut < g_dwTimeOut) {
                    ++g_dwClkTimeOut;
                } else {
                    lastWaitStatus = status;
                    if (Epp && (status & StatusEppTimeout) != 0) WriteReg(portStatus, StatusEppTimeout);  // cleared
                    if (!firstWaitDone) {
                        firstWaitStatus = status;
                        firstWaitDone = true;
                    }
                    return false;
                }
            }
        }
    }
    lastWaitStatus = status;
    if (!firstWaitDone) {
        firstWaitStatus = status;
        firstWaitDone = true;
    }
    return true;
}

#define WAIT(code)                       \
    do {                                 \
        if (!ReadyWait()) return (code); \
    } while (0)
#define CHECK_BUFFER()                    \
    do {                                  \
        if (badAccess) return KpBadBlock; \
    } while (0)

// --- block messages ------------------------------------------------------------------------
// The pointer and count live in the block; the loops keep them there as they
// move, so a continuation starts from where the wait ran out.
std::uint32_t P() {
    return B32(offset::Buffer);
}
void SetP(std::uint32_t p) {
    SetB32(offset::Buffer, p);
}
// Takes the count and counts it down; true when it was not 0.
bool CountDown() {
    const std::uint16_t n = B16(offset::Count);
    SetB16(offset::Count, static_cast<std::uint16_t>(n - 1));
    return n != 0;
}

// Puts a byte the programmer sent at the pointer and moves the pointer on;
// false when the pointer has left the call's buffer.
bool StoreAndAdvance(std::uint8_t byte) {
    SetBufferByte(P(), byte);
    if (badAccess) return false;
    SetP(P() + 1);
    return true;
}

std::uint8_t ReadValue() {
    Read8();
    return B8(offset::ReadByte);
}

using ByteWrite = void (*)(std::uint8_t);

// Per byte: the write of the byte at the pointer, its wait, the pointer on.
// A continuation moves the pointer past the byte whose wait ran out (it was
// written) and goes on here.
std::uint32_t WriteLoop(ByteWrite write, std::uint32_t waitCode) {
    while (CountDown()) {
        write(BufferByte(P()));
        CHECK_BUFFER();
        WAIT(waitCode);
        SetP(P() + 1);
    }
    return KpDone;
}

// Per byte: the write that asks for it, its wait, the read into the buffer.
std::uint32_t ReadLoop(ByteWrite write, std::uint8_t value, std::uint32_t waitCode) {
    while (CountDown()) {
        write(value);
        WAIT(waitCode);
        if (!StoreAndAdvance(ReadValue())) return KpBadBlock;
    }
    return KpDone;
}

std::uint32_t BlockWriteLoop() {
    return WriteLoop(DataWrite, 10);
}

std::uint32_t BlockReadLoop() {
    return ReadLoop(DataWrite, 0, 12);
}

// The read whose wait went through before the wait of the next byte ran out.
std::uint32_t ResumeReadLoop(ByteWrite write, std::uint8_t value, std::uint32_t waitCode) {
    if (!StoreAndAdvance(ReadValue())) return KpBadBlock;
    return ReadLoop(write, value, waitCode);
}

// The group loops of messages 45, 52 and 70 and their continuations.
enum class GroupKind { Verify, Checked, StatusChecked };

std::uint32_t WaitCode(GroupKind kind) {
    switch (kind) {
        case GroupKind::Verify:
            return 11;
        case GroupKind::Checked:
            return 14;
        case GroupKind::StatusChecked:
            return 19;
    }
    return 11;
}

// After a byte of a checked group went through: true when the programmer
// refused it (bit 3 clear in the combined read, or in the status its wait
// read).
bool ByteRefused(GroupKind kind, std::uint8_t waitStatus) {
    if (kind == GroupKind::Checked) {
        SetB8(offset::ReadByte, NibbleBatchRead());
        return (B8(offset::ReadByte) & ByteTaken) == 0;
    }
    return kind == GroupKind::StatusChecked && (waitStatus & ByteTaken) == 0;
}

// Sends the bytes of one group from position on; 1 when the group ended in
// a mismatch, 0 when it went through, or the wait code that ran out.
std::uint32_t GroupBytes(GroupKind kind, std::uint16_t position, bool& mismatch) {
    const std::uint16_t length = B16(offset::GroupLength);
    mismatch = false;
    for (; position < length; ++position) {
        const std::uint8_t byte = BufferByte(P());
        CHECK_BUFFER();
        if (kind == GroupKind::StatusChecked) {
            DataWrite(byte);
        } else {
            GroupByteWrite(byte);
        }
        if (!ReadyWait()) {
            SetB16(offset::ReadByte, position);
            return WaitCode(kind);
        }
        SetP(P() + 1);
        if (ByteRefused(kind, lastWaitStatus)) {
            mismatch = true;
            return 0;
        }
    }
    if (kind == GroupKind::Verify) {
        const std::uint8_t back = ReadStep();
        SetB8(offset::ReadBack, back);
        g_cRetByte = back;
        if (static_cast<std::uint8_t>(back | B8(offset::Expected)) != 0xFF) mismatch = true;
    }
    return 0;
}

// Runs groups from the one at hand (position given) until the count runs out.
std::uint32_t GroupLoop(GroupKind kind, std::uint16_t position, bool counted) {
    if (!counted && !CountDown()) {
        SetB32(offset::Mismatch, 0);
        return KpDone;
    }
    for (;;) {
        bool mismatch = false;
        const std::uint32_t code = GroupBytes(kind, position, mismatch);
        if (code != 0) return code;
        if (mismatch) {
            SetB32(offset::Mismatch, 1);
            return KpDone;
        }
        position = 0;
        if (!CountDown()) break;
    }
    SetB32(offset::Mismatch, 0);
    return KpDone;
}

std::uint32_t ResumeGroupLoop(GroupKind kind) {
    const std::uint16_t saved = B16(offset::ReadByte);
    SetP(P() + 1);
    if (ByteRefused(kind, firstWaitStatus)) {
        SetB32(offset::Mismatch, 1);
        return KpDone;
    }
    return GroupLoop(kind, static_cast<std::uint16_t>(saved + 1), true);
}

// --- the byte-per-call messages ---------------------------------------------------------------
std::uint32_t AckBlockRead(std::uint8_t ack) {
    while (CountDown()) {
        if (!StoreAndAdvance(ReadValue())) return KpBadBlock;
        DataWrite(ack);
        WAIT(15);
    }
    return KpDone;
}

std::uint32_t DataBlockExchange() {
    while (CountDown()) {
        DataWrite(BufferByte(P()));
        CHECK_BUFFER();
        WAIT(17);
        StoreAndAdvance(CombinedRead());
    }
    return KpDone;
}

std::uint32_t GetVersion() {
    const std::uint32_t at = B32(offset::VersionRecord);
    const std::size_t textLength = std::strlen(cVerString) + 1;
    if (at > callBuffer.size() || callBuffer.size() - at < 4 + textLength) return KpBadBlock;
    platform::PutLe32(&callBuffer[at], PlugInVersion);
    std::memcpy(&callBuffer[at + 4], cVerString, textLength);
    return KpDone;
}

using ReadFinish = void (*)();

// The data bytes of a message and, with a read, the read that ends it. A
// ready wait stands before every step but a first one the message has
// already waited for; a wait that runs out answers with its code, which
// counts the steps still behind it (from 3 without a read, from 6 with one),
// so the application knows which continuation sends the rest.
std::uint32_t Steps(std::initializer_list<std::uint8_t> data, ReadFinish read, bool waitFirst) {
    const std::uint32_t base = read != nullptr ? 6 : 3;
    auto behind = static_cast<std::uint32_t>(data.size() + (read != nullptr ? 1 : 0));
    bool wait = waitFirst;
    for (const std::uint8_t byte : data) {
        --behind;
        if (wait) WAIT(base + behind);
        DataWrite(byte);
        wait = true;
    }
    if (read != nullptr) {
        if (wait) WAIT(base);
        read();
    }
    return KpDone;
}

// A command byte, then its steps.
std::uint32_t CommandSteps(std::uint8_t cmd, std::initializer_list<std::uint8_t> data, ReadFinish read) {
    AddressWrite(cmd);
    return Steps(data, read, true);
}

std::uint32_t Dispatch(std::uint32_t message) {
    const std::uint8_t cmd = B8(offset::CommandByte);
    const std::uint8_t d1 = B8(offset::DataByte1);
    const std::uint8_t d2 = B8(offset::DataByte2);
    const std::uint8_t d3 = B8(offset::DataByte3);
    switch (message) {
        case KpReinitPorts:
            BuildTransfers();
            WriteReg(portEcr, EcrInit);
            WriteReg(portControl, CtrlInit);
            return KpDone;
        case KpSetTimeout:
            g_dwTimeOut = B32(offset::ReadyWaitCount);
            return KpDone;
        case KpGetVersion:
            return GetVersion();
        default:
            break;
    }
    WAIT(2);
    switch (message) {
        case KpWriteCommand:
            return CommandSteps(cmd, {}, nullptr);
        case KpWriteCommand1:
            return CommandSteps(cmd, {d1}, nullptr);
        case KpWriteCommand2:
            return CommandSteps(cmd, {d1, d2}, nullptr);
        case KpWriteCommand3:
            return CommandSteps(cmd, {d1, d2, d3}, nullptr);
        case KpCommandRead:
            return CommandSteps(cmd, {}, Read8);
        case KpCommandRead1:
            return CommandSteps(cmd, {d1}, Read8);
        case KpCommandRead2:
            return CommandSteps(cmd, {d1, d2}, Read8);
        case KpCommandRead3:
            return CommandSteps(cmd, {d1, d2, d3}, Read8);
        case KpWriteData:
            return Steps({d1}, nullptr, false);
        case KpDataRead:
            return Steps({d1}, Read8, false);
        case KpSync:
            return KpDone;
        case KpReadNibble: {
            const std::uint8_t value = Epp ? ReadReg(portEppData) : BidirRead();
            forwardNeeded = true;
            SetB8(offset::ReadByte, static_cast<std::uint8_t>(value & 0x0F));
            return KpDone;
        }
        case KpReadByte:
            Read8();
            return KpDone;
        case KpBlockWrite:
            SetForward();
            return BlockWriteLoop();
        case KpBlockVerify:
            return GroupLoop(GroupKind::Verify, 0, false);
        case KpBlockRead:
            return BlockReadLoop();
        case KpReadThenCommand:
            Read8();
            AddressWrite(cmd);
            return KpDone;
        case KpReadThenData:
            Read8();
            DataWrite(d1);
            return KpDone;
        case KpCommandReadCombined:
            AddressWrite(cmd);
            WAIT(13);
            SetB8(offset::ReadByte, CombinedRead());
            return KpDone;
        case KpDataReadCombined:
            DataWrite(d1);
            WAIT(13);
            SetB8(offset::ReadByte, CombinedRead());
            return KpDone;
        case KpCheckedGroupWrite:
            return GroupLoop(GroupKind::Checked, 0, false);
        case KpAckBlockRead:
            return AckBlockRead(B8(offset::AckByte));
        case KpAddressBlockWrite:
            return WriteLoop(AddressWrite, 18);
        case KpCommandBlockRead:
            return ReadLoop(AddressWrite, cmd, 16);
        case KpDataBlockExchange:
            return DataBlockExchange();
        case KpResumeData2:
            return Steps({d1, d2}, nullptr, false);
        case KpResumeData3:
            return Steps({d1, d2, d3}, nullptr, false);
        case KpResumeDataRead2:
            return Steps({d1, d2}, Read8, false);
        case KpResumeDataRead3:
            return Steps({d1, d2, d3}, Read8, false);
        case KpReadCombined:
            SetB8(offset::ReadByte, CombinedRead());
            return KpDone;
        case KpResumeBlockWrite:
            SetP(P() + 1);
            return BlockWriteLoop();
        case KpResumeBlockVerify:
            return ResumeGroupLoop(GroupKind::Verify);
        case KpResumeBlockRead:
            return ResumeReadLoop(DataWrite, 0, 12);
        case KpResumeCheckedGroupWrite:
            return ResumeGroupLoop(GroupKind::Checked);
        case KpResumeAckBlockRead:
            return AckBlockRead(0);
        case KpResumeAddressBlockWrite:
            SetP(P() + 1);
            return WriteLoop(AddressWrite, 18);
        case KpResumeCommandBlockRead:
            return ResumeReadLoop(AddressWrite, 0, 16);
        case KpResumeDataBlockExchange:
            if (!StoreAndAdvance(CombinedRead())) return KpBadBlock;
            return DataBlockExchange();
        case KpStatusGroupWrite:
            SetForward();
            return GroupLoop(GroupKind::StatusChecked, 0, false);
        case KpResumeStatusGroupWrite:
            return ResumeGroupLoop(GroupKind::StatusChecked);
        case KpCommandReadStatus:
            return CommandSteps(cmd, {}, StatusRead);
        case KpDataReadStatus:
            return Steps({d1}, StatusRead, false);
        case KpReadStatus:
            StatusRead();
            return KpDone;
        default:
            return KpUnknownMessage;
    }
}

// --- the callbacks ---------------------------------------------------------------------------
std::uint32_t KP_Open(const std::uint8_t* openData, std::uint32_t openSize) {
    if (openData == nullptr || openSize < PortStructSize) return 0;
    g_pPPort = KSPPORT_STRUCT::From(openData);
    // A base whose registers would run past the port space cannot be a printer port.
    if (g_pPPort.BasePort == 0 || g_pPPort.BasePort + EcrRegister > 0xFFFF) return 0;
    BuildTransfers();
    g_dwTimeOut = g_pPPort.ReadyWaitCount;
    g_open = true;
    return 1;
}

void KP_Close() {
    g_open = false;
}

std::uint32_t KP_Call(std::uint32_t message, std::uint8_t* block, std::uint32_t blockSize, std::uint8_t* buffer,
                      std::uint32_t bufferSize) {
    if (!g_open || block == nullptr || blockSize < CallBlockSize) return KpBadBlock;
    blockBytes = block;
    callBuffer = buffer != nullptr ? std::span<std::uint8_t>(buffer, bufferSize) : std::span<std::uint8_t>();
    badAccess = false;
    firstWaitDone = false;
    forwardNeeded = true;
    const std::uint32_t result = Dispatch(message);
    blockBytes = nullptr;
    callBuffer = {};
    return result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int KsPlugInInit(const KsKitGate* kitGate, KsPlugInRecord* record) {
    if (kitGate == nullptr || record == nullptr || kitGate->KitVersion != platform::portkit::KitVersion ||
        kitGate->Transfer == nullptr || kitGate->Sleep == nullptr)
        return 0;
    gate = kitGate;
    std::memset(record->Name, 0, sizeof record->Name);
    std::memcpy(record->Name, KSKP_NAME, std::strlen(KSKP_NAME));
    record->Open = &KP_Open;
    record->Close = &KP_Close;
    record->Call = &KP_Call;
    return 1;
}
