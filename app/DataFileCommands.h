#pragma once
// The main job's windows from the File and Device menus: the file chooser
// and the load and save dialogs, the buffer editor and the buffer chooser,
// and the machine choice of the connection, registered with the core for the
// main window; and the recent data files of the File menu.

#include <optional>
#include <string>

#include "app/LastState.h"
#include "bufferfiles/GroupFileTransfer.h"

class CMainFrame;

// The recent data-file list as the groups' file loads see it: the
// remembered-file load reads it, a load through the file dialog puts its
// file into the scratch slot.
class CRecentDataFiles final : public shell::RecentDataFiles {
public:
    explicit CRecentDataFiles(RecentList& list) : list_(list) {}
    std::optional<std::string> RememberedFile(int index) const override;
    void TakeLoadedFile(const std::string& name) override;

private:
    RecentList& list_;
};

// Registers the windows for the frame; they go when the frame goes.
void InstallMainJobWindows(CMainFrame& frame, RecentList& dataFiles);
