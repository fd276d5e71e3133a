#pragma once
// The buffer-file transfers the operation groups reach through the runtime:
// the memory group's load and save in the buffer-file formats, its remembered-file
// load and the binary image of a project, and the POF load and save of the
// logic-device group with the POF form of a project.
//
// A group keeps its transfer settings as the stored bytes of a project. Each
// transfer takes them as a FileTransferRecord, runs one FileIO over it and
// gives back what the flow changed (the chosen file, the operator's settings
// in dialogs 107 and 111). Settings that are not a usable record (a damaged
// project) are refused with a message before any file or dialog is opened,
// and the group's bytes stay as they were; a cancelled dialog leaves them
// as they were too.

#include <optional>
#include <string>

namespace shell {

// The remembered data files of the File menu (the recent data-file list of
// the application, newest first). The shell registers it; while none is
// registered no remembered file can be loaded.
class RecentDataFiles {
public:
    virtual ~RecentDataFiles() = default;
    // The full path of entry `index` (0 the newest), or nothing when the
    // list holds no such entry.
    virtual std::optional<std::string> RememberedFile(int index) const = 0;
    // The file a load through the file dialog took: it waits in the list's
    // scratch slot, and the Load File command adds it once the group's whole
    // load succeeded.
    virtual void TakeLoadedFile(const std::string& name) = 0;
};

// Registration; nullptr removes it. Not owned.
void SetRecentDataFiles(RecentDataFiles* files);
RecentDataFiles* CurrentRecentDataFiles();

}  // namespace shell

// Registers the memory and POF file transfers with the runtime; called once
// at start-up. The uninstall removes them again (tests), leaving any other
// registration alone.
void InstallGroupFileTransfers();
void UninstallGroupFileTransfers();
