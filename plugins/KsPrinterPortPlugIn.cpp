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
#include <span>

#include "platform/PortKit.h"
#include "plugins/KsPlugInProtocol.h"

#ifndef KSKP_NAME
#error "KSKP_NAME must name the plug-in instance"
#endif
#ifndef KSKP_EPP
#error "KSKP_EPP must select the variant"
#endif

using namespace ksproto;

namespace {

constexpr bool Epp = KSKP_EPP != 0;
constexpr const char* cVerString = KSKP_NAME " Driver V1.63 for QUARRICK INSTRUMENTS CORP.";

// Control register values.
constexpr std::uint8_t CtrlForward = 0xC4;
constexpr std::uint8_t CtrlReverse = 0xE4;
constexpr std::uint8_t CtrlAddressStrobe = 0xCD;
constexpr std::uint8_t CtrlDataStrobe = 0xC7;
constexpr std::uint8_t CtrlReadStrobe = 0xE6;
constexpr std::uint8_t EcrInit = Epp ? 0x95 : 0x35;
constexpr std::uint8_t CtrlInit = 0xE4;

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
    portData = b;
    portStatus = b + 1;
    portControl = b + 2;
    portEppAddress = b + 3;
    portEppData = b + 4;
    portEcr = b + 0x402;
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
    if (Epp) WriteReg(portControl, CtrlForward);
    forwardNeeded = false;
}

void AddressWrite(std::uint8_t value) {
    if (Epp) {
        KsPortTransfer r[] = {Write(portControl, CtrlForward), Write(portEppAddress, value)};
        Send(r);
    } else {
        KsPortTransfer r[] = {Write(portControl, CtrlForward), Write(portData, value),
                              Write(portControl, CtrlAddressStrobe), Write(portControl, CtrlForward)};
        Send(r);
    }
    forwardNeeded = false;
}

void DataWrite(std::uint8_t value) {
    if (Epp) {
        if (forwardNeeded) WriteReg(portControl, CtrlForward);
        WriteReg(portEppData, value);
    } else {
        KsPortTransfer r[] = {Write(portControl, CtrlForward), Write(portData, value),
                              Write(portControl, CtrlDataStrobe), Write(portControl, CtrlForward)};
        Send(r);
    }
    forwardNeeded = false;
}

// Data_RD of the B variant, also its group byte read and its message-40 read.
std::uint8_t BidirRead() {
    KsPortTransfer r[] = {Write(portControl, CtrlReverse), Write(portControl, CtrlReadStrobe), Read(portData),
                          Write(portControl, CtrlReverse)};
    Send(r);
    return static_cast<std::uint8_t>(r[2].Data);
}

std::uint8_t ReadStep() {
    forwardNeeded = true;
    if (!Epp) return BidirRead();
    KsPortTransfer r[] = {Write(portControl, CtrlReverse), Read(portEppData)};
    Send(r);
    return static_cast<std::uint8_t>(r[1].Data);
}

void Read8() {
    SetB8(offset::ReadByte, ReadStep());
}

std::uint8_t Combine(std::uint8_t data, std::uint8_t status) {
    g_cTemp = static_cast<std::uint8_t>((status & 0x20) << 2);
    return static_cast<std::uint8_t>(((data & 0x0F) << 3) | g_cTemp);
}

// Get_Nibble_TB: the status first, then the data.
std::uint8_t NibbleBatchRead() {
    forwardNeeded = true;
    if (Epp) {
        KsPortTransfer r[] = {Write(portControl, CtrlReverse), Read(portStatus), Read(portEppData)};
        Send(r);
        return Combine(static_cast<std::uint8_t>(r[2].Data), static_cast<std::uint8_t>(r[1].Data));
    }
    KsPortTransfer r[] = {Read(portStatus), Write(portControl, CtrlReverse), Write(portControl, CtrlReadStrobe),
                          Read(portData), Write(portControl, CtrlReverse)};
    Send(r);
    return Combine(static_cast<std::uint8_t>(r[3].Data), static_cast<std::uint8_t>(r[0].Data));
}

// CombinedRead of messages 50, 51, 56, 61 and 69: E reads the data first.
std::uint8_t CombinedRead() {
    if (!Epp) return NibbleBatchRead();
    forwardNeeded = true;
    KsPortTransfer r[] = {Write(portControl, CtrlReverse), Read(portEppData), Read(portStatus)};
    Send(r);
    return Combine(static_cast<std::uint8_t>(r[1].Data), static_cast<std::uint8_t>(r[2].Data));
}

void GroupByteWrite(std::uint8_t value) {
    if (Epp) {
        KsPortTransfer r[] = {Write(portControl, CtrlForward), Write(portEppData, value)};
        Send(r);
    } else {
        KsPortTransfer r[] = {Write(portControl, CtrlForward), Write(portData, value),
                              Write(portControl, CtrlDataStrobe), Write(portControl, CtrlForward)};
        Send(r);
    }
    forwardNeeded = false;
}

std::uint8_t GroupByteRead() {
    forwardNeeded = true;
    if (!Epp) return BidirRead();
    KsPortTransfer r[] = {Write(portControl, CtrlReverse), Read(portEppData)};
    Send(r);
    return static_cast<std::uint8_t>(r[1].Data);
}

void StatusRead() {
    SetB8(offset::ReadByte, ReadReg(portStatus));
}

// --- the ready wait ------------------------------------------------------------------------
bool IsReady(std::uint8_t status) {
    return Epp ? (status & 0xA1) == 0xA0 : (status & 0xA0) == 0xA0;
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
                    if (Epp && (status & 0x01) != 0) WriteReg(portStatus, 0x01);  // clear the EPP time-out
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

std::uint32_t BlockWriteLoop() {
    while (CountDown()) {
        DataWrite(BufferByte(P()));
        CHECK_BUFFER();
        WAIT(10);
        SetP(P() + 1);
    }
    return KpDone;
}

std::uint32_t ResumeBlockWrite() {
    for (;;) {
        SetP(P() + 1);
        if (!CountDown()) return KpDone;
        DataWrite(BufferByte(P()));
        CHECK_BUFFER();
        WAIT(10);
    }
}

std::uint32_t BlockReadLoop() {
    while (CountDown()) {
        DataWrite(0);
        WAIT(12);
        Read8();
        SetBufferByte(P(), B8(offset::ReadByte));
        CHECK_BUFFER();
        SetP(P() + 1);
    }
    return KpDone;
}

std::uint32_t ResumeBlockRead() {
    Read8();
    SetBufferByte(P(), B8(offset::ReadByte));
    CHECK_BUFFER();
    SetP(P() + 1);
    return BlockReadLoop();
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
        if (kind == GroupKind::Checked) {
            SetB8(offset::ReadByte, NibbleBatchRead());
            if ((B8(offset::ReadByte) & 0x08) == 0) {
                mismatch = true;
                return 0;
            }
        } else if (kind == GroupKind::StatusChecked && (lastWaitStatus & 0x08) == 0) {
            mismatch = true;
            return 0;
        }
    }
    if (kind == GroupKind::Verify) {
        const std::uint8_t back = GroupByteRead();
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
    if (kind == GroupKind::Checked) {
        SetB8(offset::ReadByte, NibbleBatchRead());
        if ((B8(offset::ReadByte) & 0x08) == 0) {
            SetB32(offset::Mismatch, 1);
            return KpDone;
        }
    } else if (kind == GroupKind::StatusChecked && (firstWaitStatus & 0x08) == 0) {
        SetB32(offset::Mismatch, 1);
        return KpDone;
    }
    return GroupLoop(kind, static_cast<std::uint16_t>(saved + 1), true);
}

// --- the byte-per-call messages ---------------------------------------------------------------
std::uint32_t AckBlockRead(std::uint8_t ack) {
    while (CountDown()) {
        Read8();
        SetBufferByte(P(), B8(offset::ReadByte));
        CHECK_BUFFER();
        SetP(P() + 1);
        DataWrite(ack);
        WAIT(15);
    }
    return KpDone;
}

std::uint32_t AddressBlockWrite() {
    while (CountDown()) {
        AddressWrite(BufferByte(P()));
        CHECK_BUFFER();
        WAIT(18);
        SetP(P() + 1);
    }
    return KpDone;
}

std::uint32_t CommandBlockRead(std::uint8_t command) {
    while (CountDown()) {
        AddressWrite(command);
        WAIT(16);
        Read8();
        SetBufferByte(P(), B8(offset::ReadByte));
        CHECK_BUFFER();
        SetP(P() + 1);
    }
    return KpDone;
}

std::uint32_t DataBlockExchange() {
    while (CountDown()) {
        DataWrite(BufferByte(P()));
        CHECK_BUFFER();
        WAIT(17);
        SetBufferByte(P(), CombinedRead());
        SetP(P() + 1);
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
            AddressWrite(cmd);
            return KpDone;
        case KpWriteCommand1:
            AddressWrite(cmd);
            WAIT(3);
            DataWrite(d1);
            return KpDone;
        case KpWriteCommand2:
            AddressWrite(cmd);
            WAIT(4);
            DataWrite(d1);
            WAIT(3);
            DataWrite(d2);
            return KpDone;
        case KpWriteCommand3:
            AddressWrite(cmd);
            WAIT(5);
            DataWrite(d1);
            WAIT(4);
            DataWrite(d2);
            WAIT(3);
            DataWrite(d3);
            return KpDone;
        case KpCommandRead:
            AddressWrite(cmd);
            WAIT(6);
            Read8();
            return KpDone;
        case KpCommandRead1:
            AddressWrite(cmd);
            WAIT(7);
            DataWrite(d1);
            WAIT(6);
            Read8();
            return KpDone;
        case KpCommandRead2:
            AddressWrite(cmd);
            WAIT(8);
            DataWrite(d1);
            WAIT(7);
            DataWrite(d2);
            WAIT(6);
            Read8();
            return KpDone;
        case KpCommandRead3:
            AddressWrite(cmd);
            WAIT(9);
            DataWrite(d1);
            WAIT(8);
            DataWrite(d2);
            WAIT(7);
            DataWrite(d3);
            WAIT(6);
            Read8();
            return KpDone;
        case KpWriteData:
            DataWrite(d1);
            return KpDone;
        case KpDataRead:
            DataWrite(d1);
            WAIT(6);
            Read8();
            return KpDone;
        case KpSync:
            return KpDone;
        case KpReadNibble: {
            std::uint8_t value;
            if (Epp) {
                value = ReadReg(portEppData);
                forwardNeeded = true;
            } else {
                value = BidirRead();
                forwardNeeded = true;
            }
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
            return AddressBlockWrite();
        case KpCommandBlockRead:
            return CommandBlockRead(cmd);
        case KpDataBlockExchange:
            return DataBlockExchange();
        case KpResumeData2:
            DataWrite(d1);
            WAIT(3);
            DataWrite(d2);
            return KpDone;
        case KpResumeData3:
            DataWrite(d1);
            WAIT(4);
            DataWrite(d2);
            WAIT(3);
            DataWrite(d3);
            return KpDone;
        case KpResumeDataRead2:
            DataWrite(d1);
            WAIT(7);
            DataWrite(d2);
            WAIT(6);
            Read8();
            return KpDone;
        case KpResumeDataRead3:
            DataWrite(d1);
            WAIT(8);
            DataWrite(d2);
            WAIT(7);
            DataWrite(d3);
            WAIT(6);
            Read8();
            return KpDone;
        case KpReadCombined:
            SetB8(offset::ReadByte, CombinedRead());
            return KpDone;
        case KpResumeBlockWrite:
            return ResumeBlockWrite();
        case KpResumeBlockVerify:
            return ResumeGroupLoop(GroupKind::Verify);
        case KpResumeBlockRead:
            return ResumeBlockRead();
        case KpResumeCheckedGroupWrite:
            return ResumeGroupLoop(GroupKind::Checked);
        case KpResumeAckBlockRead:
            return AckBlockRead(0);
        case KpResumeAddressBlockWrite:
            SetP(P() + 1);
            return AddressBlockWrite();
        case KpResumeCommandBlockRead:
            Read8();
            SetBufferByte(P(), B8(offset::ReadByte));
            CHECK_BUFFER();
            SetP(P() + 1);
            return CommandBlockRead(0);
        case KpResumeDataBlockExchange:
            SetBufferByte(P(), CombinedRead());
            CHECK_BUFFER();
            SetP(P() + 1);
            return DataBlockExchange();
        case KpStatusGroupWrite:
            SetForward();
            return GroupLoop(GroupKind::StatusChecked, 0, false);
        case KpResumeStatusGroupWrite:
            return ResumeGroupLoop(GroupKind::StatusChecked);
        case KpCommandReadStatus:
            AddressWrite(cmd);
            WAIT(6);
            StatusRead();
            return KpDone;
        case KpDataReadStatus:
            DataWrite(d1);
            WAIT(6);
            StatusRead();
            return KpDone;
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
    if (g_pPPort.BasePort == 0 || g_pPPort.BasePort + 0x402 > 0xFFFF) return 0;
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
