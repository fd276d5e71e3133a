// The message log view as the core reaches it: PrintMessage lines on screen
// and in the log file of the data folder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/DisplayPace.h"
#include "app/MessageLogView.h"
#include "foundation/CoreServices.h"
#include "foundation/ShellInterfaces.h"
#include "foundation/SystemSettings.h"
#include "platform/Clock.h"
#include "tests/app/QtMain.h"
#include "tests/support/ScratchEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Drives the message log through the calls the core uses, PrintMessage, OpenMessageLogFile,
// FlushMessageLog and LogStatistics, and checks three results: the lines held by the view, the
// text in its log file and the picture on screen. Those calls take no view argument; they reach
// the CMsgLog that exists at the moment, so each test creates its view first. The fixture points
// the global data folder at a scratch folder before a view is made and puts the old value back
// afterwards. Later tests replace the box presenter, the clock or the time zone for a while to
// make failures and file names predictable.
class MessageLogViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::TestApplication();
        ASSERT_FALSE(folder.Path().empty());
        // The setting is global to the process, so its raw bytes are kept for TearDown. One size
        // serves both copies, which requires savedFolder to be as large as DataFolder.
        std::memcpy(savedFolder, SystemSettings.DataFolder, sizeof savedFolder);
        const std::string data = folder.Path().string() + "/";
        // The folder text ends in a slash here and in every test that sets its own folder.
        std::snprintf(SystemSettings.DataFolder, sizeof SystemSettings.DataFolder, "%s", data.c_str());
    }
    void TearDown() override {
        // Unhooks whatever sink is still registered, so that the next test begins without a view.
        shell::SetMessageSink(nullptr);
        std::memcpy(SystemSettings.DataFolder, savedFolder, sizeof savedFolder);
    }

    // Directory iteration has no defined order, hence the sort; with time-stamped names of one
    // prefix this puts the oldest file first.
    std::vector<fs::path> LogFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }
    // Binary mode keeps line ends exactly as written. A file that cannot be opened reads as an
    // empty string, so a missing file shows up as a text mismatch.
    static std::string Read(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    testsupport::ScratchFolder folder;
    char savedFolder[PathTextSize]{};
};

TEST_F(MessageLogViewTest, PrintMessageReachesTheViewOnlyWhileItExists) {
    // The return value tells whether a view took the line: 0 with none, 1 while one exists. The
    // inner block ends the view's life before the last call.
    EXPECT_EQ(PrintMessage(MsgInfo, "before %d", 1), 0);
    {
        CMsgLog view;
        EXPECT_EQ(PrintMessage(MsgResult, "%s completed !", "Program"), 1);
        ASSERT_EQ(view.Lines().size(), 1u);
        EXPECT_EQ(view.Lines()[0].kind, MsgResult);
        EXPECT_EQ(view.Lines()[0].text, "Program completed !");
    }
    EXPECT_EQ(PrintMessage(MsgInfo, "after"), 0);
}

TEST_F(MessageLogViewTest, LogFileNameIsSerialAndTimeStampInTheDataFolder) {
    CMsgLog view;
    OpenMessageLogFile("KZ1234");
    const std::string name = fs::path(view.LogPath()).filename().string();
    // regex_match must cover the whole name, so nothing may precede the serial or follow the
    // extension.
    EXPECT_TRUE(std::regex_match(name, std::regex("KZ1234_[0-9]{14}\\.log"))) << name;
    EXPECT_EQ(fs::path(view.LogPath()).parent_path(), folder.Path());
    EXPECT_TRUE(fs::exists(view.LogPath()));
    // Opening creates the file but puts no heading into it; the later tests compare whole file
    // contents and depend on that.
    EXPECT_EQ(fs::file_size(view.LogPath()), 0u);
}

TEST_F(MessageLogViewTest, SerialFromTheUnitStaysAPlainFileName) {
    CMsgLog view;
    // Separators of both kinds, a bare parent reference and a line feed. An unchanged parent
    // folder shows that no separator survived in the name, and the existence check that the result
    // is still usable as a name.
    for (const char* serial : {"../../etc/x", "a/b", "a\\b", "..", "line\nfeed"}) {
        OpenMessageLogFile(serial);
        EXPECT_EQ(fs::path(view.LogPath()).parent_path(), folder.Path()) << serial;
        EXPECT_TRUE(fs::exists(view.LogPath())) << serial;
    }
}

TEST_F(MessageLogViewTest, FormatCharactersInALineAreText) {
    CMsgLog view;
    // Text passed as an argument must not be formatted a second time: a stray %n would make
    // printf-style code write through an argument that was never given. AddLine takes its text
    // literally from the start.
    const std::string path = "C:%s%n%d.bin";
    PrintMessage(MsgFileRead, "Reading file : %s ...", path.c_str());
    view.AddLine(MsgError, "%s%n%x");
    ASSERT_EQ(view.Lines().size(), 2u);
    EXPECT_EQ(view.Lines()[0].text, "Reading file : C:%s%n%d.bin ...");
    EXPECT_EQ(view.Lines()[1].text, "%s%n%x");
}

TEST_F(MessageLogViewTest, EveryLineIsInTheFileAsSoonAsItShows) {
    CMsgLog view;
    OpenMessageLogFile("Message");
    PrintMessage(MsgInfo, "one");
    // Read while the view is still alive, so the line must have left any stream buffer by the time
    // PrintMessage returns.
    EXPECT_EQ(Read(view.LogPath()), "one\n");
    view.AddLine(MsgResult, "Program completed !");
    EXPECT_EQ(Read(view.LogPath()), "one\nProgram completed !\n");
    ASSERT_EQ(view.Lines().size(), 2u);
}

TEST_F(MessageLogViewTest, The101stLineLeavesLines52To101InTheViewAndEveryLineInTheFile) {
    CMsgLog view;
    OpenMessageLogFile("Message");
    for (int i = 1; i <= 101; ++i) {
        PrintMessage(MsgInfo, "line %d", i);
    }
    ASSERT_EQ(view.Lines().size(), 50u);
    EXPECT_EQ(view.Lines().front().text, "line 52");
    EXPECT_EQ(view.Lines().back().text, "line 101");
    std::string expected;
    for (int i = 1; i <= 101; ++i) {
        expected += "line " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(Read(view.LogPath()), expected);
}

TEST_F(MessageLogViewTest, FlushEmptiesTheViewAndWritesNothingTwice) {
    CMsgLog view;
    OpenMessageLogFile("Message");
    PrintMessage(MsgInfo, "one");
    PrintMessage(MsgError, "two");
    // The lines went to the file when they were printed, so a flush only has to clear the view.
    // Writing them again here would double "one" and "two" in the final comparison.
    FlushMessageLog();
    EXPECT_TRUE(view.Lines().empty());
    FlushMessageLog();  // empty view: nothing written, file kept
    PrintMessage(MsgInfo, "three");
    FlushMessageLog();
    EXPECT_EQ(Read(view.LogPath()), "one\ntwo\nthree\n");
}

TEST_F(MessageLogViewTest, DestroyingTheViewKeepsItsLines) {
    std::string path;
    {
        CMsgLog view;
        OpenMessageLogFile("Message");
        // The path is copied because the view that supplies it is gone when the file is read.
        path = view.LogPath();
        PrintMessage(MsgInfo, "last words");
    }
    EXPECT_EQ(Read(path), "last words\n");
}

// Lines before the first programmer search wait for its file; when they
// leave the view first, they start the file a search without programmer
// would.
TEST_F(MessageLogViewTest, LinesBeforeAnySearchGoIntoTheFirstFile) {
    {
        CMsgLog view;
        PrintMessage(MsgInfo, "early");
        // Without a serial there is no name yet, so the line is held in the view and no file is
        // made. Opening the file then writes it ahead of "later".
        EXPECT_TRUE(LogFiles().empty());
        OpenMessageLogFile("KZ1");
        PrintMessage(MsgInfo, "later");
        EXPECT_EQ(Read(view.LogPath()), "early\nlater\n");
    }
    // Clears away the first view's file, so the second half starts with no log at all.
    fs::remove_all(folder.Path());
    fs::create_directory(folder.Path());
    CMsgLog view;
    // No file is opened here. The 101st line pushes "1" to "51" out of the view, and that spill
    // has to create the file under the "Message" prefix, with the waiting lines in order.
    for (int i = 1; i <= 101; ++i) {
        PrintMessage(MsgInfo, "%d", i);
    }
    const std::string name = fs::path(view.LogPath()).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("Message_[0-9]{14}\\.log"))) << name;
    EXPECT_EQ(Read(view.LogPath()).substr(0, 4), "1\n2\n");
    PrintMessage(MsgInfo, "after");
    EXPECT_TRUE(Read(view.LogPath()).ends_with("101\nafter\n"));
}

// The file or its folder removed while the view writes: both are made again
// with the next line, which is on record from there.
TEST_F(MessageLogViewTest, RemovedFileOrFolderIsMadeAgainForTheNextLine) {
    const fs::path data = folder.Path() / "Documents" / "Maker" / "Product";
    fs::create_directories(data);
    const std::string dataText = data.string() + "/";
    // Replaces the folder set by SetUp with a nested one, so that several levels have to be made
    // again; TearDown still restores the original.
    std::snprintf(SystemSettings.DataFolder, sizeof SystemSettings.DataFolder, "%s", dataText.c_str());
    CMsgLog view;
    OpenMessageLogFile("Message");
    PrintMessage(MsgInfo, "one");
    fs::remove(view.LogPath());
    PrintMessage(MsgInfo, "two");
    // Only the new line is in the remade file: "one" was lost with the old file and is not written
    // again from the view.
    EXPECT_EQ(Read(view.LogPath()), "two\n");
    fs::remove_all(folder.Path() / "Documents");
    PrintMessage(MsgInfo, "three");
    EXPECT_EQ(Read(view.LogPath()), "three\n");
}

// Stands in for the real message box: it keeps each text and answers OK at once, so no test waits
// for a click. It registers its own address for its lifetime, which is why it cannot be copied.
class RecordedBoxes final : public shell::BoxPresenter {
public:
    RecordedBoxes() { shell::SetBoxPresenter(this); }
    ~RecordedBoxes() override { shell::SetBoxPresenter(nullptr); }
    RecordedBoxes(const RecordedBoxes&) = delete;
    RecordedBoxes& operator=(const RecordedBoxes&) = delete;
    int ShowBox(const char*, const char* text, MessageBoxStyle) override {
        texts.emplace_back(text);
        return IDOK;
    }
    std::vector<std::string> texts;
};

// A data folder that cannot be made (a file stands in its way): the view
// goes on as the file did not exist, and the operator is told once per
// failing stretch, in a box and in the view.
TEST_F(MessageLogViewTest, LinesThatCannotBeWrittenAreToldOnce) {
    const RecordedBoxes boxes;
    // The temporary stream closes at the end of the statement, leaving a regular file where the
    // path needs a folder.
    std::ofstream(folder.Path() / "blocked") << "a file";
    const std::string data = (folder.Path() / "blocked" / "data").string() + "/";
    std::snprintf(SystemSettings.DataFolder, sizeof SystemSettings.DataFolder, "%s", data.c_str());
    CMsgLog view;
    OpenMessageLogFile("Message");
    for (int i = 1; i <= 3; ++i) {
        PrintMessage(MsgInfo, "%d", i);
    }
    // The reason is the system's text for a path that runs through a regular file.
    const std::string told = "File " + view.LogPath() + " write error : Not a directory !";
    EXPECT_EQ(boxes.texts, std::vector<std::string>{told});
    std::vector<std::string> shown;
    for (const CMsgLine& line : view.Lines()) shown.push_back(line.text);
    // The notice follows the line whose write failed first; "2" and "3" fail as well but add no
    // further notice.
    EXPECT_EQ(shown, (std::vector<std::string>{"1", told, "2", "3"}));
    EXPECT_EQ(view.Lines()[1].kind, MsgError);
    for (int i = 4; i <= 101; ++i) {
        PrintMessage(MsgInfo, "%d", i);
    }
    EXPECT_EQ(boxes.texts.size(), 1u);
    // The notice takes a place of its own, so "100" is the 101st entry and causes the spill. That
    // leaves "51" to "100", 50 entries, and "101" makes 51.
    EXPECT_EQ(view.Lines().size(), 51u);
    EXPECT_EQ(view.Lines().front().text, "51");
    std::error_code ec;
    EXPECT_FALSE(fs::exists(view.LogPath(), ec));

    // Once lines reach the file again, a new failure is told again.
    fs::remove(folder.Path() / "blocked");
    PrintMessage(MsgInfo, "written");
    // Lines that failed earlier are not made up for: the file starts with the first one that could
    // be written.
    EXPECT_EQ(Read(view.LogPath()), "written\n");
    // The path is now a real folder with the log in it, so it takes remove_all before a file can
    // block it again.
    fs::remove_all(folder.Path() / "blocked");
    std::ofstream(folder.Path() / "blocked") << "a file";
    PrintMessage(MsgInfo, "lost");
    PrintMessage(MsgInfo, "lost too");
    EXPECT_EQ(boxes.texts.size(), 2u);
}

TEST_F(MessageLogViewTest, ParallelPortEditionStartsItsFileAtOnce) {
    // With the second argument true the constructor itself creates the file, so no
    // OpenMessageLogFile call is needed.
    CMsgLog view(nullptr, true);
    const std::string name = fs::path(view.LogPath()).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("MessageZ9q_[0-9]{14}\\.log"))) << name;
    EXPECT_TRUE(fs::exists(view.LogPath()));
}

// Local time is UTC while it exists, so the file names are known in advance.
class UtcZone {
public:
    UtcZone() {
        // The value is copied before setenv, which may invalidate the pointer. An empty optional
        // means the variable was unset, so the destructor removes it rather than leaving it empty.
        if (const char* zone = std::getenv("TZ")) saved_ = zone;
        setenv("TZ", "UTC0", 1);
        // Makes the C library read TZ again; the destructor needs the same call after restoring
        // it.
        tzset();
    }
    ~UtcZone() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    UtcZone(const UtcZone&) = delete;
    UtcZone& operator=(const UtcZone&) = delete;

private:
    std::optional<std::string> saved_;
};

TEST_F(MessageLogViewTest, SearchesOneSecondApartWriteTwoFilesNamedByTheClock) {
    const UtcZone utc;
    platform::VirtualClock clock;
    // Declared after the clock, so it is destroyed first and the installed clock outlives its use.
    platform::ScopedClock scope(clock);
    clock.SetUnixSeconds(1772874359);  // 2026-03-07 09:05:59
    CMsgLog view;
    OpenMessageLogFile("Message");
    PrintMessage(MsgInfo, "first search");
    const std::string first = view.LogPath();
    // One second carries 09:05:59 over to 09:06:00, so the second name differs in its minutes too.
    clock.AdvanceMs(1000);
    OpenMessageLogFile("Message");
    PrintMessage(MsgInfo, "second search");
    EXPECT_EQ(fs::path(first).filename().string(), "Message_20260307090559.log");
    EXPECT_EQ(fs::path(view.LogPath()).filename().string(), "Message_20260307090600.log");
    EXPECT_EQ(LogFiles().size(), 2u);
    EXPECT_EQ(Read(first), "first search\n");

    // A third within the same second names the same file and goes on in it.
    clock.AdvanceMs(500);
    OpenMessageLogFile("Message");
    PrintMessage(MsgInfo, "third search");
    EXPECT_EQ(LogFiles().size(), 2u);
    // At 09:06:00.5 the stamp is unchanged, and opening the existing file must append to it, not
    // truncate it.
    EXPECT_EQ(Read(view.LogPath()), "second search\nthird search\n");
}

TEST_F(MessageLogViewTest, StatisticsAppendSixLinesWithoutSpillingAndRecordThem) {
    const TProductionStatistics saved = SystemSettings.ProductionStatistics;
    SystemSettings.ProductionStatistics.CurrentCount = 12;
    SystemSettings.ProductionStatistics.CurrentFailures = 1;
    SystemSettings.ProductionStatistics.TargetCount = 1000;
    SystemSettings.ProductionStatistics.MaximumFailures = 5;
    CMsgLog view;
    OpenMessageLogFile("Message");
    // 98 lines and the six of the statistics make 104, past the 100 at which ordinary lines spill;
    // the block must stay together in the view.
    for (int i = 0; i < 98; ++i) {
        PrintMessage(MsgInfo, "x");
    }
    LogStatistics();
    // Restored before the first ASSERT, which would leave the function on failure.
    SystemSettings.ProductionStatistics = saved;
    ASSERT_EQ(view.Lines().size(), 104u);
    const std::vector<std::string> expected = {
        std::string(32, '-'), "\n", "Current Count: 12", "Current Failure: 1", "Target Count: 1000", "Max Failure: 5"};
    // Starts as 196 letters; the last loop turns every odd position into a line end, giving 98
    // times "x" and a newline. The statistics line that is itself a newline appears in the file as
    // two.
    std::string recorded(98 * 2, 'x');
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(view.Lines()[98 + i].text, expected[i]);
        recorded += expected[i] + "\n";
    }
    for (std::size_t i = 1; i < 98 * 2; i += 2) recorded[i] = '\n';
    EXPECT_EQ(Read(view.LogPath()), recorded);
}

TEST_F(MessageLogViewTest, LongLinesAreCutTo511Characters) {
    CMsgLog view;
    view.AddLine(MsgInfo, std::string(700, 'p').c_str());
    // The last 189 of the 700 characters are dropped.
    EXPECT_EQ(view.Lines()[0].text.size(), 511u);
}

// A new line paints only the last two lines and lets the others scroll; what
// the screen shows must still be the whole log drawn afresh, line after line,
// across a scroll, a spill and lines of every level.
TEST_F(MessageLogViewTest, ScreenAfterEveryLineIsTheWholeLogDrawnAfresh) {
    CMsgLog log;
    log.resize(300, 1000);  // taller than the 50 lines a spill keeps
    log.show();
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const MessageLevel levels[] = {MsgInfo, MsgError, MsgWarning, MsgResult, MsgFileRead};
    // 104 rounds pass the spill at i = 100. No events are taken inside the loop, so each line must
    // already be painted when AddLine returns.
    for (int i = 0; i < 104; ++i) {
        const std::string text = "line\t" + std::to_string(i) + (i % 7 == 0 ? " with a longer tail of words" : "");
        log.AddLine(levels[i % 5], text.c_str());
        const QRect area(log.viewport()->mapTo(&log, QPoint(0, 0)), log.viewport()->size());
        // grabWindow copies what is really on screen, while the viewport's grab renders everything
        // anew off screen. Stale pixels from a wrong scroll show as a difference. Both go to one
        // pixel format before comparing.
        const QImage shown = screen->grabWindow(log.winId()).toImage().copy(area);
        const QImage fresh = log.viewport()->grab().toImage();
        ASSERT_EQ(shown.convertToFormat(QImage::Format_RGB32), fresh.convertToFormat(QImage::Format_RGB32))
            << "after line " << i;
    }
}

// While an operation runs the view takes every line at once but paints at
// the next display tick: the screen keeps its picture until events are taken
// again, then shows the whole log drawn afresh, here across a spill.
TEST_F(MessageLogViewTest, PacedLinesShowAtTheNextDisplayTick) {
    CMsgLog log;
    log.resize(300, 1000);
    log.show();
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const auto shown = [&] {
        const QRect area(log.viewport()->mapTo(&log, QPoint(0, 0)), log.viewport()->size());
        return screen->grabWindow(log.winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
    };
    const auto fresh = [&] { return log.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    log.AddLine(MsgInfo, "before the operation");
    const QImage before = shown();
    ASSERT_EQ(before, fresh());
    {
        // Painting is held back while this object lives. The lines still enter the view at once,
        // but the screen must equal the picture taken before.
        const CDisplayPace pace;
        for (int i = 0; i < 104; ++i) log.AddLine(i % 2 ? MsgError : MsgResult, ("paced " + std::to_string(i)).c_str());
        EXPECT_EQ(log.Lines().back().text, "paced 103");
        EXPECT_EQ(shown(), before);
    }
    // qWaitFor takes events, which lets the delayed paint happen; it gives up after ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == fresh(); }, 10'000));
    // Rules out a match in which the picture never changed.
    EXPECT_NE(shown(), before);
}

TEST(MessageLogLevels, ColourAndWeightPerLevel) {
    struct Row {
        MessageLevel level;
        QColor colour;
        bool bold;
    };
    // Levels 1 to 5 have their own rows, and only level 1 is not bold. 0 and 9 lie outside that
    // range and get the look of level 5.
    const Row rows[] = {
        {1, QColor(0, 0, 0), false},  {2, QColor(50, 0, 50), true}, {3, QColor(196, 0, 255), true},
        {4, QColor(0, 0, 255), true}, {5, QColor(196, 0, 0), true}, {0, QColor(196, 0, 0), true},
        {9, QColor(196, 0, 0), true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CMsgLog::LevelColour(row.level), row.colour) << row.level;
        EXPECT_EQ(CMsgLog::LevelIsBold(row.level), row.bold) << row.level;
    }
}

}  // namespace
