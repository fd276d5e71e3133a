// Projects and the last state in the running program with its real windows:
// the Project menu's commands and their dialogs answered as an operator
// would, restarts over the same data folder, the command line, and damaged
// or missing projects.

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/DeviceSelectDialog.h"
#include "app/DeviceView.h"
#include "app/MessageLogView.h"
#include "app/ProjectDialogs.h"
#include "foundation/FamilyRecords.h"
#include "foundation/SystemSettings.h"
#include "foundation/TBuffer.h"
#include "runtime/Kernel.h"
#include "tables/OperationOptions.h"
#include "tests/app/AppFixture.h"

namespace apptest {
namespace {

using Texts = std::vector<std::string>;

// Answers the modal windows the program opens, one step per window, in the
// order they come. A window that no step expects is closed and recorded, so
// that a test fails instead of waiting for ever.
class ModalScript {
public:
    using Step = std::function<void(QWidget*)>;

    ModalScript() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

    void Then(Step step) { steps_.push_back(std::move(step)); }
    bool Done() const { return steps_.empty(); }

    // A message box: its text is kept, then OK is pressed.
    void Box() {
        Then([this](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (box == nullptr) {
                unexpected.push_back("not a box: " + window->windowTitle().toStdString());
                window->close();
                return;
            }
            boxes.push_back(box->text().toStdString());
            QTest::keyClick(box, Qt::Key_Return);
        });
    }

    // The file dialog: the path put into its name field, then Enter.
    void FileName(const std::string& path) {
        Then([this, path](QWidget* window) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            auto* name = window->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (dialog == nullptr || name == nullptr) {
                unexpected.push_back("not a file dialog: " + window->windowTitle().toStdString());
                window->close();
                return;
            }
            titles.push_back(dialog->windowTitle().toStdString());
            folders.push_back(dialog->directory().absolutePath().toStdString());
            // Pasted whole: typed a key at a time, every folder on the way
            // would be picked in the list as well.
            name->setFocus();
            name->selectAll();
            name->insert(QString::fromStdString(path));
            QTest::qWait(20);
            if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, Qt::Key_Escape);
            QTest::keyClick(name, Qt::Key_Return);
        });
    }

    // A dialog of fields, taken as it opens: OK.
    void Ok() {
        Then([this](QWidget* window) {
            auto* buttons = window->findChild<QDialogButtonBox*>();
            QPushButton* ok = buttons != nullptr ? buttons->button(QDialogButtonBox::Ok) : nullptr;
            if (ok == nullptr) {
                unexpected.push_back("no OK in " + window->windowTitle().toStdString());
                window->close();
                return;
            }
            titles.push_back(window->windowTitle().toStdString());
            QTest::mouseClick(ok, Qt::LeftButton);
        });
    }

    // The device dialog: a search for the name, then OK.
    void Device(const char* search) {
        Then([this, search](QWidget* window) {
            auto* box = window->findChild<QComboBox*>();
            auto* buttons = window->findChild<QDialogButtonBox*>();
            if (box == nullptr || buttons == nullptr) {
                unexpected.push_back("not the device dialog: " + window->windowTitle().toStdString());
                window->close();
                return;
            }
            box->setFocus();
            QTest::keyClicks(box, QString::fromLatin1(search));
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
    }

    // The description dialog: what it offers is kept, the fields are typed
    // over, then OK (or Cancel).
    void Description(const std::string& description, const std::string& author, bool ok = true) {
        Then([this, description, author, ok](QWidget* window) {
            auto* dialog = qobject_cast<CPrjDescribeDlg*>(window);
            if (dialog == nullptr) {
                unexpected.push_back("not the description dialog: " + window->windowTitle().toStdString());
                window->close();
                return;
            }
            offered.push_back(dialog->DescriptionEdit()->text().toStdString() + "/" +
                              dialog->AuthorEdit()->text().toStdString());
            dialog->DescriptionEdit()->selectAll();
            QTest::keyClicks(dialog->DescriptionEdit(), QString::fromStdString(description));
            dialog->AuthorEdit()->selectAll();
            QTest::keyClicks(dialog->AuthorEdit(), QString::fromStdString(author));
            QTest::keyClick(dialog->AuthorEdit(), ok ? Qt::Key_Return : Qt::Key_Escape);
        });
    }

    Texts boxes;
    Texts titles;
    Texts folders;  // where each file dialog opened
    Texts offered;
    Texts unexpected;

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        // A window answered before comes back on top when a box it opened
        // closes: it is the same window, not the next one.
        if (std::find(seen_.begin(), seen_.end(), modal) != seen_.end()) return;
        seen_.erase(std::remove(seen_.begin(), seen_.end(), nullptr), seen_.end());
        seen_.emplace_back(modal);
        if (steps_.empty()) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            unexpected.push_back(box != nullptr ? box->text().toStdString() : modal->windowTitle().toStdString());
            // Deferred: the window may still be starting its own loop.
            QTimer::singleShot(0, modal, [modal] { modal->close(); });
            return;
        }
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step(modal);
    }

    QTimer timer_;
    std::deque<Step> steps_;
    std::vector<QPointer<QWidget>> seen_;
};

class ProjectWindow : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Its timer needs the application the fixture made.
        script = std::make_unique<ModalScript>();
    }
    void TearDown() override {
        script.reset();
        AppFixture::TearDown();
    }

    // The program as it starts with its windows, after the earlier steps of
    // the script were given.
    void StartProgram(const std::string& commandLine = std::string()) {
        bus = std::make_unique<sim::UsbBusChoice>("sim");
        app = std::make_unique<CWKSZ9QUApp>();
        InstallDeviceSelection(*app);
        StartOptions options;
        options.showSplash = false;
        options.programFolder = folder.Path().string();
        options.commandLine = commandLine;
        ASSERT_TRUE(app->InitInstance(bus->Bus(), options));
        QApplication::setActiveWindow(&Frame());
    }

    // Closing the window ends the run as the operator ends it.
    void EndProgram() {
        ASSERT_TRUE(app);
        Frame().close();
        app->ExitInstance();
        app.reset();
        bus.reset();
    }

    void Restart(const std::string& commandLine = std::string()) {
        EndProgram();
        StartProgram(commandLine);
    }

    // The command as the operator gives it: its key, or a click on its item.
    void Key(QKeySequence keys) {
        QApplication::setActiveWindow(&Frame());
        QTest::keySequence(&Frame(), keys);
    }
    void Click(int id) {
        QAction* action = Frame().Action(id);
        ASSERT_NE(action, nullptr) << id;
        ASSERT_TRUE(action->isEnabled()) << id;
        for (QAction* top : Frame().menuBar()->actions()) {
            QMenu* menu = top->menu();
            if (menu == nullptr || !menu->actions().contains(action)) continue;
            menu->popup(Frame().mapToGlobal(QPoint(0, 0)));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
        FAIL() << "no menu holds command " << id;
    }

    CMsgLog& Log() { return *qobject_cast<CMsgLog*>(Frame().Splitter()->widget(0)); }
    CDevView& View() { return *qobject_cast<CDevView*>(Frame().Splitter()->widget(1)); }
    // Where the line stands in the log, -1 when it is not there.
    int LineAt(const std::string& text) {
        const std::vector<CMsgLine>& lines = Log().Lines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].text == text) return static_cast<int>(i);
        return -1;
    }
    bool Logged(const std::string& text) { return LineAt(text) >= 0; }
    Texts RecentProjectItems() {
        Texts items;
        for (int id = ID_RECENT_PROJECT_1; id <= ID_RECENT_PROJECT_4; ++id)
            if (QAction* action = Frame().Action(id)) items.push_back(action->property("menuText").toString().toStdString());
        return items;
    }

    std::filesystem::path Data(const std::string& name) const {
        return std::filesystem::path(SystemSettings.DataFolder) / name;
    }

    // What a project brings back, taken from the running program.
    struct State {
        std::string device;
        std::vector<std::uint8_t> buffer;
        std::uint32_t checksum = 0;
        std::string checksumShown;
        TOptionBlock options;
        std::vector<std::uint32_t> counters;  // with the module selection
        std::vector<std::int32_t> parameters;
        bool operator==(const State&) const = default;
    };
    State Now() {
        State s;
        s.device = SelectionVendorName(app->Selection) + " " + SelectionDeviceName(app->Selection);
        if (!app->CurrentGroup) return s;
        TBuffer& buffer = *OperationState.MainBuffer;
        s.buffer.resize(0x100);
        buffer.Read(s.buffer.data(), 0, s.buffer.size());
        s.checksum = buffer.Checksum(0, 0x3FFFF);
        s.checksumShown = View().ChecksumText().toStdString();
        s.options = OperationState.DeviceOptions->OperationOptionBlock;
        const TProductionStatistics& c = SystemSettings.ProductionStatistics;
        s.counters = {c.TargetCount, c.CurrentCount, c.MaximumFailures, c.CurrentFailures, c.AlarmEnable,
                      SystemSettings.ModuleSelection.MasterModule, SystemSettings.ModuleSelection.ActiveMask};
        for (int i = 0; i < RuntimeData.Header->ParameterCount; ++i) s.parameters.push_back(Parameter(i)->value);
        return s;
    }

    // The operator's work on the sample flash: chosen in the device dialog,
    // a HEX file loaded through File > Load File; then changed options,
    // counters, modules and a parameter, whose own dialogs come later.
    void ChooseDevice(const char* search) {
        script->Device(search);
        Key(QKeySequence(QStringLiteral("Alt+C")));
        ASSERT_TRUE(script->Done());
    }

    void WorkOnTheFlash() {
        ChooseDevice("29f");
        ASSERT_TRUE(app->CurrentGroup);
        ASSERT_EQ(SelectionDeviceName(app->Selection), tools::SampleFlashName);
        const std::filesystem::path hexFile = documents() / "image.hex";
        std::ofstream(hexFile) << ":08000000123456789ABCDEF0C0\n:00000001FF\n";
        script->FileName(hexFile.string());
        script->Ok();
        Key(QKeySequence(QStringLiteral("Alt+L")));
        ASSERT_TRUE(script->Done());
        ASSERT_EQ(OperationState.MainBuffer->GetByte(0x07), 0xF0);
        ASSERT_EQ(View().FileText().toStdString(), hexFile.string());

        TOptionBlock& options = OperationState.DeviceOptions->OperationOptionBlock;
        const std::uint32_t mask = options.CheckMasks[OptionWordErase];
        ASSERT_NE(mask, 0u);
        options.CheckValues[OptionWordErase] ^= mask & (~mask + 1);
        TProductionStatistics& counters = SystemSettings.ProductionStatistics;
        counters.TargetCount = 1000;
        counters.MaximumFailures = 5;
        counters.CurrentCount = 12;
        counters.CurrentFailures = 1;
        counters.AlarmEnable = 1;
        SystemSettings.ModuleSelection = {2, 0x0F};
        Parameter(3)->value = 7;
        ComputeParameterValue(*Parameter(3));
    }

    // The boxes a load of the worked-on flash project shows.
    static constexpr const char* ParameterWarning =
        "The Algorithm Parameters load from project file are different with default setting Please make sure they "
        "are correct !";

    std::unique_ptr<ModalScript> script;
};

TEST_F(ProjectWindow, SavedProjectComesBackAfterARestartAndTheLastStateWithout) {
    StartProgram();
    WorkOnTheFlash();
    const State worked = Now();
    const std::filesystem::path project = documents() / "lot7.prj";

    // Save Project: the file dialog, then the description of a new file.
    script->FileName(project.string());
    script->Description("Lot 7 of the night shift", "Ann");
    Key(QKeySequence(QStringLiteral("Alt+F1")));
    EXPECT_TRUE(script->Done());
    EXPECT_EQ(script->titles.back(), "Save A Project File");
    EXPECT_EQ(script->offered, Texts{"/"});
    EXPECT_TRUE(std::filesystem::exists(project));
    EXPECT_TRUE(Logged("Save environment to : " + project.string() + " !"));
    EXPECT_EQ(RecentProjectItems(), Texts{project.string()});
    EXPECT_EQ(app->ProjectPath, project.string());

    // A new run on the same data folder; the last state brings the device
    // back, with the warning that its parameters are not the device's own.
    script->Box();
    Restart();
    EXPECT_TRUE(script->Done());
    EXPECT_EQ(script->boxes, Texts{ParameterWarning});
    EXPECT_EQ(Now(), worked);
    EXPECT_EQ(RecentProjectItems(), Texts{project.string()});
    QAction* recentData = Frame().Action(ID_RECENT_DATA_FILE_1);
    ASSERT_NE(recentData, nullptr);
    EXPECT_EQ(recentData->property("menuText").toString().toStdString(), (documents() / "image.hex").string());

    // Another device, then Load Project from the menu.
    ChooseDevice("27c512");
    ASSERT_EQ(SelectionDeviceName(app->Selection), tools::SampleOtpName);
    SystemSettings.ProductionStatistics = TProductionStatistics{};
    ASSERT_NE(Now(), worked);
    script->boxes.clear();
    script->FileName(project.string());
    script->Box();
    script->Box();
    Click(ID_LOAD_PROJECT);
    EXPECT_TRUE(script->Done());
    EXPECT_EQ(script->boxes, (Texts{ParameterWarning, "Load project file : " + project.string() + " !"}));
    EXPECT_EQ(Now(), worked);
    EXPECT_TRUE(Logged("Load project : " + project.string() + " !"));
    EXPECT_TRUE(Logged("Description  : Lot 7 of the night shift"));
    EXPECT_TRUE(Logged("Author       : Ann"));
    EXPECT_EQ(View().FileText().toStdString(), project.string());
    EXPECT_EQ(View().DeviceText().toStdString(), std::string(tools::SampleVendorName) + " " + tools::SampleFlashName);
    EXPECT_TRUE(script->unexpected.empty()) << script->unexpected.front();
}

TEST_F(ProjectWindow, SavingOverAProjectOffersItsDescriptionAndCancelChangesNothing) {
    StartProgram();
    WorkOnTheFlash();
    const std::filesystem::path project = documents() / "lot7.prj";
    script->FileName(project.string());
    script->Description("First", "Bo");
    Key(QKeySequence(QStringLiteral("Alt+F1")));
    ASSERT_TRUE(std::filesystem::exists(project));
    const auto written = std::filesystem::last_write_time(project);
    const std::string folderBefore = SystemSettings.LastProjectFolder;

    // Another name, then Cancel in the description: neither the project
    // name nor its folder change, and no file is written.
    const std::filesystem::path other = folder.Path() / "elsewhere.prj";
    script->FileName(other.string());
    script->Description("Second", "Cy", false);
    Key(QKeySequence(QStringLiteral("Alt+F1")));
    EXPECT_TRUE(script->Done());
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(app->ProjectPath, project.string());
    EXPECT_EQ(std::string(SystemSettings.LastProjectFolder), folderBefore);

    // Over the first file: its texts are offered for editing.
    script->FileName(project.string());
    script->Description("First, again", "Bo");
    Key(QKeySequence(QStringLiteral("Alt+F1")));
    EXPECT_EQ(script->offered, (Texts{"/", "/", "First/Bo"}));
    // The first project dialog opened in the data folder (after the data
    // file's dialog), the others where the project was saved.
    const std::string dataFolder = std::filesystem::path(SystemSettings.DataFolder).lexically_normal().string();
    ASSERT_EQ(script->folders.size(), 4u);
    EXPECT_EQ(std::filesystem::path(script->folders[1]) / "", std::filesystem::path(dataFolder));
    EXPECT_EQ(script->folders[2], documents().string());
    EXPECT_EQ(script->folders[3], documents().string());
    EXPECT_GE(std::filesystem::last_write_time(project), written);
    EXPECT_EQ(ExistingProjectDescription(project).Description(), "First, again");
    EXPECT_TRUE(script->unexpected.empty()) << script->unexpected.front();
}

TEST_F(ProjectWindow, CommandLineNamesAProjectWithOrWithoutItsExtension) {
    StartProgram();
    WorkOnTheFlash();
    const State worked = Now();
    const std::filesystem::path project = folder.Path() / "abc.prj";
    script->FileName(project.string());
    script->Description("From the command line", "Ann");
    Key(QKeySequence(QStringLiteral("Alt+F1")));
    EndProgram();
    // No last state to fall back on: whatever loads comes from the name.
    std::filesystem::remove(Data("KZ0123456789.dat"));

    for (const char* name : {"abc", "abc.hex"}) {
        script->boxes.clear();
        script->Box();
        script->Box();
        StartProgram(name);
        EXPECT_TRUE(script->Done()) << name;
        EXPECT_EQ(script->boxes, (Texts{ParameterWarning, "Load project file : " + project.string() + " !"})) << name;
        EXPECT_EQ(Now(), worked) << name;
        EXPECT_TRUE(Logged("Description  : From the command line")) << name;
        // The programmer's lines are repeated behind the project's.
        const int author = LineAt("Author       : Ann");
        ASSERT_GE(author, 0) << name;
        const std::vector<CMsgLine>& lines = Log().Lines();
        ASSERT_GT(lines.size(), static_cast<std::size_t>(author) + 2) << name;
        EXPECT_EQ(lines[static_cast<std::size_t>(author) + 1].text, "USB communication Spec : USB 2.00") << name;
        EXPECT_EQ(lines[static_cast<std::size_t>(author) + 2].text, "Found Orbelin-Vantu - KZ0123456789") << name;
        EndProgram();
        std::filesystem::remove(Data("KZ0123456789.dat"));
    }
    EXPECT_TRUE(script->unexpected.empty()) << script->unexpected.front();
}

// A name that names nothing is reported, and the last state loads instead.
TEST_F(ProjectWindow, MissingCommandLineProjectFallsBackToTheLastState) {
    StartProgram();
    WorkOnTheFlash();
    const State worked = Now();
    EndProgram();
    script->Box();
    script->Box();
    StartProgram("nosuch");
    EXPECT_TRUE(script->Done());
    ASSERT_EQ(script->boxes.size(), 2u);
    EXPECT_EQ(script->boxes[0].rfind("Cannot not open file : ", 0), 0u) << script->boxes[0];
    EXPECT_NE(script->boxes[0].find("nosuch.prj !"), std::string::npos) << script->boxes[0];
    EXPECT_EQ(script->boxes[1], ParameterWarning);
    EXPECT_EQ(Now(), worked);
    EXPECT_TRUE(script->unexpected.empty()) << script->unexpected.front();
}

TEST_F(ProjectWindow, DamagedProjectChangesNothingAndSaysWhichFile) {
    StartProgram();
    WorkOnTheFlash();
    const State worked = Now();
    const std::string projectBefore = app->ProjectPath;
    const std::filesystem::path damaged = documents() / "damaged.prj";
    {
        std::ofstream out(damaged, std::ios::binary);
        out << "Project File";  // the signature and nothing behind it
    }
    script->FileName(damaged.string());
    script->Box();
    Key(QKeySequence(QStringLiteral("Alt+F2")));
    EXPECT_TRUE(script->Done());
    EXPECT_EQ(script->titles.back(), "Load A Project File");
    EXPECT_EQ(script->boxes, Texts{"Wrong file format or file is corrupt !"});
    EXPECT_TRUE(Logged(damaged.string() + " : Wrong file format or file is corrupt !"));
    EXPECT_EQ(Now(), worked);
    EXPECT_EQ(app->ProjectPath, projectBefore);
    EXPECT_TRUE(RecentProjectItems().empty());
    EXPECT_TRUE(script->unexpected.empty()) << script->unexpected.front();
}

TEST_F(ProjectWindow, RecentProjectsLoadFromTheMenuAndMoveToTheTop) {
    StartProgram();
    WorkOnTheFlash();
    const State flash = Now();
    const std::filesystem::path first = documents() / "first.prj";
    script->FileName(first.string());
    script->Description("", "");
    Key(QKeySequence(QStringLiteral("Alt+F1")));
    ChooseDevice("27c512");
    ASSERT_EQ(SelectionDeviceName(app->Selection), tools::SampleOtpName);
    const State otp = Now();
    const std::filesystem::path second = documents() / "second.prj";
    script->FileName(second.string());
    script->Description("", "");
    Key(QKeySequence(QStringLiteral("Alt+F1")));
    ASSERT_EQ(RecentProjectItems(), (Texts{second.string(), first.string()}));

    script->Box();  // parameters
    script->Box();  // loaded
    Click(ID_RECENT_PROJECT_1 + 1);
    EXPECT_TRUE(script->Done());
    EXPECT_EQ(Now(), flash);
    EXPECT_EQ(RecentProjectItems(), (Texts{first.string(), second.string()}));

    // The lists are written at exit and read back at the next start.
    script->Box();  // parameters of the last state
    Restart();
    EXPECT_EQ(RecentProjectItems(), (Texts{first.string(), second.string()}));
    script->Box();  // loaded
    Click(ID_RECENT_PROJECT_1 + 1);
    EXPECT_EQ(Now(), otp);
    EXPECT_TRUE(script->unexpected.empty()) << script->unexpected.front();
}

// The counters go into the log at exit, and with them into the log file.
TEST_F(ProjectWindow, ExitWritesTheStatisticsToTheLog) {
    StartProgram();
    WorkOnTheFlash();
    EndProgram();
    std::string logText;
    for (const auto& entry : std::filesystem::directory_iterator(SystemSettings.DataFolder)) {
        if (entry.path().extension() != ".log") continue;
        std::ifstream in(entry.path());
        logText.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const char* line : {"Current Count: 12", "Current Failure: 1", "Target Count: 1000", "Max Failure: 5"})
        EXPECT_NE(logText.find(line), std::string::npos) << line;
}

// Without a device there is no state to keep: nothing is written.
TEST_F(ProjectWindow, ClosingWithoutADeviceWritesNoStateFiles) {
    StartProgram();
    EndProgram();
    for (const char* name : {"KZ0123456789.dat", "FileDir.dat", "RecentFile.dat"})
        EXPECT_FALSE(std::filesystem::exists(Data(name))) << name;
}

}  // namespace
}  // namespace apptest
