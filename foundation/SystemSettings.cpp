#include "foundation/SystemSettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/FolderFallbackReport.h"
#include "platform/Paths.h"

namespace {

constexpr const char* LockFileName = "KSZ9Q.tkn";
constexpr const char* MakerFolderName = "Halvenstone Inc.";
constexpr const char* ProductFolderName = "Orbelin-Vantu";

// Copies text into a fixed char array; false (and the array emptied) when it
// does not fit, because a cut path would name another file.
template <std::size_t N>
bool StorePath(char (&dest)[N], const std::string& text) {
    if (text.size() >= N) {
        dest[0] = '\0';
        return false;
    }
    std::memcpy(dest, text.c_str(), text.size() + 1);
    return true;
}

// Cuts text to fit; for descriptive texts only.
template <std::size_t N>
void StoreText(char (&dest)[N], const std::string& text) {
    std::snprintf(dest, N, "%s", text.c_str());
}

constexpr void ResetRun(TSystemSettings& s) {
    s.PendingMessage = 0;
    s.LinkErrorFlag = 0;
    s.ConfigurationCode = 0;
    s.CurrentOperation = 1;
    s.UsesConfigBitSet = 1;
    s.HasConfiguration = 0;
    s.ConfigBitSetEntry = nullptr;
    s.ConfigSetEntry = nullptr;
    s.FirstCycle = 1;
    s.MassProductionRunning = 0;
    s.ConcurrentMode = 0;
    s.ProgrammingHalf = 1;
    s.MassProductionLoopMode = 0;
    s.InsertionTimerEnabled = 0;
    s.ForceStartAll = 0;
    s.CycleModuleMask = 0;
    s.ProductionStatistics = {1000, 0, 5, 0, 0};
    for (int i = 0; i < ModuleCount; ++i) {
        s.ModuleStatus[i] = ModuleIdle;
        s.ProgressModuleCodes[i] = ProgressIdle;
        s.MonitorModuleCodes[i] = MonitorStandby;
        s.ViewModuleCodes[i] = 13;
    }
    s.SocketSetting = 0;
    for (auto& mask : s.SocketPinMasks) {
        mask = 0;
    }
}

// The record as it stands before InitSystemSettings has found the folders:
// constant-initialised, so code running in other static initialisers already
// sees the module defaults.
constexpr TSystemSettings StartSettings() {
    TSystemSettings s{};
    s.ModuleSelection = {0, 0x00FF};
    s.CurrentModule = 0;
    s.ActiveModuleMask = 0xFF;
    s.InactiveModuleMask = 0;
    s.UsableModuleMask = 0xFF;
    s.SocketState[0] = 0;
    for (int i = 1; i < ModuleCount; ++i) {
        s.SocketState[i] = ModuleAbsent;
    }
    ResetRun(s);
    return s;
}

std::string FolderText(const std::filesystem::path& folder) {
    std::string text = folder.string();
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text;
}

// Lays out the data folder and lock file below base; false when the texts do
// not fit the record.
bool PlaceFolders(TSystemSettings& s, const std::filesystem::path& base) {
    const std::string baseText = FolderText(base);
    const std::string maker = baseText + MakerFolderName + "/";
    const std::string data = maker + ProductFolderName + "/";
    if (!StorePath(s.LockFilePath, baseText + LockFileName) || !StorePath(s.DataFolder, data)) {
        s.LockFilePath[0] = '\0';
        s.DataFolder[0] = '\0';
        return false;
    }
    // Folders that already exist are fine; a folder that cannot be made shows
    // up later when a file is written there.
    std::error_code ec;
    std::filesystem::create_directory(maker, ec);
    std::filesystem::create_directory(data, ec);
    return true;
}

bool fallbackReported = false;

void ReportFallbackOnce(const std::string& text) {
    if (!fallbackReported) {
        fallbackReported = true;
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

}  // namespace

constinit TSystemSettings SystemSettings = StartSettings();

void ResetSystemSettings() {
    SystemSettings = StartSettings();
}

void ForgetFolderFallbackReport() {
    fallbackReported = false;
}

void TSystemSettings::ResetRunSettings() {
    ResetRun(*this);
}

TSystemSettings& InitSystemSettings() {
    TSystemSettings& s = SystemSettings;
    s.ModuleSelection = {0, 0x00FF};
    s.CurrentModule = 0;
    s.ActiveModuleMask = 0xFF;
    s.InactiveModuleMask = 0;
    s.UsableModuleMask = 0xFF;
    s.LastDataFolder[0] = '\0';
    s.LastProjectFolder[0] = '\0';
    s.SocketState[0] = 0;
    for (int i = 1; i < ModuleCount; ++i) {
        s.SocketState[i] = ModuleAbsent;
    }

    // An empty lock-file path would later read as "another copy holds the
    // lock" and the programmer would never connect, so a missing documents
    // folder falls back to the home folder and, failing that, to the temp
    // folder with the working folder for data.
    bool placed = false;
    if (auto documents = platform::DocumentsFolder()) {
        placed = PlaceFolders(s, *documents);
    }
    if (!placed) {
        const char* home = std::getenv("HOME");
        std::error_code ec;
        if (home != nullptr && *home != '\0' && std::filesystem::is_directory(home, ec)) {
            placed = PlaceFolders(s, home);
        }
        if (placed) {
            ReportFallbackOnce(std::string("No documents folder; keeping data below ") + home);
        }
    }
    if (!placed) {
        std::error_code ec;
        std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
        if (ec) {
            temp = "/tmp";
        }
        s.DataFolder[0] = '\0';
        StorePath(s.LockFilePath, FolderText(temp) + LockFileName);
        ReportFallbackOnce("No documents or home folder; keeping data in the working folder");
    }

    // Stands in for the Windows version description: names the kernel.
    StoreText(s.SystemDescription, platform::SystemDescription());

    s.ProgrammerSerial[0] = '\0';
    s.ProgrammerIdentity = {};
    s.ResetRunSettings();
    return s;
}
