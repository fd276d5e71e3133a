#pragma once
// The application object of both programs: the start-up sequence (core
// registrations, program folder, splash, main window, the edition's link
// object over the programmer the program chose, the connection steps) and the
// clean-up at exit. What differs between the editions is read from their
// description (app/EditionDescription.h). Menu commands that need no window
// of their own arrive here from the frame.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/EditionDescription.h"
#include "app/LastState.h"
#include "runtime/DeviceSelectionRecord.h"
#include "runtime/GroupFactory.h"

namespace usbport {
class Bus;
}
class CMainFrame;
class ProgramSounds;

// The product's name text: the window title without a programmer, the
// caption of the system's boxes.
inline constexpr const char* ProductNameText = "Orbelin-Vantu";

inline constexpr const char* CompanyKeyText = "Quarrick Instruments Corp.";

// The images the programmer takes, read from the program folder: the USB
// unit's bridge firmware at connection, the module configuration at the start
// of every operation (both editions).
inline constexpr const char* BridgeFirmwareName = "z9qbridge.bin";
inline constexpr const char* ModuleImageName = "z9qmodule.bin";
// A file of the program folder; empty when it cannot be read.
std::vector<std::uint8_t> ReadProgramFile(const char* name);

// The splash shows for this long unless the operator dismisses it first.
inline constexpr int SplashMilliseconds = 2000;

struct StartOptions {
    bool showSplash = true;
    // The message log view and the shell's boxes and dialogs; tests that
    // script the shell leave them out.
    bool shellWindows = true;
    // Empty: the folder of the running program.
    std::string programFolder;
    // The text after the program's name: a project to load at start.
    std::string commandLine;
    // The program's own pass and fail sounds (app/ProgramSounds.h); tests
    // that record the sounds with a fake output leave them off.
    bool playSounds = true;
};

class CWKSZ9QUApp {
public:
    // The application object of the edition described (the USB one unless a
    // program says otherwise); it becomes the running edition.
    explicit CWKSZ9QUApp(const EditionDescription& edition = UsbEdition());
    ~CWKSZ9QUApp();
    CWKSZ9QUApp(const CWKSZ9QUApp&) = delete;
    CWKSZ9QUApp& operator=(const CWKSZ9QUApp&) = delete;

    // The start-up sequence over the programmer the program chose. False ends
    // the program.
    bool InitInstance(const ProgrammerAccess& access, const StartOptions& options);
    bool InitInstance(usbport::Bus& bus, const StartOptions& options) {
        return InitInstance(ProgrammerAccess{.Bus = &bus}, options);
    }
    // The clean-up after the main window closed; safe to call more than once.
    int ExitInstance();

    CMainFrame* MainFrame() const { return frame_.get(); }
    const EditionDescription& Description() const { return edition_; }

    // --- commands ------------------------------------------------------------------
    // Command 32800: "Get connection" or "Parallel Port", as the edition says.
    void OnConnectionCommand();
    // The presence check in front of the hardware commands.
    bool CheckProgrammer();
    void OnChangeDevice();
    // The part of a device change after the choice: new run settings, the
    // family's group, the device menus.
    void ChangeDevice(const DeviceSelectionRecord& record);
    void OnAbout();
    // File > Load File and the recent data files of the File menu (0 the newest).
    void OnLoadFile();
    void OnRecentDataFile(int index);
    // The frame's close: the last state is saved and the current group goes
    // before the window does.
    void OnFrameClose();

    // --- projects and the last state (ProjectCommands.cpp) -----------------------
    void OnSaveProject();
    void OnLoadProject();
    // A recent project: loaded by name, then moved to the top of the list
    // whatever the load gave.
    void OnRecentProject(int index);
    bool LoadProjectByName(const std::filesystem::path& path);
    // The folders, the command-line or last-state project and the recent
    // lists of the previous run.
    void LoadLastState(const std::string& commandLine);
    void SaveLastState();

    // Rebuilds the device-dependent popups for the current group.
    void BuildDeviceMenus();

    // Told the current device's name whenever a group stands for a device
    // (after a choice, a project or the last state; the same name may come
    // again). The programs hand it to a simulated unit, whose sockets then
    // hold chips of that device.
    using DeviceWatch = std::function<void(const std::string& deviceName)>;
    void WatchDevice(DeviceWatch watch) { deviceWatch_ = std::move(watch); }

    // The device selection dialog plugs in here: fills the record and returns
    // true on OK. Without one the command behaves as Cancel.
    using DeviceChooser = bool (*)(CMainFrame* frame, DeviceSelectionRecord& record);
    static void InstallDeviceChooser(DeviceChooser chooser);

    DeviceSelectionRecord Selection;
    std::uint32_t CapabilityWord = 0;
    bool ConfigFlag = false;
    std::string ProjectPath;
    GroupPtr CurrentGroup;
    // The recent data files and projects, newest first; written with the
    // last state and read back at start-up.
    RecentList DataFiles;
    RecentList RecentProjects;

private:
    void ShowSplash();
    // After a project was loaded: the device menus, the file text, the box
    // and the log lines that name it.
    void AnnounceProject(const std::filesystem::path& path, const ProjectDescription& description);
    LastStateShell MakeLastStateShell(const std::string& commandLine);

    const EditionDescription& edition_;
    std::unique_ptr<EditionLink> link_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<ProgramSounds> sounds_;
    std::vector<std::uint8_t> moduleImage_;
    DeviceWatch deviceWatch_;
    bool started_ = false;
};

// The application object of the printer-port program: the same shell on the
// parallel-port edition.
class CWKSZ9QApp final : public CWKSZ9QUApp {
public:
    CWKSZ9QApp() : CWKSZ9QUApp(ParallelPortEdition()) {}
};

// The program's arguments after its name, as one text: a project's name.
// Qt's own options are taken out first.
std::string ProgramCommandLine();

// The one application object while it exists; nullptr otherwise.
CWKSZ9QUApp* TheApp();

// The About box's first line for the product name.
std::string AboutVersionLine();
// The dated line with every "2002" replaced by the year.
std::string DatedLineForYear(int year);
