#pragma once
// The buffer-file, editor and project-image hooks a group gives the shell,
// and the group's selection over the main buffer, written once for the
// groups that share them.
//
// TBufferFileHooks is for a group whose main buffer is the image of a file:
// Load runs between the device's edit routines (LoadMainBuffer), Save works
// on the main buffer with the group's transfer record, and every finished
// load or save through the dialog or the recent-file list shows the file's
// name, takes the buffer's checksum as the file's and shows the device
// again. The group supplies the transfer itself (the file formats it offers)
// and may change what follows a finished step.
//
// TSecondBufferHooks is for a group with a second buffer beside the main one
// (an encryption array, an extra buffer, test data): Load and Save ask the
// buffer chooser which of the two they work on, and the project image holds
// the second buffer's image after the main one.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "foundation/CoreServices.h"
#include "foundation/TBuffer.h"
// The second buffer's file commands ask the buffer chooser.
#include "runtime/BufferChoiceDialog.h"
#include "runtime/Kernel.h"
#include "runtime/ProgramableDevGroup.h"

enum class FileStep { LoadRecent, LoadWithDialog, SaveWithDialog };

// What follows a finished step unless the group says otherwise: the checksum
// as the file's and the device view shown again.
void RefreshAfterFileStep(TProgramableDevGroup& group);

template <class Base>
class TBufferFileHooks : public Base {
public:
    using Base::Base;

    int LoadFile(int fromRecentList, int recentIndex) override {
        return this->LoadMainBuffer(fromRecentList, recentIndex);
    }
    int LoadRecentFile(TBuffer* buffer, TransferRecordBytes* record, int recentIndex, int show) override {
        return RunFileStep(FileStep::LoadRecent, buffer, record, recentIndex, show != 0);
    }
    int LoadFileDialog(TBuffer* buffer, TransferRecordBytes* record) override {
        return RunFileStep(FileStep::LoadWithDialog, buffer, record, 0, false);
    }
    void SaveFile() override { SaveFileDialog(OperationState.MainBuffer.get(), this->Transfer.get()); }
    void SaveFileDialog(TBuffer* buffer, TransferRecordBytes* record) override {
        RunFileStep(FileStep::SaveWithDialog, buffer, record, 0, false);
    }

protected:
    // One step with the group's file formats; on success the file's name is
    // returned in fileName. show: the recent-file load says the name.
    virtual bool TransferFile(FileStep step, TBuffer& buffer, TransferRecordBytes& record, int recentIndex, bool show,
                              std::string& fileName) = 0;
    // After the file's name is shown.
    virtual void FileStepDone(FileStep /*step*/, const TBuffer& /*buffer*/) { RefreshAfterFileStep(*this); }

private:
    int RunFileStep(FileStep step, TBuffer* buffer, TransferRecordBytes* record, int recentIndex, bool show) {
        if (buffer == nullptr || record == nullptr) return 0;
        std::string fileName;
        if (!TransferFile(step, *buffer, *record, recentIndex, show, fileName)) return 0;
        ShowFileName(fileName.c_str());
        FileStepDone(step, *buffer);
        return 1;
    }
};

// A group's second buffer as its file commands see it.
struct SecondBuffer {
    const char* caption = "";  // what the buffer chooser calls it
    TBuffer* buffer = nullptr;
    TransferRecordBytes* record = nullptr;
    bool inProject = false;           // whether the project image holds it
    std::int32_t* checked = nullptr;  // cleared when new data come in; null when none is kept
};

// A load of the main buffer (intoSecond false) or of the second buffer, from
// the recent-file list (which says the file's name) or with the dialog; new
// data in the second buffer clear its checked flag.
int LoadBufferFile(TProgramableDevGroup& group, const SecondBuffer& second, bool intoSecond, int fromRecentList,
                   int recentIndex);
// Load and Save on the buffer the chooser picks. A load without a chooser
// fails, a cancelled one loads nothing and counts as done.
int LoadChosenBuffer(TProgramableDevGroup& group, const SecondBuffer& second, int fromRecentList, int recentIndex);
void SaveChosenBuffer(TProgramableDevGroup& group, const SecondBuffer& second);

// The image of a whole buffer (size bytes, cut at the buffer's end) in a
// project stream, through the memory-file transfer. False without one, or
// when the transfer failed. A stream that holds fewer bytes than the image
// is refused with the buffer untouched: a project cut inside its image would
// otherwise leave the rest of the buffer as it was, and chips could be
// programmed from half an image.
bool ReadBufferImage(std::istream& stream, TBuffer& buffer, std::uint32_t size);
bool WriteBufferImage(std::ostream& stream, TBuffer& buffer, std::uint32_t size);
// The second buffer's image after the main one, when the project holds it;
// false when it is missing or cut.
bool ReadSecondImage(std::istream& stream, const SecondBuffer& second);
void WriteSecondImage(std::ostream& stream, const SecondBuffer& second);

template <class Base>
class TSecondBufferHooks : public Base {
public:
    using Base::Base;

    int LoadFile(int fromRecentList, int recentIndex) override {
        return LoadChosenBuffer(*this, SecondBufferFiles(), fromRecentList, recentIndex);
    }
    void SaveFile() override { SaveChosenBuffer(*this, SecondBufferFiles()); }
    bool LoadBufferFromStream(std::istream& stream) override {
        if (!Base::LoadBufferFromStream(stream)) return false;
        const SecondBuffer second = SecondBufferFiles();
        // Whatever the project held, the second buffer is checked afresh.
        if (second.checked != nullptr) *second.checked = 0;
        return ReadSecondImage(stream, second);
    }
    void SaveBufferToStream(std::ostream& stream) override {
        Base::SaveBufferToStream(stream);
        WriteSecondImage(stream, SecondBufferFiles());
    }

protected:
    virtual SecondBuffer SecondBufferFiles() = 0;
};

// The group's selection over the main buffer: all of its size bytes, as the
// buffer's selection, with the checksum over it shown (not as a file's).
void SelectMainBuffer(TProgramableDevGroup& group, std::int32_t size);
// The main buffer drops the group's selection, which goes with the group.
void DropMainSelection(TProgramableDevGroup& group);

// Which refresh follows an edit of the main buffer.
enum class EditRefresh { None, AfterPostEdit, Always };

// The buffer editor on the main buffer at the group's editor position, with
// the group's selection and the checksum refreshed, between the device's
// pre- and post-edit routines (each run where the device has one); blank is
// the erased value the editor shows. Then the checksum as the file's and the
// device view, as refresh asks. Nothing without a main buffer.
void EditMainBuffer(TProgramableDevGroup& group, std::uint8_t blank, EditRefresh refresh);
