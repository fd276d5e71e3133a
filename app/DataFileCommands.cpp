#include "app/DataFileCommands.h"

#include <QAction>
#include <QMenu>

#include "app/Application.h"
#include "app/MachineDialog.h"
#include "app/MainFrame.h"
#include "bufferfiles/ui/BufferEditor.h"
#include "bufferfiles/ui/EditorDialogs.h"
#include "bufferfiles/ui/TransferDialogs.h"
#include "foundation/ShellInterfaces.h"
#include "groups/ExtraLoopGroup.h"

std::optional<std::string> CRecentDataFiles::RememberedFile(int index) const {
    if (index < 0 || index >= static_cast<int>(RecentEntryCount)) return std::nullopt;
    const std::string& name = list_.Entry(static_cast<std::size_t>(index));
    if (name.empty()) return std::nullopt;
    return name;
}

void CRecentDataFiles::TakeLoadedFile(const std::string& name) {
    list_.Scratch() = name;
}

void InstallMainJobWindows(CMainFrame& frame, RecentList& dataFiles) {
    static QtBufferChoiceDialog chooser;
    static std::unique_ptr<QtMachineChooser> machines;
    machines = std::make_unique<QtMachineChooser>(&frame);
    InstallMachineChooser(machines.get());
    static std::unique_ptr<CRecentDataFiles> recent;
    recent = std::make_unique<CRecentDataFiles>(dataFiles);
    chooser.SetParent(&frame);
    InstallTransferDialogs(&frame);
    InstallBufferEditorRunner(&frame);
    shell::SetBufferChoiceDialog(&chooser);
    shell::SetRecentDataFiles(recent.get());
    QObject::connect(&frame, &QObject::destroyed, [] {
        InstallTransferDialogs(nullptr);
        shell::SetBufferEditorRunner(nullptr);
        shell::SetBufferChoiceDialog(nullptr);
        shell::SetRecentDataFiles(nullptr);
        recent.reset();
        InstallMachineChooser(nullptr);
        machines.reset();
    });
}

// --- the commands ------------------------------------------------------------------------------

void CWKSZ9QUApp::OnLoadFile() {
    if (!CurrentGroup) return;
    // The load puts the file it took into the scratch slot; one that took no
    // file (the buffer choice cancelled) leaves the slot empty.
    DataFiles.Scratch().clear();
    if (CurrentGroup->LoadFile(0, 0) == 0 || DataFiles.Scratch().empty()) return;
    DataFiles.AddScratch();
    BuildDeviceMenus();
}

void CWKSZ9QUApp::OnRecentDataFile(int index) {
    if (!CurrentGroup || index < 0 || index >= static_cast<int>(RecentEntryCount)) return;
    const std::string name = DataFiles.Entry(static_cast<std::size_t>(index));
    const int loaded = CurrentGroup->LoadFile(1, index);
    // Only a file that loaded goes to the top: a failed one would push the
    // files that work down the list.
    if (loaded != 0 && index > 0 && DataFiles.Promote(name)) BuildDeviceMenus();
}
