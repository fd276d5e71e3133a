#pragma once
// Moves data between a data file and a memory buffer under one
// FileTransferRecord: the load and save flows the operation groups start
// from the File menu, the binary image reader and writer every format ends
// in, the buffer-file formats (BufferFileFormat) and the hooks for POF files.
//
// A FileIO lives for one load or save. The text formats do not write into
// the buffer themselves: they gather the file's data records and load them
// as a binary image, laid out slice by slice as the binary image loader
// reads it, exactly as a Binary file.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

#include "bufferfiles/FileTransferRecord.h"
#include "bufferfiles/TransferDialogs.h"

class TBuffer;
class PofHooks;
class ConversionImage;

class FileIO {
public:
    enum Mode : int { MemoryMode = 0, JedecMode = 1, PofMode = 2 };

    // The memory buffer with the buffer-file formats. blankIsFF: an erased cell of
    // the device reads 0xFF (else 0x00); dataWidth in bits.
    FileIO(FileTransferRecord& record, TBuffer& buffer, bool blankIsFF, unsigned dataWidth);
    // POF files of a logic device.
    FileIO(FileTransferRecord& record, TBuffer& buffer, PofHooks& pof);
    virtual ~FileIO();

    FileIO(const FileIO&) = delete;
    FileIO& operator=(const FileIO&) = delete;

    // The flows with the file chooser; true only when the operator confirmed
    // and the data was transferred.
    virtual bool Load();
    virtual bool Save();

    // The binary image between the stream's current position and the buffer
    // under the record. The project operations call them with report false.
    bool ReadBinary(std::istream& in, bool report);
    bool WriteBinary(std::ostream& out, bool report);

    bool ReadPof(std::istream& in);
    bool WritePof(std::ostream& out);

    // Readers (input at the start of the file) and writers of the formats.
    bool ReadHp64000Abs(std::istream& in);
    bool WriteHp64000Abs(std::ostream& out);
    bool ReadIntelHex(std::istream& in);
    bool WriteIntelHex(std::ostream& out);
    bool ReadMotorolaS(std::istream& in);
    bool WriteMotorolaS(std::ostream& out);
    bool ReadMosTechnology(std::istream& in);
    bool WriteMosTechnology(std::ostream& out);
    bool ReadTektronixHex(std::istream& in);
    bool WriteTektronixHex(std::ostream& out);
    bool ReadStraightHex(std::istream& in);
    bool WriteStraightHex(std::ostream& out);

    // Writes the clear value of the mode over buffer addresses 0 to size - 1
    // of the record, unit by unit.
    void ClearBuffer(std::uint16_t clearMode);

    static BufferFileFormat DetectFormat(const std::filesystem::path& path);

    // The bytes a writer takes: the record's range cut at the end of the
    // buffer, with the buffer split mode applied.
    struct SplitBytes {
        std::uint64_t count = 0;          // bytes to write
        std::uint64_t recordAddress = 0;  // address of the first one
        bool fromBuffer = true;           // read straight from the buffer at recordAddress
        std::vector<std::uint8_t> gathered;
    };
    SplitBytes GatherSplitBytes() const;

    // The file address the image of the last conversion starts at.
    std::uint64_t BaseFileAddress() const { return baseFileAddress_; }
    Mode TransferMode() const { return mode_; }

protected:
    // Steps of the load and save flows shared with RecentFileIn.
    bool LoadPath(const std::filesystem::path& path, bool withDialog, bool rememberFolder);
    bool SavePath(const std::filesystem::path& path, bool withDialog);
    bool ReadFormat(std::istream& in, bool report);
    bool WriteFormat(std::ostream& out);

    FileTransferRecord& record_;

private:
    enum class Placement { Relative, Absolute };

    bool LoadImage(std::istream& in, std::uint64_t offset, bool report, bool binaryFile);
    bool FinishConversion(ConversionImage& image, Placement placement, bool converted, bool stopAtFarRecord);
    // A file of a format that has an end record ended without it: the load
    // goes on, but the operator learns that the file may have been cut short.
    void ReportMissingEndRecord(const ConversionImage& image) const;
    // The buffer from the buffer address on, laid into the image as the
    // image loader reads it back: the split groups that lie before the image
    // position upTo, and the buffer's bytes of the groups from firstGroup on
    // (each written file-split-group-size times), image pointing at the
    // first one's position.
    std::uint64_t SplitGroupsInImage(std::uint64_t upTo) const;
    void SplitToImage(std::uint8_t* image, std::uint64_t firstGroup, std::uint64_t groups) const;
    // The image position (from the file address on) whose group of file
    // bytes would land past the end of the buffer, the device's buffer.
    std::uint64_t BufferEndPosition() const;
    bool SettingsUsable() const;
    std::uint8_t BlankByte() const { return blankIsFF_ ? 0xFF : 0x00; }
    std::uint64_t WriteCount() const;

    TBuffer& buffer_;
    Mode mode_;
    bool blankIsFF_ = true;
    unsigned dataWidth_ = 8;
    PofHooks* pof_ = nullptr;
    std::uint64_t baseFileAddress_ = 0;
    // A data file is being read (not the image inside a project): data that
    // falls past the device's buffer is reported.
    bool loadingFile_ = false;
    // While a save writes its temporary file, the binary writer's closing
    // box waits here until the file stands under its own name.
    bool deferWriteReport_ = false;
    std::optional<std::uint64_t> binaryWriteReport_;
};

// A load or save of one remembered file of the recent data-file list.
class RecentFileIn : public FileIO {
public:
    RecentFileIn(const char* rememberedName, FileTransferRecord& record, TBuffer& buffer, bool blankIsFF,
                 unsigned dataWidth);
    RecentFileIn(const char* rememberedName, FileTransferRecord& record, TBuffer& buffer, PofHooks& pof);

    bool Load() override { return Load(true); }
    bool Save() override { return Save(true); }
    // Without the file chooser; dialog 107 or 111 only when asked for. The
    // save asks no overwrite question: the file is the operator's own.
    bool Load(bool withDialog);
    bool Save(bool withDialog);

private:
    const char* rememberedName_;
};
