// The log file as the production record, in the USB program with its real
// windows on the simulated programmer: every line the log shows is in the
// file as soon as it shows, once, whatever ends the program and whatever
// became of the data folder meanwhile.

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/MessageLogView.h"
#include "foundation/SystemSettings.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

const char* const FoundLine = "Found Orbelin-Vantu - KZ0123456789";
const char* const BusLine = "USB communication Spec : USB 2.00";

class ProductionRecord : public AppFixture {
protected:
    fs::path DataFolder() const { return SystemSettings.DataFolder; }

    // The log files of the data folder, in the order they were started (the
    // names end in their start time).
    std::vector<fs::path> LogFiles() const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(DataFolder(), ec))
            if (entry.path().extension() == ".log") files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    static Texts FileLines(const fs::path& path) {
        std::ifstream in(path);
        Texts lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static long Count(const Texts& lines, const std::string& text) {
        return std::count(lines.begin(), lines.end(), text);
    }

    bool Shown(const std::string& text) {
        const Texts shown = LogTexts();
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }

    void ProgramTheFlash() {
        PressKey(Qt::Key_P, Qt::AltModifier);
        ASSERT_TRUE(Shown("Program completed !"));
    }

    // The operator closes the window; the program ends as it always does.
    void EndProgram() {
        Frame().close();
        app->ExitInstance();
        app.reset();
        bus.reset();
    }
};

// The kill test runs the program in a process of its own: this test program
// started again for the one case below (a fork alone would copy a process
// whose window system has threads the copy lacks). The parent names the
// documents folder and the pipe end on which the child says it programmed.
constexpr const char* ChildDocumentsVariable = "ORBELIN_RECORD_DOCUMENTS";
constexpr const char* ChildReadyVariable = "ORBELIN_RECORD_READY";
constexpr const char* ChildCase = "ProductionRecord.DISABLED_ProgramsThenWaitsToBeKilled";

// Not run on its own: the child of the kill test.
TEST_F(ProductionRecord, DISABLED_ProgramsThenWaitsToBeKilled) {
    const char* documentsFolder = std::getenv(ChildDocumentsVariable);
    const char* readyText = std::getenv(ChildReadyVariable);
    ASSERT_TRUE(documentsFolder != nullptr && readyText != nullptr) << "started by the kill test only";
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    setenv("HOME", documentsFolder, 1);
    setenv("XDG_DOCUMENTS_DIR", documentsFolder, 1);
    StartWithWindows();
    ChooseDevice(tools::SampleFlashName);
    ProgramTheFlash();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(::write(std::atoi(readyText), "P", 1), 1);
    for (;;) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Programmed, then killed: the result and every line before it are on
// record, each once, though the program never ended.
TEST_F(ProductionRecord, ProgramResultIsInTheFileWhenTheProgramIsKilledAfterIt) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child's environment: this one without GoogleTest's (sharding,
    // reports), with a temporary folder that goes with this case's scratch
    // folder (a killed program leaves its own behind).
    const fs::path childTemporary = folder.Path() / "child";
    fs::create_directory(childTemporary);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("GTEST_") && !text.starts_with("TMPDIR=")) environment.emplace_back(text);
    }
    environment.push_back("TMPDIR=" + childTemporary.string());
    environment.push_back(std::string(ChildDocumentsVariable) + "=" + documents().string());
    environment.push_back(std::string(ChildReadyVariable) + "=" + std::to_string(ready[1]));
    std::vector<char*> envp;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + ChildCase;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(ready[1]);
    pollfd word{ready[0], POLLIN, 0};
    char byte = 0;
    const bool programmed = ::poll(&word, 1, 300'000) == 1 && ::read(ready[0], &byte, 1) == 1 && byte == 'P';
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(programmed) << "the child did not program the flash";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    InitSystemSettings();  // the data folder the program found, here
    const std::vector<fs::path> files = LogFiles();
    ASSERT_EQ(files.size(), 1u) << DataFolder();
    EXPECT_TRUE(files[0].filename().string().starts_with("KZ0123456789_")) << files[0];
    const Texts lines = FileLines(files[0]);
    for (const char* line : {BusLine, FoundLine, "Programming .....", "Program completed !"})
        EXPECT_EQ(Count(lines, line), 1) << line;
    const auto at = [&lines](const char* text) { return std::find(lines.begin(), lines.end(), text) - lines.begin(); };
    EXPECT_LT(at(FoundLine), at("Programming ....."));
    EXPECT_EQ(lines.back(), "Program completed !");
}

// The data folder removed while the program runs is made again, as at
// start, before the next line is written: the run is on record from there.
TEST_F(ProductionRecord, DataFolderRemovedWhileRunningIsMadeAgainForTheNextLine) {
    StartWithWindows();
    ChooseDevice(tools::SampleFlashName);
    const fs::path data = DataFolder();
    fs::remove_all(documents());
    ModalScript script;  // no box is expected: one would fail the test
    ProgramTheFlash();
    ASSERT_TRUE(fs::is_directory(data));
    const std::vector<fs::path> files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    const Texts lines = FileLines(files[0]);
    EXPECT_EQ(Count(lines, "Programming ....."), 1);
    EXPECT_EQ(Count(lines, "Program completed !"), 1);
    EXPECT_EQ(Count(lines, FoundLine), 0);  // it went with the folder
    EXPECT_TRUE(script.Seen().isEmpty()) << script.SeenText();
}

// A folder that cannot be made again (a file took its place) loses the
// lines: the operator is told once, in a box and in the view, the operation
// goes on and ends as it would; once the folder can be made, the lines are
// on record again.
TEST_F(ProductionRecord, LinesThatCannotBeWrittenAreToldOnce) {
    StartWithWindows();
    ChooseDevice(tools::SampleFlashName);
    const fs::path data = DataFolder();
    fs::remove_all(documents());
    std::ofstream(documents()) << "not a folder";
    ModalScript script;
    script.ExpectBox([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
    ProgramTheFlash();
    ASSERT_TRUE(script.Done());
    ASSERT_EQ(script.BoxTexts().size(), 1u);
    const std::string told = script.BoxTexts().front();
    EXPECT_TRUE(told.starts_with("File " + data.string())) << told;
    EXPECT_TRUE(told.ends_with(" write error : Not a directory !")) << told;
    const Texts shown = LogTexts();
    EXPECT_EQ(Count(shown, told), 1);
    EXPECT_EQ(Count(shown, "Program completed !"), 1);

    fs::remove(documents());
    ProgramTheFlash();
    ASSERT_TRUE(fs::is_directory(data));
    const std::vector<fs::path> files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    const Texts lines = FileLines(files[0]);
    EXPECT_EQ(Count(lines, "Program completed !"), 1);
    EXPECT_EQ(script.BoxTexts().size(), 1u);
}

// The paths that start a file or show the connection lines again: a start
// over the last state (the project's device empties the view and the
// connection lines come back on screen), and "Get connection" (F6), which
// starts a new file. Every file holds each line once.
TEST_F(ProductionRecord, ConnectionLinesAreRecordedOncePerFile) {
    StartWithWindows();
    ChooseDevice(tools::SampleFlashName);
    ProgramTheFlash();
    EndProgram();
    clock.AdvanceMs(1000);

    {
        ModalScript script;
        script.AnswerOtherBoxes(QMessageBox::Ok);
        StartWithWindows();
        ASSERT_TRUE(app->CurrentGroup);
    }
    const Texts shown = LogTexts();
    EXPECT_EQ(Count(shown, FoundLine), 1) << "shown again after the project";
    ProgramTheFlash();
    clock.AdvanceMs(1000);
    PressKey(Qt::Key_F6);
    ProgramTheFlash();
    EndProgram();

    const std::vector<fs::path> files = LogFiles();
    ASSERT_EQ(files.size(), 3u);
    for (const fs::path& file : files) {
        const Texts lines = FileLines(file);
        EXPECT_EQ(Count(lines, BusLine), 1) << file;
        EXPECT_EQ(Count(lines, FoundLine), 1) << file;
        EXPECT_EQ(Count(lines, "Program completed !"), 1) << file;
        // The counters at exit go into the file of the session's last search.
        EXPECT_EQ(Count(lines, "Max Failure: 5"), file == files[1] ? 0 : 1) << file;
    }
}

}  // namespace
}  // namespace apptest
