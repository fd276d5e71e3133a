/*
 * Converts the link's three fixed blocks between structs and raw bytes. Each Bytes fills a buffer
 * of exactly Size bytes and the matching Parse reads the same offsets back, so the two must change
 * together. Parse checks only the length and the fixed bytes; field values pass through unjudged.
 */
#include "link/LinkBlocks.h"

#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"

namespace {

using platform::GetLe16;
using platform::PutLe16;

// Indexes two bytes without a length check, so callers must test the size first.
bool HasGuard(std::span<const std::uint8_t> block) {
    return block[0] == GuardByte1 && block[1] == GuardByte2;
}

}  // namespace

std::array<std::uint8_t, DownloadItemHeader::Size> DownloadItemHeader::Bytes() const {
    std::array<std::uint8_t, Size> out{};
    out[0] = GuardByte1;
    out[1] = GuardByte2;
    // Low byte first: id 0x4866 with a one-byte body gives AA 55 66 48 01 00.
    PutLe16(&out[2], ItemId);
    PutLe16(&out[4], BodyLength);
    return out;
}

std::optional<DownloadItemHeader> DownloadItemHeader::Parse(std::span<const std::uint8_t> block) {
    if (block.size() != Size || !HasGuard(block)) return std::nullopt;
    DownloadItemHeader header;
    header.ItemId = GetLe16(&block[2]);
    header.BodyLength = GetLe16(&block[4]);
    return header;
}

std::array<std::uint8_t, ResidentCallBlock::Size> ResidentCallBlock::Bytes() const {
    std::array<std::uint8_t, Size> out{};
    out[0] = GuardByte1;
    out[1] = GuardByte2;
    PutLe16(&out[2], RoutineId);
    out[4] = Argument;
    return out;
}

std::optional<ResidentCallBlock> ResidentCallBlock::Parse(std::span<const std::uint8_t> block) {
    if (block.size() != Size || !HasGuard(block)) return std::nullopt;
    ResidentCallBlock call;
    call.RoutineId = GetLe16(&block[2]);
    call.Argument = block[4];
    return call;
}

std::array<std::uint8_t, RampRecord::Size> RampRecord::Bytes() const {
    std::array<std::uint8_t, Size> out{};
    out[0] = Channel;
    out[1] = StartValue;
    out[2] = EndValue;
    out[3] = Marker;
    PutLe16(&out[4], Step);
    return out;
}

std::optional<RampRecord> RampRecord::Parse(std::span<const std::uint8_t> block) {
    // Ramp records carry no guard bytes; the marker at offset 3 is their one fixed byte.
    if (block.size() != Size || block[3] != Marker) return std::nullopt;
    RampRecord ramp;
    ramp.Channel = block[0];
    ramp.StartValue = block[1];
    ramp.EndValue = block[2];
    ramp.Step = GetLe16(&block[4]);
    return ramp;
}
