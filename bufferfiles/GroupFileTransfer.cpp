#include "bufferfiles/GroupFileTransfer.h"

#include <cstring>

#include "bufferfiles/FileIO.h"
#include "bufferfiles/FileTransferRecord.h"
#include "bufferfiles/PofTransfer.h"
#include "bufferfiles/TransferDialogs.h"
#include "foundation/CoreServices.h"
#include "runtime/LogicGroups.h"
#include "runtime/MemGroup.h"
#include "runtime/ProgramableDevGroup.h"

static_assert(TransferRecordBytes::Size == FileTransferRecord::ByteSize,
              "the group keeps the transfer record in its stored form");

namespace shell {
namespace {

RecentDataFiles* recentDataFiles = nullptr;

}  // namespace

void SetRecentDataFiles(RecentDataFiles* files) {
    recentDataFiles = files;
}
RecentDataFiles* CurrentRecentDataFiles() {
    return recentDataFiles;
}

}  // namespace shell

namespace {

// The group's settings as a record; nothing (and the operator is told) when
// the stored bytes cannot be one: a transfer under them would open a file
// the operator never chose or run with a layout no dialog offers.
std::optional<FileTransferRecord> TakeRecord(const TransferRecordBytes& stored) {
    const FileTransferRecord record = FileTransferRecord::FromBytes(stored.Bytes.data());
    const char* defect = nullptr;
    if (std::memchr(stored.Bytes.data(), '\0', FileNameSize) == nullptr) {
        defect = "file name";
    } else if (record.Format >= BufferFileFormatCount) {
        defect = "file format";
    } else if (!IsValidSplitMode(record.FileSplitMode)) {
        defect = "file split mode";
    } else if (!IsValidSplitMode(record.BufferSplitMode)) {
        defect = "buffer split mode";
    } else if (record.ClearMode >= ClearModeCount) {
        defect = "clear mode";
    }
    if (defect == nullptr) return record;
    PrintMessage(MsgError, "The file transfer settings are damaged (%s), no file is transferred !", defect);
    ShowErrorBox("The file transfer settings are damaged (%s), no file is transferred !", defect);
    return std::nullopt;
}

// A device cell wider than this is a damaged device record; its clear unit
// would be absurd, so the transfer works with bytes.
unsigned CellWidth(int dataWidth) {
    return dataWidth >= 1 && dataWidth <= 64 ? static_cast<unsigned>(dataWidth) : 8u;
}

// Stands between one flow and the registered dialogs and notes whether the
// operator cancelled any of them: a cancelled load has already put the chosen
// name and the detected format into the record, which must not reach the
// group.
class DialogWatch final : public shell::TransferDialogs {
public:
    DialogWatch() : inner_(shell::CurrentTransferDialogs()) {
        if (inner_ != nullptr) shell::SetTransferDialogs(this);
    }
    ~DialogWatch() override {
        if (inner_ != nullptr) shell::SetTransferDialogs(inner_);
    }
    DialogWatch(const DialogWatch&) = delete;
    DialogWatch& operator=(const DialogWatch&) = delete;

    bool Cancelled() const { return cancelled_; }

    std::optional<std::string> ChooseFile(bool open, const char* title, const FileDialogRecord& record,
                                          const std::string& initialFolder) override {
        std::optional<std::string> chosen = inner_->ChooseFile(open, title, record, initialFolder);
        if (!chosen) cancelled_ = true;
        return chosen;
    }
    bool EditLoadSettings(FileTransferRecord& record, std::uint32_t bufferSize) override {
        return Note(inner_->EditLoadSettings(record, bufferSize));
    }
    bool EditSaveSettings(FileTransferRecord& record) override { return Note(inner_->EditSaveSettings(record)); }

private:
    bool Note(bool confirmed) {
        if (!confirmed) cancelled_ = true;
        return confirmed;
    }

    shell::TransferDialogs* inner_;
    bool cancelled_ = false;
};

// Gives the group what the flow changed, unless the operator cancelled, and
// the file's name when the data was transferred.
bool Finish(bool transferred, const DialogWatch& watch, const FileTransferRecord& record, TransferRecordBytes& stored,
            std::string& fileName) {
    if (!watch.Cancelled()) stored.Bytes = record.ToBytes();
    if (transferred) fileName = record.FileName;
    return transferred;
}

// One flow over the group's stored settings: `run` transfers the file under
// the record taken from them while the dialogs are watched.
template <typename Run>
bool Flow(TransferRecordBytes& stored, std::string& fileName, Run run) {
    std::optional<FileTransferRecord> record = TakeRecord(stored);
    if (!record) return false;
    DialogWatch watch;
    const bool transferred = run(*record);
    return Finish(transferred, watch, *record, stored, fileName);
}

// A load through the file dialog hands the file it took to the recent list.
bool NoteLoaded(bool loaded, const std::string& fileName) {
    if (shell::RecentDataFiles* files = shell::CurrentRecentDataFiles(); loaded && files != nullptr)
        files->TakeLoadedFile(fileName);
    return loaded;
}

std::optional<std::string> RememberedFile(int recentIndex) {
    const shell::RecentDataFiles* files = shell::CurrentRecentDataFiles();
    if (files == nullptr) return std::nullopt;
    std::optional<std::string> name = files->RememberedFile(recentIndex);
    if (!name || name->empty()) return std::nullopt;
    return name;
}

class GroupMemoryFileTransfer final : public shell::MemoryFileTransfer {
public:
    bool LoadWithDialog(TBuffer& buffer, TransferRecordBytes& transfer, bool erasedIsFF, int dataWidth,
                        std::string& fileName) override {
        return NoteLoaded(Flow(transfer, fileName,
                               [&](FileTransferRecord& record) {
                                   return FileIO(record, buffer, erasedIsFF, CellWidth(dataWidth)).Load();
                               }),
                          fileName);
    }

    bool LoadRecent(TBuffer& buffer, TransferRecordBytes& transfer, int recentIndex, bool show, bool erasedIsFF,
                    int dataWidth, std::string& fileName) override {
        const std::optional<std::string> name = RememberedFile(recentIndex);
        if (!name) return false;
        return Flow(transfer, fileName, [&](FileTransferRecord& record) {
            return RecentFileIn(name->c_str(), record, buffer, erasedIsFF, CellWidth(dataWidth)).Load(show);
        });
    }

    bool SaveWithDialog(TBuffer& buffer, TransferRecordBytes& transfer, bool erasedIsFF, int dataWidth,
                        std::string& fileName) override {
        return Flow(transfer, fileName, [&](FileTransferRecord& record) {
            return FileIO(record, buffer, erasedIsFF, CellWidth(dataWidth)).Save();
        });
    }

    // The image inside a project: no dialog, no information box; the cell
    // description only matters for clearing, which the image never does.
    bool ReadBinary(std::istream& stream, TBuffer& buffer, TransferRecordBytes& transfer) override {
        std::optional<FileTransferRecord> record = TakeRecord(transfer);
        if (!record) return false;
        FileIO io(*record, buffer, true, 8);
        return io.ReadBinary(stream, false);
    }

    bool WriteBinary(std::ostream& stream, TBuffer& buffer, TransferRecordBytes& transfer) override {
        std::optional<FileTransferRecord> record = TakeRecord(transfer);
        if (!record) return false;
        FileIO io(*record, buffer, true, 8);
        return io.WriteBinary(stream, false);
    }
};

// The POF reader and writer need the device's reference core code and its
// option area; a group without them has no POF form to transfer.
bool Usable(const shell::PofDevice& device) {
    return device.Reference != nullptr && device.Options != nullptr;
}

PofTransfer HooksOf(const shell::PofDevice& device) {
    return PofTransfer(device.Records, *device.Reference, *device.Options);
}

class GroupPofFileTransfer final : public shell::PofFileTransfer {
public:
    bool LoadWithDialog(TBuffer& buffer, TransferRecordBytes& transfer, const shell::PofDevice& device,
                        std::string& fileName) override {
        if (!Usable(device)) return false;
        PofTransfer hooks = HooksOf(device);
        return NoteLoaded(
            Flow(transfer, fileName, [&](FileTransferRecord& record) { return FileIO(record, buffer, hooks).Load(); }),
            fileName);
    }

    bool LoadRecent(TBuffer& buffer, TransferRecordBytes& transfer, const shell::PofDevice& device, int recentIndex,
                    bool show, std::string& fileName) override {
        if (!Usable(device)) return false;
        const std::optional<std::string> name = RememberedFile(recentIndex);
        if (!name) return false;
        PofTransfer hooks = HooksOf(device);
        return Flow(transfer, fileName, [&](FileTransferRecord& record) {
            return RecentFileIn(name->c_str(), record, buffer, hooks).Load(show);
        });
    }

    bool SaveWithDialog(TBuffer& buffer, TransferRecordBytes& transfer, const shell::PofDevice& device,
                        std::string& fileName) override {
        if (!Usable(device)) return false;
        PofTransfer hooks = HooksOf(device);
        return Flow(transfer, fileName,
                    [&](FileTransferRecord& record) { return FileIO(record, buffer, hooks).Save(); });
    }

    // A project holds the POF form without a file of its own: a zeroed
    // record, as the memory group's image uses.
    bool ReadPof(std::istream& stream, TBuffer& buffer, const shell::PofDevice& device) override {
        if (!Usable(device)) return false;
        FileTransferRecord record;
        PofTransfer hooks = HooksOf(device);
        FileIO io(record, buffer, hooks);
        return io.ReadPof(stream);
    }

    bool WritePof(std::ostream& stream, TBuffer& buffer, const shell::PofDevice& device) override {
        if (!Usable(device)) return false;
        FileTransferRecord record;
        PofTransfer hooks = HooksOf(device);
        FileIO io(record, buffer, hooks);
        return io.WritePof(stream);
    }
};

GroupMemoryFileTransfer memoryFileTransfer;
GroupPofFileTransfer pofFileTransfer;

}  // namespace

void InstallGroupFileTransfers() {
    shell::SetMemoryFileTransfer(&memoryFileTransfer);
    shell::SetPofFileTransfer(&pofFileTransfer);
}

void UninstallGroupFileTransfers() {
    if (shell::CurrentMemoryFileTransfer() == &memoryFileTransfer) shell::SetMemoryFileTransfer(nullptr);
    if (shell::CurrentPofFileTransfer() == &pofFileTransfer) shell::SetPofFileTransfer(nullptr);
}
