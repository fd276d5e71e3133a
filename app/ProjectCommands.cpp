// The Project menu and the state the program keeps between runs: saving the
// current device's whole state as a project with its description, loading a
// project from the dialog or the recent list, and the last state written at
// exit and read back at start-up.

#include <QCoreApplication>
#include <QStringList>
#include <cstring>

#include "app/Application.h"
#include "app/MainFrame.h"
#include "app/MessageLogView.h"
#include "app/ProjectDialogs.h"
#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "link/ProgrammerDetection.h"

namespace {

// The folder the project dialogs remember; a folder longer than the field
// is not remembered rather than remembered cut.
void RememberProjectFolder(const std::filesystem::path& path) {
    const std::string folder = path.parent_path().string();
    if (folder.size() >= sizeof SystemSettings.LastProjectFolder) return;
    std::memset(SystemSettings.LastProjectFolder, 0, sizeof SystemSettings.LastProjectFolder);
    std::memcpy(SystemSettings.LastProjectFolder, folder.data(), folder.size());
}

}  // namespace

std::string ProgramCommandLine() {
    return QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')).toStdString();
}

void CWKSZ9QUApp::AnnounceProject(const std::filesystem::path& path, const ProjectDescription& description) {
    BuildDeviceMenus();
    const std::string name = path.string();
    ShowFileName(name.c_str());
    RefreshDeviceView();
    ShowInfoBox("Load project file : %s !", name.c_str());
    PrintMessage(MsgInfo, "Load project : %s !", name.c_str());
    PrintMessage(MsgInfo, "Description  : %s", description.Description().c_str());
    PrintMessage(MsgInfo, "Author       : %s", description.Author().c_str());
}

void CWKSZ9QUApp::OnSaveProject() {
    // Only a device's state can be saved; the command shows only with one.
    if (!CurrentGroup) return;
    const std::optional<std::filesystem::path> chosen =
        ChooseProjectFile(frame_.get(), ProjectDialogKind::Save, std::string());
    if (!chosen) return;
    // Saving over a project offers its description and author for editing.
    ProjectDescription description = ExistingProjectDescription(*chosen);
    if (!RunProjectDescription(frame_.get(), *chosen, description)) return;
    // Only a project the operator confirmed becomes the current one.
    ProjectPath = chosen->string();
    RememberProjectFolder(*chosen);
    if (!SaveProjectFile(*chosen, description, Selection, *CurrentGroup)) return;
    PrintMessage(MsgInfo, "Save environment to : %s !", ProjectPath.c_str());
    RecentProjects.Add(ProjectPath);
    BuildDeviceMenus();
}

void CWKSZ9QUApp::OnLoadProject() {
    const std::optional<std::filesystem::path> chosen =
        ChooseProjectFile(frame_.get(), ProjectDialogKind::Load, ProjectPath);
    if (!chosen) return;
    ProjectDescription description;
    // A project that does not load leaves the current one as it was.
    if (!LoadProjectFile(*chosen, description, Selection, CurrentGroup)) {
        BuildDeviceMenus();
        return;
    }
    ProjectPath = chosen->string();
    RememberProjectFolder(*chosen);
    AnnounceProject(*chosen, description);
    RecentProjects.Add(ProjectPath);
    BuildDeviceMenus();
}

bool CWKSZ9QUApp::LoadProjectByName(const std::filesystem::path& path) {
    ProjectDescription description;
    if (!LoadProjectFile(path, description, Selection, CurrentGroup)) {
        BuildDeviceMenus();
        return false;
    }
    AnnounceProject(path, description);
    return true;
}

void CWKSZ9QUApp::OnRecentProject(int index) {
    if (index < 0 || index >= static_cast<int>(RecentEntryCount)) return;
    const std::string path = RecentProjects.Entry(static_cast<std::size_t>(index));
    if (path.empty()) return;
    LoadProjectByName(path);
    if (index > 0) RecentProjects.Promote(path);
    BuildDeviceMenus();
}

LastStateShell CWKSZ9QUApp::MakeLastStateShell(const std::string& commandLine) {
    LastStateShell shell{Selection, CurrentGroup, DataFiles, RecentProjects, commandLine, {}, {}, {}, true};
    shell.ProjectLoaded = [this](const std::filesystem::path& path, const ProjectDescription& description,
                                 bool announce) {
        if (announce) {
            AnnounceProject(path, description);
        } else {
            BuildDeviceMenus();
        }
    };
    // The USB program has found its programmer before the project loads; the
    // printer-port program searches only afterwards. The project's device
    // emptied the view: its connection lines come back on screen, but they
    // are on record already.
    if (edition_.Kind == Edition::Usb) {
        shell.RepeatConnection = [this] {
            CMsgLog* log = frame_ ? frame_->findChild<CMsgLog*>() : nullptr;
            if (log == nullptr) {
                RepeatConnectionLines();
                return;
            }
            log->ShowAgain([] { RepeatConnectionLines(); });
        };
    }
    shell.SaveEditionState = [this] {
        if (link_) link_->SaveEditionState();
    };
    shell.StatisticsAtExit = edition_.StatisticsAtExit;
    return shell;
}

void CWKSZ9QUApp::LoadLastState(const std::string& commandLine) {
    LastStateShell shell = MakeLastStateShell(commandLine);
    ::LoadLastState(shell);
    // The recent items belong to the menus even when no project loaded.
    BuildDeviceMenus();
}

void CWKSZ9QUApp::SaveLastState() {
    LastStateShell shell = MakeLastStateShell(std::string());
    ::SaveLastState(shell);
}
