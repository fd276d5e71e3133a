// The remembered state: "FileDir.dat", "RecentFile.dat" from hand-made
// bytes, the recent-list rules and the last-state project at exit and start.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/LastState.h"
#include "bufferfiles/GroupFileTransfer.h"
#include "foundation/SystemSettings.h"
#include "link/ProgrammerDetection.h"
#include "tests/e2e/E2eFixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks that what the program remembers at exit comes back at the next start: the recent lists,
// the last folders and the last-state project. The file tests point the global data folder at a
// test folder and put the globals back afterwards. Shell bundles the fixture's selection, device
// and lists for SaveLastState and LoadLastState, which change them in place. The interrupted-save
// tests kill a forked child in the middle of a save and clear the state in memory, so that the
// next start has only the files to work from.
std::vector<std::string> Entries(const RecentList& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < RecentEntryCount; ++i) out.push_back(list.Entry(i));
    return out;
}

TEST(RecentList, NewestFirstAndTheOldestDropsOut) {
    RecentList list;
    for (const char* name : {"a", "b", "c", "d", "e"}) list.Add(name);
    // Four entries are kept, so the fifth name pushes out "a".
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"e", "d", "c", "b"}));
    // The count goes one past the four entries and then stops: it is 5 after five names and still
    // 5 after a sixth.
    EXPECT_EQ(list.Count(), 5);
    list.Add("f");
    EXPECT_EQ(list.Count(), 5);
}

TEST(RecentList, KnownNameMovesToTheFrontIgnoringCase) {
    struct Row {
        const char* name;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"B", {"b", "d", "c", "a"}},
        {"a", {"a", "d", "c", "b"}},
        {"d", {"d", "c", "b", "a"}},
    };
    for (const Row& row : rows) {
        RecentList list;
        for (const char* name : {"a", "b", "c", "d"}) list.Add(name);
        // This takes the other way in: the name is put into the list's own scratch text, and
        // AddScratch adds it from there.
        list.Scratch() = row.name;
        list.AddScratch();
        EXPECT_EQ(Entries(list), row.expected) << row.name;
        // Moving a known name is not an addition, so the count stays at 4.
        EXPECT_EQ(list.Count(), 4);
    }
}

TEST(RecentList, LongNamesAreCutToAnEntry) {
    RecentList list;
    list.Add(std::string(300, 'x'));
    EXPECT_EQ(list.Entry(0), std::string(255, 'x'));
}

class LastStateFiles : public e2e::SampleWorldFixture {
protected:
    // The base fixture goes first, because the folder used below belongs to it.
    void SetUp() override {
        SampleWorldFixture::SetUp();
        InstallGroupFileTransfers();
        // The whole array is copied rather than the text alone, so TearDown restores it byte for
        // byte.
        std::memcpy(savedData, SystemSettings.DataFolder, sizeof savedData);
        std::snprintf(SystemSettings.DataFolder, sizeof SystemSettings.DataFolder, "%s/",
                      folder.Path().string().c_str());
        savedNoProgrammer = NoProgrammerIdentified;
        // Both folders start empty, so a folder found later was set by the test or read from a
        // file.
        SystemSettings.LastDataFolder[0] = SystemSettings.LastProjectFolder[0] = '\0';
    }
    // The globals are put back before the base fixture takes down its own state.
    void TearDown() override {
        std::memcpy(SystemSettings.DataFolder, savedData, sizeof savedData);
        NoProgrammerIdentified = savedNoProgrammer;
        UninstallGroupFileTransfers();
        SampleWorldFixture::TearDown();
    }
    void WriteFile(const std::filesystem::path& path, const Bytes& bytes) const {
        std::ofstream out(path, std::ios::binary);
        // The stream closes when the function returns, so the bytes are in the file before a test
        // reads it.
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The members left empty here are optional; a test sets the ones it needs by name. The shell
    // refers to the fixture's own objects, so a save that releases the device also empties the
    // fixture's current.
    LastStateShell Shell() { return LastStateShell{selection, current, dataFiles, projects, {}, {}, {}, {}, true}; }

    char savedData[PathTextSize] = {};
    int savedNoProgrammer = 1;
    RecentList dataFiles;
    RecentList projects;
};

// Header, then data entries 3..0 and project entries 3..0 as u16 length and
// characters.
Bytes RecentFixture() {
    // Twelve bytes, eleven characters and the closing zero; the first entry's length therefore
    // sits at offsets 12 and 13.
    Bytes b = {'R', 'e', 'c', 'e', 'n', 't', ' ', 'F', 'i', 'l', 'e', 0};
    auto entry = [&b](const std::string& text) {
        // Low byte first: "/d/old.hex" has ten characters and is stored as 0A 00 followed by the
        // text.
        b.push_back(static_cast<std::uint8_t>(text.size()));
        b.push_back(static_cast<std::uint8_t>(text.size() >> 8));
        b.insert(b.end(), text.begin(), text.end());
    };
    // An unused entry still takes its two length bytes, both zero.
    entry("");
    entry("/d/old.hex");
    entry("/d/mid.hex");
    entry("/d/new.hex");
    entry("/p/3.prj");
    entry("/p/2.prj");
    entry("/p/1.prj");
    entry("/p/0.prj");
    return b;
}

TEST_F(LastStateFiles, RecentFileEntriesEndInTheirSavedOrder) {
    WriteFile(RecentFilePath(), RecentFixture());
    ASSERT_TRUE(ReadRecentFile(dataFiles, projects));
    // The file runs from oldest to newest, so the last data entry in it, "/d/new.hex", ends up in
    // front.
    EXPECT_EQ(Entries(dataFiles), (std::vector<std::string>{"/d/new.hex", "/d/mid.hex", "/d/old.hex", ""}));
    EXPECT_EQ(Entries(projects), (std::vector<std::string>{"/p/0.prj", "/p/1.prj", "/p/2.prj", "/p/3.prj"}));
    ASSERT_TRUE(WriteRecentFile(dataFiles, projects));
    // Writing the lists just read has to give the same bytes, which covers the order, the empty
    // entry and the header together.
    EXPECT_EQ(e2e::ReadWholeFile(RecentFilePath()), RecentFixture());
}

TEST_F(LastStateFiles, DamagedRecentFiles) {
    Bytes wrongHeader = RecentFixture();
    // Offset 11 is the zero that closes the header text.
    wrongHeader[11] = ' ';
    Bytes cut = RecentFixture();
    // That is 31 bytes: the header, the empty entry, "/d/old.hex" whole, then a length of ten with
    // only three characters behind it.
    cut.resize(12 + 2 + 2 + 10 + 2 + 3);  // inside the third data entry
    Bytes tooLong = RecentFixture();
    tooLong[12] = 0xFF;  // entry 3 claims more than the file holds
    tooLong[13] = 0xFF;
    struct Row {
        const char* what;
        Bytes bytes;
        std::vector<std::string> data;
    };
    const Row rows[] = {
        {"other header", wrongHeader, {"", "", "", ""}},
        {"cut short", cut, {"/d/old.hex", "", "", ""}},
        {"length beyond the end", tooLong, {"", "", "", ""}},
    };
    for (const Row& row : rows) {
        RecentList data;
        RecentList project;
        WriteFile(RecentFilePath(), row.bytes);
        ReadRecentFile(data, project);
        EXPECT_EQ(Entries(data), row.data) << row.what;
        // The project entries follow the data entries in the file, so damage among the data
        // entries leaves the project list empty.
        EXPECT_EQ(Entries(project)[0], "") << row.what;
    }
}

TEST_F(LastStateFiles, FolderFile) {
    // Two fields of 260 bytes, the data folder first and the project folder at offset 260. The
    // zeros around the copied text end each string.
    Bytes b(520, 0);
    std::memcpy(b.data(), "/data/in", 8);
    std::memcpy(b.data() + 260, "/proj", 5);
    WriteFile(FolderFilePath(), b);
    ReadFolderFile();
    EXPECT_STREQ(SystemSettings.LastDataFolder, "/data/in");
    EXPECT_STREQ(SystemSettings.LastProjectFolder, "/proj");
    ASSERT_TRUE(WriteFolderFile());
    // The comparison covers the padding too, so the rest of each field has to be written as zeros.
    EXPECT_EQ(e2e::ReadWholeFile(FolderFilePath()), b);

    // Unterminated folders stay inside their fields; a short file changes nothing.
    std::memset(b.data(), 'q', 520);
    WriteFile(FolderFilePath(), b);
    ReadFolderFile();
    // With no zero anywhere in the file, the field's last byte has to become the terminator: 260
    // bytes leave 259 characters.
    EXPECT_EQ(std::strlen(SystemSettings.LastDataFolder), 259u);
    WriteFile(FolderFilePath(), Bytes(100, 'z'));
    ReadFolderFile();
    // A 100-byte file cannot hold both fields, so the 259 characters from the previous read are
    // still there.
    EXPECT_EQ(std::strlen(SystemSettings.LastDataFolder), 259u);
}

TEST_F(LastStateFiles, LastStateProjectName) {
    struct Row {
        int noProgrammer;
        const char* serial;
        const char* name;
    };
    // The serial names the file only when a programmer was identified and the serial can serve as
    // a plain file name. An empty one, or one with a path separator, falls back to laststat.dat.
    const Row rows[] = {
        {0, "Z9Q00123", "Z9Q00123.dat"}, {1, "Z9Q00123", "laststat.dat"}, {0, "../evil", "laststat.dat"},
        {0, "", "laststat.dat"},         {0, "a/b", "laststat.dat"},
    };
    for (const Row& row : rows) {
        NoProgrammerIdentified = row.noProgrammer;
        std::snprintf(SystemSettings.ProgrammerSerial, sizeof SystemSettings.ProgrammerSerial, "%s", row.serial);
        EXPECT_EQ(LastStateProjectPath(), folder.Path() / row.name) << row.serial;
    }
}

TEST_F(LastStateFiles, NothingIsWrittenWithoutADevice) {
    // No group was built, so there is no device, and then even the folder file and the recent
    // lists are not written.
    LastStateShell shell = Shell();
    SaveLastState(shell);
    EXPECT_FALSE(std::filesystem::exists(FolderFilePath()));
    EXPECT_FALSE(std::filesystem::exists(RecentFilePath()));
    EXPECT_FALSE(std::filesystem::exists(LastStateProjectPath()));
}

// The printer-port program writes its port file between the last-state
// project and the folders, and logs no counters at exit.
TEST_F(LastStateFiles, EditionFilesComeBetweenTheProjectAndTheFolders) {
    NoProgrammerIdentified = 1;
    BuildGroup(tools::SampleFlashName);
    LastStateShell exit = Shell();
    exit.StatisticsAtExit = false;
    // Both flags start at the opposite of what is expected, so the test also fails if the hook is
    // never called.
    bool projectBefore = false;
    bool foldersBefore = true;
    exit.SaveEditionState = [&] {
        projectBefore = std::filesystem::exists(LastStateProjectPath());
        foldersBefore = std::filesystem::exists(FolderFilePath());
    };
    shell.lines.clear();
    SaveLastState(exit);
    EXPECT_TRUE(projectBefore);
    EXPECT_FALSE(foldersBefore);
    EXPECT_TRUE(std::filesystem::exists(FolderFilePath()));
    EXPECT_EQ(shell.statisticsAdded, 0);

    // The USB program's exit logs them, with or without a device.
    LastStateShell usbExit = Shell();
    SaveLastState(usbExit);
    EXPECT_EQ(shell.statisticsAdded, 1);
}

TEST_F(LastStateFiles, ExitAndStartReproduceDeviceAndRecentMenus) {
    NoProgrammerIdentified = 1;
    BuildGroup(tools::SampleFlashName);
    std::snprintf(SystemSettings.LastProjectFolder, sizeof SystemSettings.LastProjectFolder, "/projects");
    dataFiles.Add("/d/one.hex");
    dataFiles.Add("/d/two.hex");
    projects.Add("/p/x.prj");
    LastStateShell exit = Shell();
    SaveLastState(exit);
    // Saving hands the device back; a test that saves again with a device has to build a new group
    // first.
    EXPECT_FALSE(current);
    const Bytes saved = e2e::ReadWholeFile(folder.Path() / "laststat.dat");
    // Checked before the offsets below are read as strings.
    ASSERT_GT(saved.size(), 220u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.data() + 20)), "Last status !");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.data() + 90)), "System");

    // The remembered folder, the selection and the lists start blank, so whatever the load
    // produces came from the files.
    SystemSettings.LastProjectFolder[0] = '\0';
    selection = DeviceSelectionRecord{};
    RecentList data;
    RecentList project;
    LastStateShell start{selection, current, data, project, {}, {}, {}, {}, true};
    // Starts as true, so a false afterwards shows that the callback ran and that the last state is
    // loaded without an announcement.
    bool announced = true;
    start.ProjectLoaded = [&announced](const std::filesystem::path&, const ProjectDescription&, bool announce) {
        announced = announce;
    };
    ASSERT_TRUE(LoadLastState(start));
    EXPECT_FALSE(announced);
    EXPECT_TRUE(current);
    EXPECT_EQ(SelectionDeviceName(selection), tools::SampleFlashName);
    EXPECT_STREQ(SystemSettings.LastProjectFolder, "/projects");
    EXPECT_EQ(Entries(data), Entries(dataFiles));
    EXPECT_EQ(Entries(project), Entries(projects));
}

// Saves of the last state that a kill cut off between their renames.
class InterruptedLastState : public LastStateFiles {
protected:
    // A save killed between its renames, here while the printer-port
    // program writes its port file behind the project, has put the new
    // project beside the old folders and lists; the project names the new
    // device, the folder file "/old". Returns the id the killed process had.
    pid_t KillSaveBetweenItsRenames() {
        NoProgrammerIdentified = 1;
        // The first save runs to its end and leaves a complete older set: the flash device, "/old"
        // and one recent file.
        BuildGroup(tools::SampleFlashName);
        std::snprintf(SystemSettings.LastProjectFolder, sizeof SystemSettings.LastProjectFolder, "/old");
        dataFiles.Add("/d/old.hex");
        LastStateShell earlier = Shell();
        SaveLastState(earlier);

        // The save above released the device, so the second state needs a group of its own.
        BuildGroup(tools::SampleOtpName);
        std::snprintf(SystemSettings.LastProjectFolder, sizeof SystemSettings.LastProjectFolder, "/new");
        dataFiles.Add("/d/new.hex");
        projects.Add("/p/new.prj");
        // The child works on a copy of this process's memory, so its save and its death leave the
        // state here unchanged.
        const pid_t child = ::fork();
        if (child < 0) {
            ADD_FAILURE() << "no process for the save";
            // Callers assert an id above 0, so this return ends their test.
            return 0;
        }
        if (child == 0) {
            LastStateShell killed = Shell();
            // The hook runs after the project is in place and before the folders are, which is
            // exactly the gap the tests need.
            killed.SaveEditionState = [] { ::raise(SIGKILL); };
            // Should the save return after all, the child leaves with code 1 without running the
            // rest of the test, and the signal check in the parent fails.
            SaveLastState(killed);
            ::_exit(1);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const Bytes projectFile = e2e::ReadWholeFile(LastStateProjectPath());
        EXPECT_GT(projectFile.size(), 174u);
        // The size is tested again because EXPECT_GT carries on after a failure, and the ASSERT
        // macros cannot be used in a function that returns a value.
        if (projectFile.size() > 174) {
            EXPECT_STREQ(reinterpret_cast<const char*>(projectFile.data() + 145), tools::SampleOtpName);
        }
        const Bytes folders = e2e::ReadWholeFile(FolderFilePath());
        EXPECT_EQ(folders.size(), 2 * PathTextSize);
        if (folders.size() == 2 * PathTextSize) {
            // The second field is the project folder; "/old" shows that the kill came before the
            // folder file was replaced.
            EXPECT_STREQ(reinterpret_cast<const char*>(folders.data() + PathTextSize), "/old");
        }
        // Only the device, the selection and the folder are forgotten. The two lists keep the new
        // entries, and the tests compare the loaded lists with them.
        current.reset();
        selection = DeviceSelectionRecord{};
        SystemSettings.LastProjectFolder[0] = '\0';
        return child;
    }

    // The next start, as the program makes it.
    bool Start(RecentList& data, RecentList& project) {
        LastStateShell start{selection, current, data, project, {}, {}, {}, {}, true};
        return LoadLastState(start);
    }
};

// Nothing of an interrupted save stays in the folder.
void ExpectNoSaveLeftIn(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_NE(entry.path().extension(), ".set") << entry.path();
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
}

// The next start completes the set: it reads the new device with the new
// folders and lists.
TEST_F(InterruptedLastState, SaveKilledBetweenItsRenamesIsCompletedAtTheNextStart) {
    ASSERT_GT(KillSaveBetweenItsRenames(), 0);
    // The helper's EXPECT checks do not stop the test, so it ends here if the interrupted state
    // was not set up as intended.
    if (HasFailure()) return;
    RecentList data;
    RecentList project;
    ASSERT_TRUE(Start(data, project));
    EXPECT_EQ(SelectionDeviceName(selection), tools::SampleOtpName);
    EXPECT_STREQ(SystemSettings.LastProjectFolder, "/new");
    EXPECT_EQ(Entries(data), Entries(dataFiles));
    EXPECT_EQ(Entries(project), Entries(projects));
    ExpectNoSaveLeftIn(folder.Path());
}

// What the killed process left, renamed as if its id had been this
// process's: "-<from>-" becomes "-<to>-" in the names and in the set
// record's list of them ("Staged Set", u16 count, then u16 length and
// characters per name).
void GiveIdOfTheKilledSave(const std::filesystem::path& folder, pid_t from, pid_t to) {
    // The dashes on both sides keep a short id from matching inside a longer number: "-12-" is not
    // found in "-4123-".
    const std::string was = "-" + std::to_string(from) + "-";
    const std::string now = "-" + std::to_string(to) + "-";
    const auto renamed = [&](std::string name) {
        const std::size_t at = name.rfind(was);
        if (at != std::string::npos) name.replace(at, was.size(), now);
        return name;
    };
    // The names are collected first and renamed afterwards, because a directory iterator need not
    // give a consistent view of a folder that changes under it.
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (renamed(entry.path().filename().string()) != entry.path().filename().string()) left.push_back(entry.path());
    // With nothing to rename, the test would pass without having tried the reused id.
    ASSERT_FALSE(left.empty());
    for (const std::filesystem::path& path : left) {
        const std::filesystem::path target = folder / renamed(path.filename().string());
        if (path.extension() != ".set") {
            std::filesystem::rename(path, target);
            continue;
        }
        const Bytes record = e2e::ReadWholeFile(path);
        constexpr std::size_t Head = 11 + 2;
        ASSERT_GE(record.size(), Head);
        // The head is copied as it is, since the number of names does not change.
        Bytes out(record.begin(), record.begin() + Head);
        for (std::size_t pos = Head; pos + 2 <= record.size();) {
            const std::size_t length = record[pos] | record[pos + 1] << 8;
            // Checked before the name is cut out, so a bad length cannot reach past the record.
            ASSERT_LE(pos + 2 + length, record.size());
            const std::string name =
                renamed(std::string(record.begin() + static_cast<std::ptrdiff_t>(pos + 2),
                                    record.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length)));
            // The length is written anew because the ids may differ in digits: going from "-999-"
            // to "-1000-" makes the name one character longer.
            out.push_back(static_cast<std::uint8_t>(name.size()));
            out.push_back(static_cast<std::uint8_t>(name.size() >> 8));
            out.insert(out.end(), name.begin(), name.end());
            // Steps by the old length, since the position is in the record that was read.
            pos += 2 + length;
        }
        std::filesystem::remove(path);
        std::ofstream(target, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    }
}

// The system gives a process id again once its process is gone: a start
// that gets the id of the killed save does not take that save for its own,
// and completes it.
TEST_F(InterruptedLastState, StartWithTheIdOfTheKilledSaveCompletesIt) {
    const pid_t killed = KillSaveBetweenItsRenames();
    ASSERT_GT(killed, 0);
    if (HasFailure()) return;
    GiveIdOfTheKilledSave(folder.Path(), killed, ::getpid());
    // An ASSERT inside the helper returns only from the helper, so its failure has to be looked
    // for here.
    if (HasFailure()) return;
    RecentList data;
    RecentList project;
    ASSERT_TRUE(Start(data, project));
    EXPECT_EQ(SelectionDeviceName(selection), tools::SampleOtpName);
    EXPECT_STREQ(SystemSettings.LastProjectFolder, "/new");
    EXPECT_EQ(Entries(data), Entries(dataFiles));
    ExpectNoSaveLeftIn(folder.Path());
}

// Files a later save wrote beside a set that was left pending are newer
// than the set: completing it does not put the older lists and folders
// back over them.
TEST_F(InterruptedLastState, PendingSetDoesNotReplaceFilesWrittenSince) {
    ASSERT_GT(KillSaveBetweenItsRenames(), 0);
    if (HasFailure()) return;
    std::vector<std::filesystem::path> sets;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        if (entry.path().extension() == ".set") sets.push_back(entry.path());
    ASSERT_EQ(sets.size(), 1u);
    // The set is a minute old; the later save's folders and lists are
    // written now.
    std::filesystem::last_write_time(sets.front(),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    Bytes laterFolders(2 * PathTextSize, 0);
    // Only the project folder is filled in; the data folder field stays empty.
    std::memcpy(laterFolders.data() + PathTextSize, "/later", 6);
    WriteFile(FolderFilePath(), laterFolders);
    WriteFile(RecentFilePath(), RecentFixture());

    RecentList data;
    RecentList project;
    ASSERT_TRUE(Start(data, project));
    // The killed save had already put its project in place, so the device is the new one although
    // the folders and lists are the later ones.
    EXPECT_EQ(SelectionDeviceName(selection), tools::SampleOtpName);
    EXPECT_STREQ(SystemSettings.LastProjectFolder, "/later");
    EXPECT_EQ(Entries(data), (std::vector<std::string>{"/d/new.hex", "/d/mid.hex", "/d/old.hex", ""}));
    EXPECT_EQ(Entries(project), (std::vector<std::string>{"/p/0.prj", "/p/1.prj", "/p/2.prj", "/p/3.prj"}));
    // The outdated set is cleared away as well, although its folders and lists were not used.
    ExpectNoSaveLeftIn(folder.Path());
}

TEST_F(LastStateFiles, CommandLineProjectWithOrWithoutExtension) {
    NoProgrammerIdentified = 1;
    BuildGroup(tools::SampleFlashName);
    ProjectDescription description;
    description.SetDescription("cmd");
    ASSERT_TRUE(SaveProjectFile(folder.Path() / "abc.prj", description, selection, *current));
    // Both names have to lead to abc.prj: the first lacks an extension, and in the second .hex
    // gives way to .prj.
    for (const char* name : {"abc", "abc.hex"}) {
        std::filesystem::path loaded;
        LastStateShell start = Shell();
        start.CommandLine = name;
        start.ProjectLoaded = [&loaded](const std::filesystem::path& path, const ProjectDescription& d, bool announce) {
            // A project named on the command line is announced, unlike the last state.
            EXPECT_TRUE(announce);
            EXPECT_EQ(d.Description(), "cmd");
            loaded = path;
        };
        ASSERT_TRUE(LoadLastState(start)) << name;
        EXPECT_EQ(loaded, folder.Path() / "abc.prj") << name;
    }
}

TEST_F(LastStateFiles, CommandLineThatIsNoProjectFallsBackToTheLastState) {
    NoProgrammerIdentified = 1;
    BuildGroup(tools::SampleFlashName);
    // The project is saved directly rather than through SaveLastState, so only the file to fall
    // back on exists.
    ASSERT_TRUE(SaveProjectFile(LastStateProjectPath(), ProjectDescription{}, selection, *current));
    WriteFile(folder.Path() / "notes.txt", Bytes{'n', 'o'});
    // Emptied so that the first box found below comes from this load.
    shell.boxes.clear();
    LastStateShell start = Shell();
    start.CommandLine = (folder.Path() / "notes.txt").string();
    std::filesystem::path loaded;
    start.ProjectLoaded = [&loaded](const std::filesystem::path& path, const ProjectDescription&, bool) {
        loaded = path;
    };
    // The load still succeeds, because the last state takes the place of the file that was
    // refused.
    ASSERT_TRUE(LoadLastState(start));
    ASSERT_FALSE(shell.boxes.empty());
    EXPECT_EQ(shell.boxes.front().text, "Wrong file format or file is corrupt !");
    EXPECT_EQ(loaded, LastStateProjectPath());
}

}  // namespace
