/*
 * Converts transfer settings between the in-memory record and its fixed 1044-byte little-endian
 * form, and supplies the tables indexed by format, split mode and clear mode. Fields are copied
 * one by one at fixed offsets, so the stored form depends on neither struct padding nor the host's
 * byte order. Reading back does not check the mode values; callers must do so before using them as
 * indexes.
 */
#include "bufferfiles/FileTransferRecord.h"

#include <cstring>

#include "bufferfiles/ByteOrder.h"

namespace {

// The numbers start right after the 1024-byte name: three of 4 bytes, then four of 2, ending at
// 1042 + 2 = 1044. Moving one makes stored projects unreadable.
constexpr std::size_t FileAddressOffset = 1024;
constexpr std::size_t BufferAddressOffset = 1028;
constexpr std::size_t SizeOffset = 1032;
constexpr std::size_t FormatOffset = 1036;
constexpr std::size_t FileSplitOffset = 1038;
constexpr std::size_t BufferSplitOffset = 1040;
constexpr std::size_t ClearModeOffset = 1042;

// Indexed by SplitMode; mode 5 gives {4, 2}, so bytes 2, 6, 10 and so on are used.
constexpr SplitGroup SplitGroups[SplitModeCount] = {{1, 0}, {2, 0}, {2, 1}, {4, 0}, {4, 1}, {4, 2}, {4, 3}};

}  // namespace

const char* const LoadFormatTexts[BufferFileFormatCount] = {
    "Binary ", "HP64000ABS", "Intel HEX", "MOS Technology", "Motorola S", "Tektronic HEX", "Straight HEX"};
const char* const SaveFormatTexts[BufferFileFormatCount] = {
    "Binary", "HP64000ABS", "Intel HEX", "MOS Technology", "Motorola S", "Tektronic HEX", "Straight HEX"};
const char* const SplitModeTexts[SplitModeCount] = {"Normal",        "Even(1st of 2)", "Odd(2nd of 2)", "1st byte of 4",
                                                    "2nd byte of 4", "3rd byte of 4",  "4th byte of 4"};
const char* const ClearModeTexts[ClearModeCount] = {"Disable", "Clear buffer with blank state",
                                                    "Clear buffer with zeros (0x00)", "Clear buffer with ones (0xFF)"};

// An out-of-range mode falls back to the group of one byte, so the table is never read past its
// end.
SplitGroup SplitGroupOf(std::uint16_t mode) {
    return IsValidSplitMode(mode) ? SplitGroups[mode] : SplitGroups[0];
}

bool FileTransferRecord::SetFileName(const char* name) {
    // The longest name accepted is 1023 characters, which leaves room for the NUL.
    const std::size_t length = std::strlen(name);
    if (length >= FileNameSize) return false;
    // Clears the whole field, since ToBytes stores all 1024 bytes and the tail of a longer earlier
    // name would go along.
    std::memset(FileName, 0, FileNameSize);
    std::memcpy(FileName, name, length);
    return true;
}

FileTransferRecord::Bytes FileTransferRecord::ToBytes() const {
    Bytes bytes{};
    std::memcpy(bytes.data(), FileName, FileNameSize);
    byteorder::PutLe32(&bytes[FileAddressOffset], FileAddress);
    byteorder::PutLe32(&bytes[BufferAddressOffset], BufferAddress);
    byteorder::PutLe32(&bytes[SizeOffset], Size);
    byteorder::PutLe16(&bytes[FormatOffset], Format);
    byteorder::PutLe16(&bytes[FileSplitOffset], FileSplitMode);
    byteorder::PutLe16(&bytes[BufferSplitOffset], BufferSplitMode);
    byteorder::PutLe16(&bytes[ClearModeOffset], ClearMode);
    return bytes;
}

// The caller must supply at least ByteSize readable bytes.
FileTransferRecord FileTransferRecord::FromBytes(const std::uint8_t* bytes) {
    FileTransferRecord record;
    std::memcpy(record.FileName, bytes, FileNameSize);
    record.FileName[FileNameSize - 1] = '\0';
    record.FileAddress = byteorder::GetLe32(&bytes[FileAddressOffset]);
    record.BufferAddress = byteorder::GetLe32(&bytes[BufferAddressOffset]);
    record.Size = byteorder::GetLe32(&bytes[SizeOffset]);
    record.Format = byteorder::GetLe16(&bytes[FormatOffset]);
    record.FileSplitMode = byteorder::GetLe16(&bytes[FileSplitOffset]);
    record.BufferSplitMode = byteorder::GetLe16(&bytes[BufferSplitOffset]);
    record.ClearMode = byteorder::GetLe16(&bytes[ClearModeOffset]);
    return record;
}
