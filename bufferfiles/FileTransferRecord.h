#pragma once
// The settings of one buffer-file transfer: which file, where in it loading
// starts, which buffer range is loaded or saved, the format, the byte-split
// modes and the clearing before a load. One record per operation group; it is
// stored whole (1044 bytes, little-endian) in project files.

#include <array>
#include <cstddef>
#include <cstdint>

// In the order of the format lists of the load and save dialogs.
enum BufferFileFormat : std::uint16_t {
    FormatBinary = 0,
    FormatHp64000Abs = 1,
    FormatIntelHex = 2,
    FormatMosTechnology = 3,
    FormatMotorolaS = 4,
    FormatTektronixHex = 5,
    FormatStraightHex = 6,
};
inline constexpr std::uint16_t BufferFileFormatCount = 7;

// Bytes are taken in groups and one byte of each group is used.
enum SplitMode : std::uint16_t {
    SplitNormal = 0,
    SplitEven = 1,
    SplitOdd = 2,
    SplitFirstOf4 = 3,
    SplitSecondOf4 = 4,
    SplitThirdOf4 = 5,
    SplitFourthOf4 = 6,
};
inline constexpr std::uint16_t SplitModeCount = 7;

struct SplitGroup {
    unsigned size;   // bytes per group
    unsigned index;  // the byte of the group that is used
};
// Group of a split mode; callers check the mode with IsValidSplitMode first.
SplitGroup SplitGroupOf(std::uint16_t mode);
inline bool IsValidSplitMode(std::uint16_t mode) {
    return mode < SplitModeCount;
}

enum ClearMode : std::uint16_t {
    ClearDisable = 0,
    ClearBlankState = 1,
    ClearZeros = 2,
    ClearOnes = 3,
};
inline constexpr std::uint16_t ClearModeCount = 4;

inline constexpr std::size_t FileNameSize = 1024;

struct FileTransferRecord {
    static constexpr std::size_t ByteSize = 1044;
    using Bytes = std::array<std::uint8_t, ByteSize>;

    char FileName[FileNameSize] = {};  // full path, NUL-terminated
    std::uint32_t FileAddress = 0;     // offset into the file's data image where loading starts
    std::uint32_t BufferAddress = 0;   // first buffer byte loaded or saved
    std::uint32_t Size = 0;            // number of buffer bytes loaded or saved
    std::uint16_t Format = FormatBinary;
    std::uint16_t FileSplitMode = SplitNormal;  // loading only
    std::uint16_t BufferSplitMode = SplitNormal;
    std::uint16_t ClearMode = ClearDisable;  // loading only

    // Stores the name when it fits with its terminator; false leaves the
    // record unchanged.
    bool SetFileName(const char* name);

    Bytes ToBytes() const;
    // Takes the record as stored; the name is kept terminated even when the
    // stored bytes hold no NUL.
    static FileTransferRecord FromBytes(const std::uint8_t* bytes);
};

// List texts of the dialogs: the format list of the load dialog (its first
// entry has a trailing blank) and of the save dialog, the split-mode list and
// the clear-mode buttons.
extern const char* const LoadFormatTexts[BufferFileFormatCount];
extern const char* const SaveFormatTexts[BufferFileFormatCount];
extern const char* const SplitModeTexts[SplitModeCount];
extern const char* const ClearModeTexts[ClearModeCount];
