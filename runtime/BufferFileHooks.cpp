/*
 * Moves files and project images in and out of a group's main buffer and its optional second one,
 * and ties the group's selection and the buffer editor to the main buffer. Loads and saves of a
 * chosen buffer go through the group's own file methods, while project images go through the
 * registered memory-file transfer. The main buffer is looked up in OperationState at each use
 * rather than kept. Its selection is a pointer into the group, so it has to be dropped before the
 * group goes.
 */
#include "runtime/BufferFileHooks.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "runtime/GroupHelpers.h"
#include "runtime/MemGroup.h"

using grouploop::HasEntry;
using grouploop::RunEntry;

void RefreshAfterFileStep(TProgramableDevGroup& group) {
    group.RefreshChecksum(true);
    RefreshDeviceView();
}

int RunFileStep(TBuffer* buffer, TransferRecordBytes* record, const FileTransfer& transfer,
                const std::function<void(const TBuffer& buffer)>& done) {
    if (buffer == nullptr || record == nullptr) return 0;
    std::string fileName;
    if (!transfer(*buffer, *record, fileName)) {
        // A load that failed once the reader ran has cleared the buffer or
        // placed part of the file: the view shows at once the checksum of
        // what the buffer now holds, marked as edited, while the file's own
        // checksum stays the saved one.
        if (buffer == OperationState.MainBuffer.get()) {
            ShowChecksum(buffer->UpdateChecksum());
            UpdateFileChanged();
            RefreshDeviceView();
        }
        return 0;
    }
    ShowFileName(fileName.c_str());
    done(*buffer);
    return 1;
}

int LoadBufferFile(TProgramableDevGroup& group, const SecondBuffer& second, bool intoSecond, int fromRecentList,
                   int recentIndex) {
    // Buffer and record are picked by the same flag, so a transfer record is not paired with the
    // other buffer.
    TBuffer* buffer = intoSecond ? second.buffer : OperationState.MainBuffer.get();
    TransferRecordBytes* record = intoSecond ? second.record : group.Transfer.get();
    const int loaded = fromRecentList != 0 ? group.LoadRecentFile(buffer, record, recentIndex, 1)
                                           : group.LoadFileDialog(buffer, record);
    // New data in the second buffer have not been checked, whatever the old
    // ones were.
    if (intoSecond && loaded && second.checked != nullptr) *second.checked = 0;
    return loaded;
}

int LoadChosenBuffer(TProgramableDevGroup& group, const SecondBuffer& second, int fromRecentList, int recentIndex) {
    shell::BufferChoiceDialog* chooser = shell::CurrentBufferChoiceDialog();
    if (chooser == nullptr) return 0;
    const int choice = chooser->ChooseBuffer(second.caption);
    if (choice == shell::BufferChoiceDialog::Cancelled) return 1;
    // Any answer other than Cancelled and SecondBuffer loads the main buffer.
    return LoadBufferFile(group, second, choice == shell::BufferChoiceDialog::SecondBuffer, fromRecentList,
                          recentIndex);
}

void SaveChosenBuffer(TProgramableDevGroup& group, const SecondBuffer& second) {
    shell::BufferChoiceDialog* chooser = shell::CurrentBufferChoiceDialog();
    if (chooser == nullptr) return;
    const int choice = chooser->ChooseBuffer(second.caption);
    // Cancelled matches neither branch, so nothing is saved; unlike the load, an unknown answer
    // does not fall back to the main buffer.
    if (choice == shell::BufferChoiceDialog::SecondBuffer)
        group.SaveFileDialog(second.buffer, second.record);
    else if (choice == shell::BufferChoiceDialog::MainBuffer)
        group.SaveFileDialog(OperationState.MainBuffer.get(), group.Transfer.get());
}

bool ReadBufferImage(std::istream& stream, TBuffer& buffer, std::uint32_t size) {
    shell::MemoryFileTransfer* files = shell::CurrentMemoryFileTransfer();
    if (files == nullptr) return false;
    // A size of 0x20000 with a 0x10000-byte buffer needs 0x10000 bytes in the stream.
    const std::uint64_t wanted = std::min<std::uint64_t>(size, buffer.Size());
    const std::istream::pos_type at = stream.tellg();
    // The length is measured by seeking to the end, so a stream that cannot tell or seek its
    // position is refused.
    if (at == std::istream::pos_type(-1) || !stream.seekg(0, std::ios::end)) return false;
    const std::istream::pos_type end = stream.tellg();
    // Back to the image's start, where the reader has to begin.
    stream.seekg(at);
    // With the image at 100, the end at 356 and 512 bytes wanted, 256 < 512 refuses it before the
    // buffer is touched.
    if (end == std::istream::pos_type(-1) || !stream || static_cast<std::uint64_t>(end - at) < wanted) return false;
    TransferRecordBytes record;
    record.SetTransferSize(size);
    return files->ReadBinary(stream, buffer, record);
}

bool WriteBufferImage(std::ostream& stream, TBuffer& buffer, std::uint32_t size) {
    shell::MemoryFileTransfer* files = shell::CurrentMemoryFileTransfer();
    if (files == nullptr) return false;
    TransferRecordBytes record;
    record.SetTransferSize(size);
    return files->WriteBinary(stream, buffer, record);
}

bool ReadSecondImage(std::istream& stream, const SecondBuffer& second) {
    // Cleared ahead of the early return and the read, so a project without the image, or a failed
    // read, also drops the old result.
    if (second.checked != nullptr) *second.checked = 0;
    if (!second.inProject || second.buffer == nullptr) return true;
    return stream && ReadBufferImage(stream, *second.buffer, static_cast<std::uint32_t>(second.buffer->Size()));
}

void WriteSecondImage(std::ostream& stream, const SecondBuffer& second) {
    if (!second.inProject || second.buffer == nullptr || !stream) return;
    WriteBufferImage(stream, *second.buffer, static_cast<std::uint32_t>(second.buffer->Size()));
}

void SelectMainBuffer(TProgramableDevGroup& group, std::int32_t size) {
    // The end is the last byte's address: a size of 0x8000 gives 0 to 0x7FFF.
    group.BufferRange = {0, size - 1, 2};
    if (TBuffer* buffer = OperationState.MainBuffer.get()) buffer->SetSelection(&group.BufferRange);
    group.RefreshChecksum(false);
}

void DropMainSelection(TProgramableDevGroup& group) {
    // Compared by address, so a selection that another owner has set since stays in place.
    if (TBuffer* buffer = OperationState.MainBuffer.get();
        buffer != nullptr && buffer->Selection() == &group.BufferRange)
        buffer->SetSelection(nullptr);
}

void EditMainBuffer(TProgramableDevGroup& group, std::uint8_t blank, EditRefresh refresh) {
    TBuffer* buffer = OperationState.MainBuffer.get();
    if (buffer == nullptr) return;
    if (HasEntry(FunPreEditBuf)) RunEntry(FunPreEditBuf);
    RunBufferEditor(&group.EditorPosition, *buffer, blank, true, &group.BufferRange);
    // Looked up after the editor has closed and kept, because the refresh below depends on whether
    // the routine ran.
    const bool postEdit = HasEntry(FunPostEditBuf);
    if (postEdit) RunEntry(FunPostEditBuf);
    if (refresh == EditRefresh::Always || (refresh == EditRefresh::AfterPostEdit && postEdit))
        RefreshAfterFileStep(group);
}
