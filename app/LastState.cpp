#include "app/LastState.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "app/EditionDescription.h"
#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "link/ProgrammerDetection.h"
#include "platform/ByteOrder.h"

namespace {

constexpr char RecentHeader[12] = "Recent File";  // with its NUL
constexpr const char* LastStateDescription = "Last status !";
constexpr const char* LastStateAuthor = "System";

std::filesystem::path InDataFolder(const std::string& name) {
    return std::filesystem::path(SystemSettings.DataFolder) / name;
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A folder in its fixed field of PathTextSize bytes, zero-filled behind the text.
void PutFolder(std::uint8_t* field, const char* folder) {
    std::memcpy(field, folder, strnlen(folder, PathTextSize - 1));
}

void GetFolder(const std::uint8_t* p, char* folder) {
    std::size_t n = 0;
    while (n < PathTextSize - 1 && p[n] != 0) ++n;
    std::memcpy(folder, p, n);
    folder[n] = '\0';
}

void PutEntries(std::vector<std::uint8_t>& out, const RecentList& list) {
    for (std::size_t i = RecentEntryCount; i-- > 0;) {
        const std::string& text = list.Entry(i);
        std::uint8_t length[2];
        platform::PutLe16(length, static_cast<std::uint16_t>(text.size()));
        out.insert(out.end(), length, length + 2);
        out.insert(out.end(), text.begin(), text.end());
    }
}

}  // namespace

// --- recent lists -------------------------------------------------------------------------------

bool RecentList::Promote(const std::string& name) {
    for (std::size_t i = 0; i < RecentEntryCount; ++i) {
        if (!entries_[i].empty() && SameName(entries_[i], name)) {
            // Moved to the front with the newer ones shifted down, so that
            // the list stays newest first.
            std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                        entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return true;
        }
    }
    return false;
}

void RecentList::AddScratch() {
    if (scratch_.size() > RecentEntryLimit) scratch_.resize(RecentEntryLimit);
    if (Promote(scratch_)) return;
    std::rotate(entries_.rbegin(), entries_.rbegin() + 1, entries_.rend());
    entries_[0] = std::move(scratch_);
    scratch_.clear();
    count_ = std::min(count_ + 1, 5);
}

void RecentList::Add(const std::string& name) {
    scratch_ = name;
    AddScratch();
}

// --- the files --------------------------------------------------------------------------------

std::filesystem::path LastStateProjectPath() {
    if (NoProgrammerIdentified != 0 || !CurrentEditionDescription().SerialNamedFiles)
        return InDataFolder("laststat.dat");
    const std::string serial(SystemSettings.ProgrammerSerial,
                             strnlen(SystemSettings.ProgrammerSerial, ProgrammerSerialSize));
    // The serial comes from the programmer: only a plain name in the data
    // folder is taken from it.
    const bool plain =
        !serial.empty() && serial != "." && serial != ".." && serial.find_first_of("/\\:") == std::string::npos;
    return InDataFolder(plain ? serial + ".dat" : std::string("laststat.dat"));
}

std::filesystem::path FolderFilePath() {
    return InDataFolder("FileDir.dat");
}
std::filesystem::path RecentFilePath() {
    return InDataFolder("RecentFile.dat");
}

void ReadFolderFile() {
    std::ifstream in(FolderFilePath(), std::ios::binary);
    if (!in) return;
    std::vector<std::uint8_t> bytes(2 * PathTextSize, 0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return;
    GetFolder(bytes.data(), SystemSettings.LastDataFolder);
    GetFolder(bytes.data() + PathTextSize, SystemSettings.LastProjectFolder);
}

std::vector<std::uint8_t> FolderFileBytes() {
    // Sized once: grown field by field, GCC 12 at -O3 mistakes the growth for a copy out of bounds.
    std::vector<std::uint8_t> bytes(2 * PathTextSize, 0);
    PutFolder(bytes.data(), SystemSettings.LastDataFolder);
    PutFolder(bytes.data() + PathTextSize, SystemSettings.LastProjectFolder);
    return bytes;
}

bool WriteFolderFile() {
    const std::vector<std::uint8_t> bytes = FolderFileBytes();
    return ReplaceFileContents(FolderFilePath(), bytes.data(), bytes.size());
}

bool ReadRecentFile(RecentList& dataFiles, RecentList& projects) {
    std::ifstream in(RecentFilePath(), std::ios::binary);
    if (!in) return false;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < sizeof RecentHeader || std::memcmp(bytes.data(), RecentHeader, sizeof RecentHeader) != 0)
        return false;
    std::size_t pos = sizeof RecentHeader;
    for (RecentList* list : {&dataFiles, &projects}) {
        for (std::size_t i = 0; i < RecentEntryCount; ++i) {
            if (bytes.size() - pos < 2) return true;  // a cut file keeps what was read
            const std::size_t length = platform::GetLe16(bytes.data() + pos);
            pos += 2;
            if (bytes.size() - pos < length) return true;
            if (length != 0) {
                // An entry longer than a slot is cut to it.
                list->Add(std::string(reinterpret_cast<const char*>(bytes.data() + pos), length));
            }
            pos += length;
        }
    }
    return true;
}

std::vector<std::uint8_t> RecentFileBytes(const RecentList& dataFiles, const RecentList& projects) {
    std::vector<std::uint8_t> bytes(RecentHeader, RecentHeader + sizeof RecentHeader);
    PutEntries(bytes, dataFiles);
    PutEntries(bytes, projects);
    return bytes;
}

bool WriteRecentFile(const RecentList& dataFiles, const RecentList& projects) {
    const std::vector<std::uint8_t> bytes = RecentFileBytes(dataFiles, projects);
    return ReplaceFileContents(RecentFilePath(), bytes.data(), bytes.size());
}

// --- start-up and exit ----------------------------------------------------------------------

bool LoadLastState(LastStateShell& shell) {
    // Saves of an earlier run that was killed half way left their temporary
    // files beside the files they were to replace. In the data folder that
    // may be a last state cut off between its renames: it is completed
    // before any of its files is read. The last data and project folders are
    // often the data folder itself: each folder is read once.
    RemoveStaleTempFiles(SystemSettings.DataFolder);
    ReadFolderFile();
    const std::array<std::string_view, 3> folders{SystemSettings.DataFolder, SystemSettings.LastDataFolder,
                                                  SystemSettings.LastProjectFolder};
    for (auto folder = folders.begin() + 1; folder != folders.end(); ++folder)
        if (!folder->empty() && std::find(folders.begin(), folder, *folder) == folder) RemoveStaleTempFiles(*folder);
    bool loaded = false;
    ProjectDescription description;
    if (!shell.CommandLine.empty()) {
        const std::filesystem::path path = CommandLineProjectPath(shell.CommandLine);
        loaded = LoadProjectFile(path, description, shell.Selection, shell.Group);
        if (loaded && shell.ProjectLoaded) shell.ProjectLoaded(path, description, true);
    }
    if (!loaded) {
        const std::filesystem::path path = LastStateProjectPath();
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) {
            loaded = LoadProjectFile(path, description, shell.Selection, shell.Group);
            if (loaded && shell.ProjectLoaded) shell.ProjectLoaded(path, description, false);
        }
    }
    if (loaded && shell.RepeatConnection) shell.RepeatConnection();
    ReadRecentFile(shell.DataFiles, shell.Projects);
    return loaded;
}

void SaveLastState(LastStateShell& shell) {
    if (shell.StatisticsAtExit) LogStatistics();
    if (!shell.Group) return;
    ProjectDescription description;
    description.SetDescription(LastStateDescription);
    description.SetAuthor(LastStateAuthor);
    // The last state is one set: every file is written whole beside its
    // target before any of them replaces the old one, so a full disk leaves
    // the next start the old state, not the new project with old folders;
    // and sealed, so that a program killed between the renames leaves the
    // next start the whole new state.
    const std::vector<std::uint8_t> project = ProjectFileBytes(description, shell.Selection, *shell.Group);
    const std::vector<std::uint8_t> folders = FolderFileBytes();
    const std::vector<std::uint8_t> recent = RecentFileBytes(shell.DataFiles, shell.Projects);
    StagedFiles lastState;
    const bool staged = lastState.Stage(LastStateProjectPath(), project.data(), project.size()) &&
                        lastState.Stage(FolderFilePath(), folders.data(), folders.size()) &&
                        lastState.Stage(RecentFilePath(), recent.data(), recent.size()) && lastState.Seal("LastState");
    if (!staged) ReportFileWriteError(lastState.Error());
    const bool projectSaved = staged && lastState.Commit(1);
    if (staged && !projectSaved) ReportFileWriteError(lastState.Error());
    if (shell.SaveEditionState) shell.SaveEditionState();
    if (projectSaved && !lastState.Commit()) ReportFileWriteError(lastState.Error());
    shell.Group.reset();
}
