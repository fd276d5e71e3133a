#pragma once
// The folders a test program's environment names for the program's whole
// life, made by its main before the first case and removed when the main
// ends, after every case and the application object are gone:
// - a temporary folder of its own (TMPDIR, which std::filesystem and Qt both
//   read), so that what a case leaves behind is told apart from what the
//   programs running beside it write, and reported;
// - the user's configuration folder (XDG_CONFIG_HOME). Qt keeps its file
//   dialog's state there and works the folder out once per process, from the
//   HOME it sees first; the window fixtures move HOME into a scratch folder
//   of each case, so without a folder of the program's own the dialogs of
//   later cases would write into the first case's folder once it is gone;
// - Qt's runtime folder (XDG_RUNTIME_DIR), which Qt otherwise makes in the
//   temporary folder when the session names none, and never removes.
// The product reads neither XDG variable, and takes the temporary folder
// (the lock file's place of last resort) from std::filesystem as given, so
// it behaves as it would with any other temporary folder.

#include <filesystem>

#include "tests/support/ScratchEnvironment.h"

namespace testsupport {

class ProcessFolders {
public:
    ProcessFolders();
    // Puts the variables back and removes the folders with what is in them.
    ~ProcessFolders();
    ProcessFolders(const ProcessFolders&) = delete;
    ProcessFolders& operator=(const ProcessFolders&) = delete;

    // Every case removes what it made, so at the end the temporary folder is
    // empty again; what is left is named on stderr and the answer is false.
    bool TemporaryFolderLeftEmpty() const;

private:
    SavedVariable savedTemporary_{"TMPDIR"};
    SavedVariable savedConfiguration_{"XDG_CONFIG_HOME"};
    SavedVariable savedRuntime_{"XDG_RUNTIME_DIR"};
    std::filesystem::path root_;  // empty when it could not be made
};

}  // namespace testsupport
