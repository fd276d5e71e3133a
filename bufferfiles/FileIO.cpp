#include "bufferfiles/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <istream>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "bufferfiles/ByteOrder.h"
#include "bufferfiles/ConversionImage.h"
#include "bufferfiles/HexText.h"
#include "bufferfiles/IntelHexRecord.h"
#include "bufferfiles/MosTechnologyRecord.h"
#include "bufferfiles/MotorolaSRecord.h"
#include "bufferfiles/PofHooks.h"
#include "bufferfiles/TektronixHexRecord.h"
#include "bufferfiles/TempFile.h"
#include "bufferfiles/TransferSteps.h"
#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "foundation/TBuffer.h"

namespace {

constexpr std::size_t ChunkBytes = 16384;
// Buffer addresses stay below 1 GB.
constexpr std::uint64_t BufferAddressLimit = 0x40000000;
// A record that lies beyond the end of the image and this far out is not laid out.
constexpr std::uint64_t FarImagePosition = 0xFFFFFF;
constexpr std::size_t DetectTextLimit = hextext::KeepLimit;

const FileDialogRecord LoadDialogRecords[3] = {
    {nullptr, "", 0x1804, DataFileFilter},
    {"JED", "", 0, nullptr},
    {"POF", "", 0x1804, PofFileFilter},
};
const FileDialogRecord SaveDialogRecords[3] = {
    {nullptr, "", 0x804, DataFileFilter},
    {"JED", "", 0, nullptr},
    {"POF", "", 0x804, PofFileFilter},
};

// The folder the file dialogs open in: the last data folder when it exists,
// else the data folder.
std::string InitialFolder() {
    std::error_code error;
    if (SystemSettings.LastDataFolder[0] != '\0' &&
        std::filesystem::is_directory(SystemSettings.LastDataFolder, error)) {
        return SystemSettings.LastDataFolder;
    }
    return SystemSettings.DataFolder;
}

void RememberDataFolder(const std::filesystem::path& file) {
    const std::string folder = file.parent_path().string() + "/";
    if (folder.size() < sizeof SystemSettings.LastDataFolder) {
        std::memcpy(SystemSettings.LastDataFolder, folder.c_str(), folder.size() + 1);
    }
}

// The conversion image as the image loader reads it, made a slice at a time
// as the loader comes to it: the buffer's own bytes where the image lies over
// the buffer, the blank byte in the gaps past them, and the placed blocks
// over both in the order of the file, so later records overwrite earlier
// ones. A chunk of gathered bytes is given back as soon as every block it
// holds lies behind the loader: the load holds about one copy of the image,
// part still gathered and part in the buffer, and needs no room in any
// folder. The loader reads forward only; a slice behind the one made last
// cannot be made again.
class ConversionStreamBuf final : public std::streambuf {
public:
    struct Placed {
        const ConversionImage::Block* block;
        std::uint64_t skip;  // bytes of the block in front of the image
        std::uint64_t at;    // image position
        std::size_t length;
    };
    // Writes the buffer's bytes of that many split groups from the first one
    // on into the image at the first group's position.
    using Prefill = std::function<void(std::uint8_t* out, std::uint64_t firstGroup, std::uint64_t groups)>;

    ConversionStreamBuf(ConversionImage& image, std::vector<Placed> placed, std::uint64_t length,
                        std::uint64_t prefillGroups, std::size_t groupSize, std::uint8_t blank, Prefill prefill)
        : image_(image),
          placed_(std::move(placed)),
          length_(length),
          prefillEnd_(prefillGroups * groupSize),
          groupSize_(groupSize),
          blank_(blank),
          prefill_(std::move(prefill)),
          uses_(image.ChunkCount(), 0) {
        order_.resize(placed_.size());
        for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
        std::stable_sort(order_.begin(), order_.end(),
                         [this](std::size_t a, std::size_t b) { return placed_[a].at < placed_[b].at; });
        for (const Placed& p : placed_) ++uses_[p.block->chunk];
        // Bytes that no block places are not needed at all.
        for (std::size_t chunk = 0; chunk < uses_.size(); ++chunk)
            if (uses_[chunk] == 0) image_.ReleaseChunk(chunk);
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::uint64_t at = Position();
        const std::uint64_t sliceStart = at / SliceBytes * SliceBytes;
        if (at >= length_ || sliceStart < madeUpTo_) return traits_type::eof();
        const std::size_t n = Make(sliceStart);
        char* begin = reinterpret_cast<char*>(slice_.data());
        setg(begin, begin + (at - sliceStart), begin + n);
        sliceStart_ = sliceStart;
        return traits_type::to_int_type(*gptr());
    }

    pos_type seekoff(off_type offset, std::ios::seekdir way, std::ios::openmode which) override {
        if (!(which & std::ios::in)) return pos_type(off_type(-1));
        const auto from = static_cast<off_type>(way == std::ios::beg ? 0 : way == std::ios::cur ? Position() : length_);
        return seekpos(pos_type(from + offset), which);
    }

    pos_type seekpos(pos_type position, std::ios::openmode which) override {
        const off_type at = position;
        if (!(which & std::ios::in) || at < 0 || static_cast<std::uint64_t>(at) > length_)
            return pos_type(off_type(-1));
        const auto target = static_cast<std::uint64_t>(at);
        if (eback() != nullptr && target >= sliceStart_ && target <= sliceStart_ + (egptr() - eback())) {
            setg(eback(), eback() + (target - sliceStart_), egptr());
        } else {
            // Made when the loader reads there.
            pending_ = target;
            setg(nullptr, nullptr, nullptr);
        }
        return position;
    }

private:
    // A multiple of every split group size, so a slice starts on a group.
    static constexpr std::size_t SliceBytes = 1 << 16;

    std::uint64_t Position() const {
        return eback() != nullptr ? sliceStart_ + static_cast<std::uint64_t>(gptr() - eback()) : pending_;
    }

    // Lays out the slice from sliceStart on; returns its length.
    std::size_t Make(std::uint64_t sliceStart) {
        const std::uint64_t sliceEnd = std::min<std::uint64_t>(sliceStart + SliceBytes, length_);
        const auto n = static_cast<std::size_t>(sliceEnd - sliceStart);
        slice_.resize(SliceBytes);
        std::fill_n(slice_.begin(), n, blank_);
        if (sliceStart < prefillEnd_) {
            const std::uint64_t prefillTo = std::min(sliceEnd, prefillEnd_);
            prefill_(slice_.data(), sliceStart / groupSize_, (prefillTo - sliceStart) / groupSize_);
        }
        while (next_ < order_.size() && placed_[order_[next_]].at < sliceEnd) active_.push_back(order_[next_++]);
        std::sort(active_.begin(), active_.end());  // the order of the file
        for (const std::size_t i : active_) {
            const Placed& p = placed_[i];
            const std::uint64_t from = std::max(p.at, sliceStart);
            const std::uint64_t to = std::min<std::uint64_t>(p.at + p.length, sliceEnd);
            if (from < to) {
                std::memcpy(slice_.data() + (from - sliceStart), image_.Bytes(*p.block) + p.skip + (from - p.at),
                            static_cast<std::size_t>(to - from));
            }
        }
        std::erase_if(active_, [&](std::size_t i) {
            const Placed& p = placed_[i];
            if (p.at + p.length > sliceEnd) return false;
            if (--uses_[p.block->chunk] == 0) image_.ReleaseChunk(p.block->chunk);
            return true;
        });
        madeUpTo_ = sliceEnd;
        return n;
    }

    ConversionImage& image_;
    std::vector<Placed> placed_;       // in the order of the file
    std::vector<std::size_t> order_;   // placed_ by image position
    std::size_t next_ = 0;             // first of order_ not yet in a slice
    std::vector<std::size_t> active_;  // blocks reaching into the slices to come
    std::uint64_t length_;
    std::uint64_t prefillEnd_;
    std::size_t groupSize_;
    std::uint8_t blank_;
    Prefill prefill_;
    std::vector<std::size_t> uses_;  // blocks of each chunk not yet laid out whole
    std::vector<std::uint8_t> slice_;
    std::uint64_t sliceStart_ = 0;
    std::uint64_t madeUpTo_ = 0;
    std::uint64_t pending_ = 0;
};

// What fits the device's buffer stays loaded; the operator learns which file
// addresses were left out, so that a wrong file or device does not pass
// unnoticed.
void ReportBeyondBuffer(std::uint64_t first, std::uint64_t last) {
    const auto from = static_cast<unsigned long long>(first);
    const auto to = static_cast<unsigned long long>(last);
    PrintMessage(MsgError, "Data at %llxh - %llxh lies beyond the device's buffer, not loaded !", from, to);
    ShowWarningBox("Data at %llxh - %llxh lies beyond the device's buffer, not loaded !", from, to);
}

void ReportReadFailure() {
    ShowErrorBox("File read incomplete !");
    PrintMessage(MsgError, "File read incomplete !");
}

// A save that the system refused names the file and the system's reason,
// in the box as in the log.
void ReportCannotCreate(const char* name, int reason) {
    const char* why = std::strerror(reason != 0 ? reason : EIO);
    ShowErrorBox("Cannot not open file : %s (%s) !", name, why);
    PrintMessage(MsgError, "Cannot not open file : %s (%s) !", name, why);
}

// reason 0: a writer gave up on its own (its box said why) or the operator
// broke off.
void ReportWriteFailure(const char* name, int reason) {
    if (reason == 0) {
        ShowErrorBox("File write error !");
        PrintMessage(MsgError, "File write error !");
        return;
    }
    ShowErrorBox("File %s write error : %s !", name, std::strerror(reason));
    PrintMessage(MsgError, "File %s write error : %s !", name, std::strerror(reason));
}

}  // namespace

FileIO::FileIO(FileTransferRecord& record, TBuffer& buffer, bool blankIsFF, unsigned dataWidth)
    : record_(record), buffer_(buffer), mode_(MemoryMode), blankIsFF_(blankIsFF), dataWidth_(dataWidth) {}

FileIO::FileIO(FileTransferRecord& record, TBuffer& buffer, PofHooks& pof)
    : record_(record), buffer_(buffer), mode_(PofMode), pof_(&pof) {}

FileIO::~FileIO() = default;

bool FileIO::SettingsUsable() const {
    return IsValidSplitMode(record_.FileSplitMode) && IsValidSplitMode(record_.BufferSplitMode) &&
           record_.ClearMode < ClearModeCount;
}

// --- load and save flows ----------------------------------------------------

bool FileIO::Load() {
    if (mode_ == JedecMode) return false;
    shell::TransferDialogs* dialogs = shell::CurrentTransferDialogs();
    if (dialogs == nullptr) return false;
    const auto chosen = dialogs->ChooseFile(true, "Load a file to buffer", LoadDialogRecords[mode_], InitialFolder());
    if (!chosen) return false;
    return LoadPath(*chosen, true, true);
}

bool FileIO::LoadPath(const std::filesystem::path& path, bool withDialog, bool rememberFolder) {
    if (mode_ == JedecMode) return false;
    const std::string name = path.string();
    if (!record_.SetFileName(name.c_str())) {
        PrintMessage(MsgError, "Cannot not open file : %s !", name.c_str());
        return false;
    }
    // The file is read where it lies: a copy in the data folder first would
    // make a load depend on free space there. Only a regular file is taken,
    // so that a load never waits on an endless source (a pipe, a device).
    std::error_code error;
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, error)) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        PrintMessage(MsgError, "Cannot not open file : %s !", record_.FileName);
        return false;
    }
    if (rememberFolder) RememberDataFolder(path);

    bool ok = false;
    if (mode_ == PofMode) {
        PrintMessage(MsgFileRead, "Reading file : %s ...", record_.FileName);
        ok = ReadPof(in);
    } else {
        if (withDialog) {
            record_.Format = DetectFormat(path);
            FileTransferRecord edited = record_;
            shell::TransferDialogs* dialogs = shell::CurrentTransferDialogs();
            if (dialogs == nullptr || !dialogs->EditLoadSettings(edited, static_cast<std::uint32_t>(buffer_.Size())))
                return false;
            record_ = edited;
        }
        if (SettingsUsable()) {
            if (record_.ClearMode != ClearDisable) ClearBuffer(record_.ClearMode);
            PrintMessage(MsgFileRead, "Reading file : %s ...", record_.FileName);
            loadingFile_ = true;
            ok = ReadFormat(in, withDialog);
            loadingFile_ = false;
        }
    }
    in.close();
    if (ok) {
        PrintMessage(MsgFileRead, "Read file complete !");
    } else {
        ReportReadFailure();
    }
    return ok;
}

bool FileIO::Save() {
    if (mode_ == JedecMode) return false;
    shell::TransferDialogs* dialogs = shell::CurrentTransferDialogs();
    if (dialogs == nullptr) return false;
    const auto chosen = dialogs->ChooseFile(false, "Save buffer to a file", SaveDialogRecords[mode_], InitialFolder());
    if (!chosen) return false;
    const std::filesystem::path path(*chosen);
    RememberDataFolder(path);
    std::error_code error;
    if (std::filesystem::exists(path, error) && !AskOkCancel("File already exists, overwrite OK ?")) return false;
    return SavePath(path, true);
}

bool FileIO::SavePath(const std::filesystem::path& path, bool withDialog) {
    if (mode_ == JedecMode) return false;
    const std::string name = path.string();
    // Dialog 111 shows the file about to be written; the record takes it
    // only when the operator confirms.
    FileTransferRecord edited = record_;
    if (!edited.SetFileName(name.c_str())) {
        ReportCannotCreate(name.c_str(), ENAMETOOLONG);
        return false;
    }
    if (mode_ == MemoryMode && withDialog) {
        // Every question is asked before anything is written.
        shell::TransferDialogs* dialogs = shell::CurrentTransferDialogs();
        if (dialogs == nullptr || !dialogs->EditSaveSettings(edited)) return false;
    }
    record_ = edited;
    // The new file is written next to the old one and replaces it only when
    // complete, so a failed save leaves the old file whole.
    errno = 0;
    std::optional<TempFile> temp = TempFile::Create(path.parent_path(), path.filename().string(), ".tmp", path);
    std::ofstream out;
    if (temp) out.open(temp->Path(), std::ios::binary | std::ios::trunc);
    if (!temp || !out) {
        ReportCannotCreate(record_.FileName, errno);
        return false;
    }
    PrintMessage(MsgResult, "Writing file : %s ...", record_.FileName);
    errno = 0;
    binaryWriteReport_.reset();
    deferWriteReport_ = true;
    const bool written = mode_ == PofMode ? WritePof(out) : (SettingsUsable() && WriteFormat(out));
    deferWriteReport_ = false;
    // What the system said when a write of the stream failed (a full disk),
    // for the operator; a writer that refused its settings has no reason.
    out.flush();
    int reason = out.good() ? 0 : errno;
    out.close();
    if (out.fail() && reason == 0) reason = errno;
    bool ok = written && !out.fail() && reason == 0;
    if (ok && !temp->RenameOver(path)) {
        reason = errno;
        ok = false;
    }
    if (ok) {
        // The closing box comes once the file stands complete under its name.
        if (binaryWriteReport_) {
            ShowInfoBox("Write completed,%ld (%lx) bytes written !", static_cast<long>(*binaryWriteReport_),
                        static_cast<unsigned long>(*binaryWriteReport_));
        }
        PrintMessage(MsgResult, "Write file complete !");
    } else {
        ReportWriteFailure(record_.FileName, reason);
    }
    return ok;
}

bool FileIO::ReadFormat(std::istream& in, bool report) {
    switch (record_.Format) {
        case FormatBinary:
            return ReadBinary(in, report);
        case FormatHp64000Abs:
            return ReadHp64000Abs(in);
        case FormatIntelHex:
            return ReadIntelHex(in);
        case FormatMosTechnology:
            return ReadMosTechnology(in);
        case FormatMotorolaS:
            return ReadMotorolaS(in);
        case FormatTektronixHex:
            return ReadTektronixHex(in);
        case FormatStraightHex:
            return ReadStraightHex(in);
        default:
            return false;
    }
}

bool FileIO::WriteFormat(std::ostream& out) {
    switch (record_.Format) {
        case FormatBinary:
            return WriteBinary(out, true);
        case FormatHp64000Abs:
            return WriteHp64000Abs(out);
        case FormatIntelHex:
            return WriteIntelHex(out);
        case FormatMosTechnology:
            return WriteMosTechnology(out);
        case FormatMotorolaS:
            return WriteMotorolaS(out);
        case FormatTektronixHex:
            return WriteTektronixHex(out);
        case FormatStraightHex:
            return WriteStraightHex(out);
        default:
            return false;
    }
}

bool FileIO::ReadPof(std::istream& in) {
    return pof_ != nullptr && pof_->ReadPof(in, buffer_, record_.FileName);
}

bool FileIO::WritePof(std::ostream& out) {
    return pof_ != nullptr && pof_->WritePof(out, buffer_);
}

// --- RecentFileIn -------------------------------------------------------------

RecentFileIn::RecentFileIn(const char* rememberedName, FileTransferRecord& record, TBuffer& buffer, bool blankIsFF,
                           unsigned dataWidth)
    : FileIO(record, buffer, blankIsFF, dataWidth), rememberedName_(rememberedName) {}

RecentFileIn::RecentFileIn(const char* rememberedName, FileTransferRecord& record, TBuffer& buffer, PofHooks& pof)
    : FileIO(record, buffer, pof), rememberedName_(rememberedName) {}

bool RecentFileIn::Load(bool withDialog) {
    if (rememberedName_ == nullptr || rememberedName_[0] == '\0') return false;
    return LoadPath(rememberedName_, withDialog, false);
}

bool RecentFileIn::Save(bool withDialog) {
    if (rememberedName_ == nullptr || rememberedName_[0] == '\0') return false;
    return SavePath(rememberedName_, withDialog);
}

// --- buffer steps -------------------------------------------------------------

void FileIO::ClearBuffer(std::uint16_t clearMode) {
    const std::size_t unitSize = (dataWidth_ + 7) / 8;
    if (clearMode == ClearDisable || clearMode >= ClearModeCount || unitSize == 0) return;
    const std::uint8_t value = clearMode == ClearBlankState ? BlankByte() : clearMode == ClearZeros ? 0x00 : 0xFF;
    std::vector<std::uint8_t> unit(unitSize, value);
    if (dataWidth_ % 8 != 0) unit.back() &= static_cast<std::uint8_t>((1u << (dataWidth_ % 8)) - 1);

    // Whole units per chunk, so every chunk starts on a unit.
    const std::size_t chunkSize = unitSize * std::max<std::size_t>(1, ChunkBytes / unitSize);
    std::vector<std::uint8_t> chunk(chunkSize);
    for (std::size_t i = 0; i < chunkSize; ++i) chunk[i] = unit[i % unitSize];
    const std::uint64_t end = std::min<std::uint64_t>(record_.Size, buffer_.Size());
    for (std::uint64_t address = 0; address < end; address += chunkSize) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, end - address));
        buffer_.Write(chunk.data(), static_cast<BufferAddress>(address), n);
    }
}

std::uint64_t FileIO::WriteCount() const {
    if (record_.BufferAddress >= buffer_.Size()) return 0;
    return std::min<std::uint64_t>(record_.Size, buffer_.Size() - record_.BufferAddress);
}

FileIO::SplitBytes FileIO::GatherSplitBytes() const {
    SplitBytes bytes;
    bytes.recordAddress = record_.BufferAddress;
    const std::uint64_t count = WriteCount();
    if (record_.BufferSplitMode == SplitNormal) {
        bytes.count = count;
        return bytes;
    }
    const SplitGroup split = SplitGroupOf(record_.BufferSplitMode);
    bytes.fromBuffer = false;
    bytes.gathered.reserve(static_cast<std::size_t>(count / split.size + 4));
    std::vector<std::uint8_t> chunk(ChunkBytes);
    for (std::uint64_t done = 0; done < count; done += ChunkBytes) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(ChunkBytes, count - done));
        buffer_.Read(chunk.data(), static_cast<BufferAddress>(record_.BufferAddress + done), n);
        for (std::size_t i = split.index; i < n; i += split.size) bytes.gathered.push_back(chunk[i]);
    }
    bytes.count = bytes.gathered.size();
    return bytes;
}

std::uint64_t FileIO::BufferEndPosition() const {
    const SplitGroup file = SplitGroupOf(record_.FileSplitMode);
    const SplitGroup split = SplitGroupOf(record_.BufferSplitMode);
    const std::uint64_t size = buffer_.Size();
    if (record_.BufferAddress + split.index >= size) return 0;
    return (size - record_.BufferAddress - split.index + split.size - 1) / split.size * file.size;
}

std::uint64_t FileIO::SplitGroupsInImage(std::uint64_t upTo) const {
    const SplitGroup file = SplitGroupOf(record_.FileSplitMode);
    const SplitGroup buffer = SplitGroupOf(record_.BufferSplitMode);
    if (record_.BufferAddress >= buffer_.Size()) return 0;
    const std::uint64_t available = buffer_.Size() - record_.BufferAddress;
    // Only groups whose used byte lies inside the buffer: the image never
    // reads past it.
    return std::min(available > buffer.index ? (available - buffer.index - 1) / buffer.size + 1 : 0,
                    (upTo + file.size - 1) / file.size);
}

void FileIO::SplitToImage(std::uint8_t* image, std::uint64_t firstGroup, std::uint64_t groups) const {
    const SplitGroup file = SplitGroupOf(record_.FileSplitMode);
    const SplitGroup buffer = SplitGroupOf(record_.BufferSplitMode);
    const std::size_t groupsPerChunk = ChunkBytes / std::max(file.size, buffer.size);
    std::vector<std::uint8_t> in;
    for (std::uint64_t group = 0; group < groups; group += groupsPerChunk) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(groupsPerChunk, groups - group));
        std::uint8_t* out = image + group * file.size;
        const BufferAddress address =
            static_cast<BufferAddress>(record_.BufferAddress + (firstGroup + group) * buffer.size);
        // Without a split the buffer's bytes are the image's as they stand.
        if (file.size == 1 && buffer.size == 1) {
            buffer_.Read(out, address, n);
            continue;
        }
        in.resize(groupsPerChunk * buffer.size);
        buffer_.Read(in.data(), address, (n - 1) * buffer.size + buffer.index + 1);
        for (std::size_t k = 0; k < n; ++k)
            std::fill_n(&out[k * file.size], file.size, in[k * buffer.size + buffer.index]);
    }
}

// --- binary image -------------------------------------------------------------

bool FileIO::ReadBinary(std::istream& in, bool report) {
    if (!SettingsUsable()) return false;
    if (record_.FileAddress < baseFileAddress_) {
        ShowErrorBox("The from file address must be larger than (%lx), or the data can not be loaded into buffer !",
                     static_cast<unsigned long>(baseFileAddress_));
        return false;
    }
    return LoadImage(in, record_.FileAddress - baseFileAddress_, report, record_.Format == FormatBinary);
}

bool FileIO::LoadImage(std::istream& in, std::uint64_t offset, bool report, bool binaryFile) {
    std::uint64_t length = transfer::BytesLeft(in);
    if (length <= offset) {
        // Nothing of the file lies at or after the file address: the load
        // has nothing to place and must not count as done.
        if (length < offset || binaryFile) {
            ShowErrorBox("The file address must be less the file size (%ld,%lx) !", static_cast<long>(length),
                         static_cast<unsigned long>(length));
        }
        return false;
    }
    length -= offset;
    const std::uint64_t start = transfer::InputPosition(in);
    in.rdbuf()->pubseekpos(static_cast<std::streamoff>(start + offset), std::ios::in);

    const SplitGroup file = SplitGroupOf(record_.FileSplitMode);
    const SplitGroup buffer = SplitGroupOf(record_.BufferSplitMode);
    std::uint64_t count = length * buffer.size / file.size + (file.index < length % file.size ? 1 : 0);
    const std::uint64_t limit =
        record_.BufferAddress >= BufferAddressLimit ? 0 : BufferAddressLimit - record_.BufferAddress;
    count = std::min({count, static_cast<std::uint64_t>(record_.Size), limit});
    // The file's groups from here on are neither loaded nor in the device's buffer.
    const std::uint64_t cutFrom = std::max((count + buffer.size - 1) / buffer.size * file.size, BufferEndPosition());
    if (buffer_.Size() < record_.BufferAddress + count) buffer_.Resize(record_.BufferAddress + count);

    std::uint64_t placed = 0;
    bool broke = false;
    if (count > 0) {
        transfer::ProgressScope progress("Read a binary file to buffer", count, ChunkBytes);
        const std::size_t groupsPerChunk = ChunkBytes / std::max(file.size, buffer.size);
        std::vector<std::uint8_t> bufferBytes(groupsPerChunk * buffer.size);
        std::vector<std::uint8_t> fileBytes(groupsPerChunk * file.size);
        const std::uint64_t groups = (count + buffer.size - 1) / buffer.size;
        std::uint64_t fileEnd = length;
        for (std::uint64_t group = 0; group < groups; group += groupsPerChunk) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(groupsPerChunk, groups - group));
            const std::uint64_t bufferFrom = group * buffer.size;
            const auto bufferSpan =
                static_cast<std::size_t>(std::min<std::uint64_t>(n * buffer.size, count - bufferFrom));
            const std::uint64_t fileFrom = group * file.size;
            if (fileFrom >= fileEnd) break;
            const auto fileWanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(n * file.size, fileEnd - fileFrom));
            const std::size_t fileGot = transfer::ReadSome(in, fileBytes.data(), fileWanted);
            if (fileGot < fileWanted) fileEnd = fileFrom + fileGot;  // the file ended early
            const BufferAddress address = static_cast<BufferAddress>(record_.BufferAddress + bufferFrom);
            if (file.size == 1 && buffer.size == 1) {
                // Without a split the file's bytes go in as they stand.
                const std::size_t whole = std::min(bufferSpan, fileGot);
                buffer_.Write(fileBytes.data(), address, whole);
                placed += whole;
            } else {
                buffer_.Read(bufferBytes.data(), address, bufferSpan);
                for (std::size_t k = 0; k < n; ++k) {
                    const std::size_t b = k * buffer.size + buffer.index;
                    const std::size_t f = k * file.size + file.index;
                    if (b >= bufferSpan || f >= fileGot) continue;
                    bufferBytes[b] = fileBytes[f];
                    ++placed;
                }
                buffer_.Write(bufferBytes.data(), address, bufferSpan);
            }
            if (!progress.Step()) {
                broke = true;
                break;
            }
        }
    }
    if (broke || placed == 0) return false;
    if (binaryFile && loadingFile_ && cutFrom < length)
        ReportBeyondBuffer(record_.FileAddress + cutFrom, record_.FileAddress + length - 1);
    if (binaryFile && report) {
        ShowInfoBox("Read completed,%ld (%lx) bytes read !", static_cast<long>(placed),
                    static_cast<unsigned long>(placed));
    }
    return true;
}

bool FileIO::WriteBinary(std::ostream& out, bool report) {
    if (!SettingsUsable()) return false;
    const SplitGroup split = SplitGroupOf(record_.BufferSplitMode);
    const std::uint64_t count = WriteCount();
    std::uint64_t written = 0;
    if (count > 0) {
        transfer::ProgressScope progress("Write buffer to a binary file", count, ChunkBytes);
        std::vector<std::uint8_t> chunk(ChunkBytes);
        std::vector<std::uint8_t> selected(ChunkBytes);
        for (std::uint64_t done = 0; done < count; done += ChunkBytes) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(ChunkBytes, count - done));
            buffer_.Read(chunk.data(), static_cast<BufferAddress>(record_.BufferAddress + done), n);
            std::size_t m = 0;
            for (std::size_t i = split.index; i < n; i += split.size) selected[m++] = chunk[i];
            out.write(reinterpret_cast<const char*>(selected.data()), static_cast<std::streamsize>(m));
            if (!out) return false;
            written += m;
            if (!progress.Step()) return false;
        }
    }
    if (report && deferWriteReport_) {
        binaryWriteReport_ = written;
    } else if (report) {
        ShowInfoBox("Write completed,%ld (%lx) bytes written !", static_cast<long>(written),
                    static_cast<unsigned long>(written));
    }
    return true;
}

// --- conversion of the record formats -----------------------------------------

bool FileIO::FinishConversion(ConversionImage& image, Placement placement, bool converted, bool stopAtFarRecord) {
    if (image.Empty()) return converted;
    // The image starts at the lowest address of the file, so records that
    // come out of order are laid out like the others.
    const std::uint64_t base = placement == Placement::Relative ? image.Lowest() : 0;
    baseFileAddress_ = base;
    if (record_.FileAddress < base) {
        ShowErrorBox("The from file address must be larger than (%lx), or the data can not be loaded into buffer !",
                     static_cast<unsigned long>(base));
        return false;
    }
    // The image runs from the file address on; the buffer
    // content laid in first lines up with it, so bytes no record covers keep
    // their content.
    const std::uint64_t origin = record_.FileAddress - base;
    const std::uint64_t extent = image.HighestEnd() - base;
    if (extent <= origin) {
        ShowErrorBox("The file address must be less the file size (%ld,%lx) !", static_cast<long>(extent),
                     static_cast<unsigned long>(extent));
        return false;
    }

    // The buffer is laid in only as far as the file reaches: what lies
    // beyond would be read back unchanged, so a small file costs little in
    // a large buffer.
    const std::uint64_t prefillGroups = SplitGroupsInImage(extent - origin);
    const SplitGroup file = SplitGroupOf(record_.FileSplitMode);
    const SplitGroup split = SplitGroupOf(record_.BufferSplitMode);
    // What the image loader can place at most: nothing past it is laid out.
    const std::uint64_t limit = std::min<std::uint64_t>(
        record_.Size, record_.BufferAddress >= BufferAddressLimit ? 0 : BufferAddressLimit - record_.BufferAddress);
    const std::uint64_t reach = (limit + split.size - 1) / split.size * file.size;
    // Data from here on is neither loaded nor in the device's buffer.
    const std::uint64_t cutFrom = origin + std::max(reach, BufferEndPosition());

    // Where each block goes is settled first, so that the image's length is
    // known before any of it is made.
    using Placed = ConversionStreamBuf::Placed;
    std::vector<Placed> placed;
    placed.reserve(image.Blocks().size());
    bool ok = converted;
    std::uint64_t imageEnd = prefillGroups * file.size;
    using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;  // first and last address
    Range skipped;                                                         // too far out
    Range beyondBuffer;
    const auto widen = [](Range& range, std::uint64_t first, std::uint64_t last) {
        range = range ? std::make_pair(std::min(range->first, first), std::max(range->second, last))
                      : std::make_pair(first, last);
    };
    const auto leaveOut = [&](std::uint64_t first, std::uint64_t last) { widen(skipped, first, last); };
    for (const ConversionImage::Block& block : image.Blocks()) {
        const std::uint64_t position = block.address - base;
        const std::uint64_t end = position + block.length;
        if (position > FarImagePosition && position > origin + imageEnd) {
            ok = false;
            if (stopAtFarRecord) break;
            leaveOut(block.address, block.address + block.length - 1);
            continue;
        }
        if (end <= origin) continue;
        const std::uint64_t skip = position < origin ? origin - position : 0;
        const std::uint64_t at = position + skip - origin;
        if (at < reach) {
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(block.length - skip, reach - at));
            placed.push_back(Placed{&block, skip, at, length});
            imageEnd = std::max(imageEnd, at + length);
        }
        // A block gathers records that follow each other; what of it runs
        // on past the buffer's reach and this far out is left out as a
        // record there would be.
        const std::uint64_t farFrom = std::max({position, FarImagePosition + 1, origin + imageEnd});
        const std::uint64_t nearEnd = std::min(end, farFrom);
        const std::uint64_t cutStart = std::max(position, cutFrom);
        if (cutStart < nearEnd)
            widen(beyondBuffer, block.address + (cutStart - position), block.address + (nearEnd - position) - 1);
        if (farFrom < end) {
            ok = false;
            if (stopAtFarRecord) break;
            leaveOut(block.address + (farFrom - position), block.address + block.length - 1);
        }
    }

    // Data left out must not pass for a complete load.
    if (skipped)
        PrintMessage(MsgError, "Data at %llxh - %llxh lies too far from the rest of the file, not loaded !",
                     static_cast<unsigned long long>(skipped->first), static_cast<unsigned long long>(skipped->second));
    if (beyondBuffer) ReportBeyondBuffer(beyondBuffer->first, beyondBuffer->second);

    // Every byte past the buffer's part that no record covers lies in a gap
    // and takes the blank byte.
    bool loaded = false;
    try {
        ConversionStreamBuf imageBuf(image, std::move(placed), imageEnd, prefillGroups, file.size, BlankByte(),
                                     [this](std::uint8_t* out, std::uint64_t firstGroup, std::uint64_t groups) {
                                         SplitToImage(out, firstGroup, groups);
                                     });
        std::istream in(&imageBuf);
        loaded = LoadImage(in, 0, false, false);
    } catch (const std::bad_alloc&) {
        image.ReleaseBytes();
        PrintMessage(MsgError, "Cannot convert file : %s (%s) !", record_.FileName, std::strerror(ENOMEM));
        return false;
    }
    image.ReleaseBytes();
    return ok && loaded;
}

void FileIO::ReportMissingEndRecord(const ConversionImage& image) const {
    const auto bytes = static_cast<unsigned long long>(image.DataBytes());
    PrintMessage(MsgError, "The file %s ends without an end record and may be incomplete, %llu (%llxh) bytes read !",
                 record_.FileName, bytes, bytes);
}

BufferFileFormat FileIO::DetectFormat(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return FormatBinary;
    const int first = in.get();
    if (first == std::char_traits<char>::eof()) return FormatBinary;
    const char start = static_cast<char>(first);
    if (start == '/' || start == ':' || start == ';' || start == 'S') {
        std::string text;
        for (std::size_t i = 0; i < DetectTextLimit; ++i) {
            const int c = in.get();
            if (c == std::char_traits<char>::eof() || static_cast<char>(c) == start) break;
            text.push_back(static_cast<char>(c));
        }
        switch (start) {
            case ':': {
                IntelHexRecord record;
                return record.Parse(":" + text) && !record.Comment ? FormatIntelHex : FormatBinary;
            }
            case ';':
                return MosTechnologyRecord().Parse(text) ? FormatMosTechnology : FormatBinary;
            case 'S':
                return MotorolaSRecord().Parse(text) ? FormatMotorolaS : FormatBinary;
            default:
                return TektronixHexRecord().Parse(text) ? FormatTektronixHex : FormatBinary;
        }
    }
    std::uint8_t head[30];
    head[0] = static_cast<std::uint8_t>(first);
    in.read(reinterpret_cast<char*>(head + 1), sizeof head - 1);
    if (in.gcount() != static_cast<std::streamsize>(sizeof head - 1)) return FormatBinary;
    if (head[18] == 0 && head[19] == 7 && byteorder::GetBe16(&head[28]) < 256) return FormatHp64000Abs;
    return FormatBinary;
}
