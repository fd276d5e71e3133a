#pragma once
// The buffer-file, editor and project-image steps a group gives the shell,
// and the group's selection over the main buffer, written once as plain
// functions for the groups that share them.
//
// A group whose main buffer is the image of a file runs each load or save
// through RunFileStep with its own file formats: a finished step shows the
// file's name, and the group then does what follows (by default the
// buffer's checksum taken as the file's and the device shown again).
//
// A group with a second buffer beside the main one (an encryption array, an
// extra buffer, test data) describes it as a SecondBuffer: Load and Save ask
// the buffer chooser which of the two they work on, and the project image
// holds the second buffer's image after the main one.

#include <cstdint>
#include <functional>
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

// One step with a group's file formats: on success the file's name is
// returned in fileName.
using FileTransfer = std::function<bool(TBuffer& buffer, TransferRecordBytes& record, std::string& fileName)>;
// Runs one load or save on the buffer with the transfer record: the
// transfer, then the file's name shown and done (given the buffer). 0
// without a buffer or record, or when the transfer failed.
int RunFileStep(TBuffer* buffer, TransferRecordBytes* record, const FileTransfer& transfer,
                const std::function<void(const TBuffer& buffer)>& done);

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
// false when it is missing or cut. Whatever the project held, the second
// buffer is checked afresh.
bool ReadSecondImage(std::istream& stream, const SecondBuffer& second);
void WriteSecondImage(std::ostream& stream, const SecondBuffer& second);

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
