#pragma once
// The USB wire between the host and the unit's bridge: the command packets
// the host sends on the command pipe and what their replies carry, the
// entries of a batch packet, the transport commands that set up a session,
// the bridge's firmware request and the session's endpoints. The USB link,
// the transport and the simulated unit all name the wire from here.
//
// Every command packet is answered on the reply pipe with a packet of the
// session's packet size (64, or 512 on a high-speed unit) whose status word
// at offset 0 is non-zero when the unit did what was asked; the session tag
// and the block read and write packets are not answered that way.

#include <cstddef>
#include <cstdint>

#include "link/ProgrammerCommands.h"

// --- link packets: exchanges with the programmer behind the bridge -----------
inline constexpr std::uint8_t PacketCommand = 0x00;      // command byte at 1
inline constexpr std::uint8_t PacketData = 0x01;         // data byte at 1
inline constexpr std::uint8_t PacketRead = 0x02;         // reply: the byte read at 2
inline constexpr std::uint8_t PacketSync = 0x03;         // no operand
inline constexpr std::uint8_t PacketDataRead = 0x06;     // the read parameter as data, then a read: byte at 0
inline constexpr std::uint8_t PacketCommandRead = 0x0E;  // the read parameter as a command, then a read: byte at 0
// The u16 at 1 of PacketDataRead and PacketCommandRead: the bytes read back.
inline constexpr std::uint16_t ParameterReadCount = 1;
// {kind, value} entries from 1 on, ended by BatchEnd; the reply carries the
// byte of the last read entry at 2.
inline constexpr std::uint8_t PacketBatch = 0x2C;
// u16 whole packets at 1 and u16 remaining bytes at 3; the block follows on
// the data-in pipe (read) or the data-out pipe (write), with no reply packet.
inline constexpr std::uint8_t PacketBlockRead = 0x43;
inline constexpr std::uint8_t PacketBlockWrite = 0x44;
// u16 groups at 1, the expected status at 3, u16 group length at 4; the
// groups follow on the data-out pipe. Reply: status 0 on a mismatch, then u16
// groups from the failing one on at 2 and the failing group's status at 6.
inline constexpr std::uint8_t PacketBlockVerify = 0x49;

// The packet types the bridge hands to the programmer: the single-byte range
// up to PacketCommandRead (a type there that is not named above is answered
// with status 0) and the batch and block packets.
constexpr bool IsLinkPacketType(std::uint8_t type) {
    return type <= PacketCommandRead || type == PacketBatch || type == PacketBlockRead || type == PacketBlockWrite ||
           type == PacketBlockVerify;
}

// Offsets in a reply packet.
inline constexpr std::size_t ReplyStatusAt = 0;  // u16, every reply
// The answer of PacketRead, of a batch that ends with a read and of the
// transport queries.
inline constexpr std::size_t ReplyDataAt = 2;
inline constexpr std::size_t ReplyParameterByteAt = 0;  // PacketDataRead, PacketCommandRead
inline constexpr std::size_t ReplyGroupsLeftAt = 2;     // PacketBlockVerify: u16
inline constexpr std::size_t ReplyGroupStatusAt = 6;    // PacketBlockVerify

// Kinds of the entries of a batch packet; while a routine runs the link
// queues its bytes as these entries.
inline constexpr std::uint8_t BatchEnd = 0;
inline constexpr std::uint8_t QueueCommand = 1;
inline constexpr std::uint8_t QueueData = 2;
inline constexpr std::uint8_t QueueRead = 3;

// --- transport commands: the bridge's own ------------------------------------
// All but the session tag carry the guard bytes GuardByte1, GuardByte2 at 1
// and 2 and a sub-command at 3.
inline constexpr std::uint8_t TransportPacketSize = 0x11;
inline constexpr std::uint8_t PacketSizeSet = 0x00;    // u16 size at 4: 64, or 512 on a high-speed unit
inline constexpr std::uint8_t PacketSizeSpeed = 0x01;  // reply byte 2: SpeedHighBit set on a high-speed unit
inline constexpr std::uint8_t PacketSizeQuery = 0x02;  // reply: u16 size at 2
inline constexpr std::uint8_t SpeedHighBit = 0x80;

inline constexpr std::uint8_t TransportSessionTag = 0x20;  // u16 tag at 1; no reply

inline constexpr std::uint8_t TransportQuery = 0x29;
inline constexpr std::uint8_t QuerySetReadParameter = 0x00;  // the byte at 4 becomes the read parameter
inline constexpr std::uint8_t QueryUnitIdentity = 0x01;      // reply: the 7 identity bytes at 2
inline constexpr std::uint8_t QueryStatusBlock = 0xFF;       // reply: the status block at 2 to 24
inline constexpr std::size_t StatusBlockReplyLength = 25;
inline constexpr std::size_t StatusBlockCheckedWriteAt = 16;  // 1 after a failed checked write

inline constexpr std::uint8_t TransportLines = 0x2A;
inline constexpr std::uint8_t LinesSet = 0x01;           // the control line state at 4
inline constexpr std::uint8_t LinesSessionStart = 0x02;  // session marks
inline constexpr std::uint8_t LinesSessionEnd = 0x03;
inline constexpr std::uint8_t LineProgrammerRun = 0x40;  // clear: the programmer is held in reset

// --- packet sizes --------------------------------------------------------------
inline constexpr std::uint16_t FullSpeedPacketSize = 64;
inline constexpr std::uint16_t HighSpeedPacketSize = 512;

// --- the bridge ----------------------------------------------------------------
// A vendor request to the device: at CpuControlRegister with one data byte it
// holds (CpuHold) or runs (CpuRun) the bridge CPU; at any other address, while
// the CPU is held, its data is a firmware record loaded there.
inline constexpr std::uint8_t FirmwareLoadRequest = 0xA0;
inline constexpr std::uint16_t CpuControlRegister = 0xE600;
inline constexpr std::uint8_t CpuHold = 1;
inline constexpr std::uint8_t CpuRun = 0;

// Alternate settings of interface 0: idle without endpoints, and the session
// with the bulk endpoints below.
inline constexpr std::uint8_t IdleSetting = 0;
inline constexpr std::uint8_t SessionSetting = 1;

// The bulk endpoints of the session setting.
inline constexpr std::uint8_t EndpointIn = 0x80;  // direction bit
inline constexpr std::uint8_t EndpointAuxOut = 0x01;
inline constexpr std::uint8_t EndpointAuxIn = 0x81;
inline constexpr std::uint8_t EndpointCommandOut = 0x02;  // command packets
inline constexpr std::uint8_t EndpointDataOut = 0x04;     // block data to the unit
inline constexpr std::uint8_t EndpointSpareOut = 0x06;
inline constexpr std::uint8_t EndpointDataIn = 0x88;  // reply packets and block data
constexpr std::uint8_t EndpointNumber(std::uint8_t address) {
    return static_cast<std::uint8_t>(address & ~EndpointIn);
}
