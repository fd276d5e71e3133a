#pragma once
// The call protocol between the parallel-port link and the printer-port
// plug-ins: message numbers, result codes, the open data KSPPORT_STRUCT, the
// call data block KS_CMD_3TTL_STR_TRANSFER and the version record. Both sides
// build and read these byte layouts field by field.
//
// The block's two pointer slots (+4 version record, +36 block buffer) hold
// 32-bit offsets into the buffer passed with the call, so the plug-in never
// follows an address it was handed and checks every buffer access against
// the buffer's length.

#include <array>
#include <cstdint>

#include "platform/ByteOrder.h"

namespace ksproto {

// --- messages -----------------------------------------------------------------
enum KpMessage : std::uint32_t {
    KpWriteCommand = 29,
    KpWriteCommand1 = 30,
    KpWriteCommand2 = 31,
    KpWriteCommand3 = 32,
    KpCommandRead = 33,
    KpCommandRead1 = 34,
    KpCommandRead2 = 35,
    KpCommandRead3 = 36,
    KpWriteData = 37,
    KpDataRead = 38,
    KpSync = 39,
    KpReadNibble = 40,
    KpReadByte = 41,
    KpReinitPorts = 42,
    KpSetTimeout = 43,
    KpBlockWrite = 44,
    KpBlockVerify = 45,
    KpBlockRead = 46,
    KpGetVersion = 47,
    KpReadThenCommand = 48,
    KpReadThenData = 49,
    KpCommandReadCombined = 50,
    KpDataReadCombined = 51,
    KpCheckedGroupWrite = 52,
    KpAckBlockRead = 53,
    KpAddressBlockWrite = 54,
    KpCommandBlockRead = 55,
    KpDataBlockExchange = 56,
    KpResumeData2 = 57,
    KpResumeData3 = 58,
    KpResumeDataRead2 = 59,
    KpResumeDataRead3 = 60,
    KpReadCombined = 61,
    KpResumeBlockWrite = 62,
    KpResumeBlockVerify = 63,
    KpResumeBlockRead = 64,
    KpResumeCheckedGroupWrite = 65,
    KpResumeAckBlockRead = 66,
    KpResumeAddressBlockWrite = 67,
    KpResumeCommandBlockRead = 68,
    KpResumeDataBlockExchange = 69,
    KpStatusGroupWrite = 70,
    KpResumeStatusGroupWrite = 71,
    KpCommandReadStatus = 72,
    KpDataReadStatus = 73,
    KpReadStatus = 74,
};

// --- results --------------------------------------------------------------------
inline constexpr std::uint32_t KpDone = 1;
inline constexpr std::uint32_t KpNotReady = 2;  // 2..19: the ready wait of that number ran out
inline constexpr std::uint32_t KpLastWaitCode = 19;
inline constexpr std::uint32_t KpUnknownMessage = 4096;
// The call block is shorter than its layout, or one of its offsets and
// counts points outside the buffer passed with the call; nothing was sent.
inline constexpr std::uint32_t KpBadBlock = 4097;

inline constexpr std::uint32_t PlugInVersion = 163;

// --- KSPPORT_STRUCT (open data) -----------------------------------------------------
inline constexpr std::size_t PortStructSize = 8;
struct KSPPORT_STRUCT {
    std::uint32_t BasePort = 0;
    std::uint32_t ReadyWaitCount = 0;

    std::array<std::uint8_t, PortStructSize> Bytes() const {
        std::array<std::uint8_t, PortStructSize> bytes{};
        platform::PutLe32(&bytes[0], BasePort);
        platform::PutLe32(&bytes[4], ReadyWaitCount);
        return bytes;
    }
    static KSPPORT_STRUCT From(const std::uint8_t* bytes) {
        return {platform::GetLe32(bytes), platform::GetLe32(bytes + 4)};
    }
};

// --- KS_CMD_3TTL_STR_TRANSFER (call data block) ---------------------------------------
inline constexpr std::size_t CallBlockSize = 56;
namespace offset {
inline constexpr std::size_t ReadyWaitCount = 0;  // u32, message 43
inline constexpr std::size_t VersionRecord = 4;   // u32 offset into the buffer, message 47
inline constexpr std::size_t ReadByte = 8;        // u8; u16 group position after a wait ran out
inline constexpr std::size_t AckByte = 12;        // u8, message 53
inline constexpr std::size_t CommandByte = 16;    // u8
inline constexpr std::size_t DataByte1 = 20;      // u8
inline constexpr std::size_t DataByte2 = 24;      // u8
inline constexpr std::size_t DataByte3 = 28;      // u8
inline constexpr std::size_t Buffer = 36;         // u32 offset into the buffer, advanced by block messages
inline constexpr std::size_t GroupLength = 44;    // u16
inline constexpr std::size_t Count = 46;          // u16, counted down
inline constexpr std::size_t Mismatch = 48;       // u32
inline constexpr std::size_t ReadBack = 52;       // u8
inline constexpr std::size_t Expected = 53;       // u8
}  // namespace offset

// The application's block: a fixed 56-byte record with named accessors.
class KS_CMD_3TTL_STR_TRANSFER {
public:
    std::array<std::uint8_t, CallBlockSize>& Bytes() { return bytes_; }
    const std::array<std::uint8_t, CallBlockSize>& Bytes() const { return bytes_; }

    std::uint8_t U8(std::size_t at) const { return bytes_[at]; }
    std::uint16_t U16(std::size_t at) const { return platform::GetLe16(&bytes_[at]); }
    std::uint32_t U32(std::size_t at) const { return platform::GetLe32(&bytes_[at]); }
    void SetU8(std::size_t at, std::uint8_t v) { bytes_[at] = v; }
    void SetU16(std::size_t at, std::uint16_t v) { platform::PutLe16(&bytes_[at], v); }
    void SetU32(std::size_t at, std::uint32_t v) { platform::PutLe32(&bytes_[at], v); }

private:
    std::array<std::uint8_t, CallBlockSize> bytes_{};
};

// --- KSKP_VERSION -------------------------------------------------------------------------
inline constexpr std::size_t VersionTextSize = 100;
inline constexpr std::size_t VersionRecordSize = 4 + VersionTextSize;

}  // namespace ksproto
