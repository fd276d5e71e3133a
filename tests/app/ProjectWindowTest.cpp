// Projects and the last state in the running program with its real windows:
// the Project menu's commands and their dialogs answered as an operator
// would, restarts over the same data folder, the command line, and damaged
// or missing projects.

#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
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
#include "tests/app/ModalScript.h"
#include "tests/support/FileSizeLimit.h"
#include "tools/ConfigurationFamilies.h"

namespace apptest {
namespace {

using Texts = std::vector<std::string>;

// What the operator answers in Save Project after the file dialog.
struct SaveAnswers {
    bool ok = true;                 // OK in the description dialog, else Cancel
    std::function<void()> first{};  // runs as the description dialog opens
    int boxes = 0;                  // message boxes that follow, kept and answered with OK
};

class ProjectWindow : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        script = std::make_unique<ModalScript>();
    }
    void TearDown() override {
        script.reset();
        AppFixture::TearDown();
    }

    // The windows the program opens, answered in the order they come.
    // A message box: its text is kept, then OK is pressed.
    void Box() {
        script->ExpectBox([this](QWidget* window) {
            boxes.push_back(qobject_cast<QMessageBox*>(window)->text().toStdString());
            QTest::keyClick(window, Qt::Key_Return);
        });
    }

    // The file dialog: the path put into its name field, then Enter.
    void FileName(const std::string& path) {
        script->Next([this, path](QWidget* window) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            auto* name = window->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (dialog == nullptr || name == nullptr) {
                ADD_FAILURE() << "not a file dialog: " << window->windowTitle().toStdString();
                window->close();
                return;
            }
            titles.push_back(dialog->windowTitle().toStdString());
            folders.push_back(dialog->directory().absolutePath().toStdString());
            // Pasted whole: typed a key at a time, every folder on the way
            // would be picked in the list as well. The name's completion list
            // fills from a thread and could open over the field at any moment,
            // taking the Enter; a pasted path needs no completion.
            name->setCompleter(nullptr);
            name->setFocus();
            name->selectAll();
            name->insert(QString::fromStdString(path));
            QTest::keyClick(name, Qt::Key_Return);
        });
    }

    // A dialog of fields, taken as it opens: OK.
    void Ok() {
        script->Next([this](QWidget* window) {
            titles.push_back(window->windowTitle().toStdString());
            PressOk(window);
        });
    }

    // The device dialog: a search for the name, then OK.
    void Device(const char* search) {
        script->Next([search](QWidget* window) {
            auto* box = window->findChild<QComboBox*>();
            ASSERT_NE(box, nullptr) << "not the device dialog: " << window->windowTitle().toStdString();
            box->setFocus();
            QTest::keyClicks(box, QString::fromLatin1(search));
            PressOk(window);
        });
    }

    // The description dialog: what it offers is kept, the fields are typed
    // over, then OK (or Cancel).
    // `first` runs as the dialog opens, before anything is typed.
    void Description(const std::string& description, const std::string& author, bool ok = true,
                     std::function<void()> first = {}) {
        script->Next([this, description, author, ok, first](QWidget* window) {
            if (first) first();
            auto* dialog = qobject_cast<CPrjDescribeDlg*>(window);
            if (dialog == nullptr) {
                ADD_FAILURE() << "not the description dialog: " << window->windowTitle().toStdString();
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

    // Save Project (Alt+F1) as the operator does it: the path into the file
    // dialog, then the texts into the description dialog.
    void SaveProject(const std::filesystem::path& project, const std::string& description, const std::string& author,
                     const SaveAnswers& answers = {}) {
        FileName(project.string());
        Description(description, author, answers.ok, answers.first);
        for (int i = 0; i < answers.boxes; ++i) Box();
        Key(QKeySequence(QStringLiteral("Alt+F1")));
    }

    // The program as it starts with its windows, after the earlier steps of
    // the script were given.
    void StartProgram(const std::string& commandLine = std::string()) {
        bus = std::make_unique<sim::UsbBusChoice>("sim");
        app = std::make_unique<CWKSZ9QUApp>();
        InstallDeviceSelection(*app);
        FollowDevice();
        StartOptions options;
        options.showSplash = false;
        options.programFolder = folder.Path().string();
        options.commandLine = commandLine;
        options.playSounds = false;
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
            if (QAction* action = Frame().Action(id))
                items.push_back(action->property("menuText").toString().toStdString());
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
        s.counters = {c.TargetCount,
                      c.CurrentCount,
                      c.MaximumFailures,
                      c.CurrentFailures,
                      c.AlarmEnable,
                      SystemSettings.ModuleSelection.MasterModule,
                      SystemSettings.ModuleSelection.ActiveMask};
        for (int i = 0; i < RuntimeData.Header->ParameterCount; ++i) s.parameters.push_back(Parameter(i)->value);
        return s;
    }

    // The operator's work on the sample flash: chosen in the device dialog,
    // a HEX file loaded through File > Load File; then changed options,
    // counters, modules and a parameter, whose own dialogs come later.
    void ChooseDevice(const char* search) {
        Device(search);
        Key(QKeySequence(QStringLiteral("Alt+C")));
        ASSERT_TRUE(script->Done());
    }

    void WorkOnTheFlash() {
        ChooseDevice("29f");
        ASSERT_TRUE(app->CurrentGroup);
        ASSERT_EQ(SelectionDeviceName(app->Selection), tools::SampleFlashName);
        const std::filesystem::path hexFile = documents() / "image.hex";
        std::ofstream(hexFile) << ":08000000123456789ABCDEF0C0\n:00000001FF\n";
        FileName(hexFile.string());
        Ok();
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
    Texts boxes;
    Texts titles;
    Texts folders;  // where each file dialog opened
    Texts offered;
};

TEST_F(ProjectWindow, SavedProjectComesBackAfterARestartAndTheLastStateWithout) {
    StartProgram();
    WorkOnTheFlash();
    const State worked = Now();
    const std::filesystem::path project = documents() / "lot7.prj";

    // Save Project: the file dialog, then the description of a new file.
    SaveProject(project, "Lot 7 of the night shift", "Ann");
    EXPECT_TRUE(script->Done());
    EXPECT_EQ(titles.back(), "Save A Project File");
    EXPECT_EQ(offered, Texts{"/"});
    EXPECT_TRUE(std::filesystem::exists(project));
    EXPECT_TRUE(Logged("Save environment to : " + project.string() + " !"));
    EXPECT_EQ(RecentProjectItems(), Texts{project.string()});
    EXPECT_EQ(app->ProjectPath, project.string());

    // A new run on the same data folder; the last state brings the device
    // back, with the warning that its parameters are not the device's own.
    Box();
    Restart();
    EXPECT_TRUE(script->Done());
    EXPECT_EQ(boxes, Texts{ParameterWarning});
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
    boxes.clear();
    FileName(project.string());
    Box();
    Box();
    Click(ID_LOAD_PROJECT);
    EXPECT_TRUE(script->Done());
    EXPECT_EQ(boxes, (Texts{ParameterWarning, "Load project file : " + project.string() + " !"}));
    EXPECT_EQ(Now(), worked);
    EXPECT_TRUE(Logged("Load project : " + project.string() + " !"));
    EXPECT_TRUE(Logged("Description  : Lot 7 of the night shift"));
    EXPECT_TRUE(Logged("Author       : Ann"));
    EXPECT_EQ(View().FileText().toStdString(), project.string());
    EXPECT_EQ(View().DeviceText().toStdString(), std::string(tools::SampleVendorName) + " " + tools::SampleFlashName);
}

TEST_F(ProjectWindow, SavingOverAProjectOffersItsDescriptionAndCancelChangesNothing) {
    StartProgram();
    WorkOnTheFlash();
    const std::filesystem::path project = documents() / "lot7.prj";
    SaveProject(project, "First", "Bo");
    ASSERT_TRUE(std::filesystem::exists(project));
    const auto written = std::filesystem::last_write_time(project);
    const std::string folderBefore = SystemSettings.LastProjectFolder;

    // Another name, then Cancel in the description: neither the project
    // name nor its folder change, and no file is written.
    const std::filesystem::path other = folder.Path() / "elsewhere.prj";
    SaveProject(other, "Second", "Cy", {.ok = false});
    EXPECT_TRUE(script->Done());
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(app->ProjectPath, project.string());
    EXPECT_EQ(std::string(SystemSettings.LastProjectFolder), folderBefore);

    // Over the first file: its texts are offered for editing.
    SaveProject(project, "First, again", "Bo");
    EXPECT_EQ(offered, (Texts{"/", "/", "First/Bo"}));
    // The first project dialog opened in the data folder (after the data
    // file's dialog), the others where the project was saved.
    const std::string dataFolder = std::filesystem::path(SystemSettings.DataFolder).lexically_normal().string();
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(std::filesystem::path(folders[1]) / "", std::filesystem::path(dataFolder));
    EXPECT_EQ(folders[2], documents().string());
    EXPECT_EQ(folders[3], documents().string());
    EXPECT_GE(std::filesystem::last_write_time(project), written);
    EXPECT_EQ(ExistingProjectDescription(project).Description(), "First, again");
}

TEST_F(ProjectWindow, CommandLineNamesAProjectWithOrWithoutItsExtension) {
    StartProgram();
    WorkOnTheFlash();
    const State worked = Now();
    const std::filesystem::path project = folder.Path() / "abc.prj";
    SaveProject(project, "From the command line", "Ann");
    EndProgram();
    // No last state to fall back on: whatever loads comes from the name.
    std::filesystem::remove(Data("KZ0123456789.dat"));

    for (const char* name : {"abc", "abc.hex"}) {
        boxes.clear();
        Box();
        Box();
        StartProgram(name);
        EXPECT_TRUE(script->Done()) << name;
        EXPECT_EQ(boxes, (Texts{ParameterWarning, "Load project file : " + project.string() + " !"})) << name;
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
}

// A name that names nothing is reported, and the last state loads instead.
TEST_F(ProjectWindow, MissingCommandLineProjectFallsBackToTheLastState) {
    StartProgram();
    WorkOnTheFlash();
    const State worked = Now();
    EndProgram();
    Box();
    Box();
    StartProgram("nosuch");
    EXPECT_TRUE(script->Done());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rfind("Cannot not open file : ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("nosuch.prj !"), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[1], ParameterWarning);
    EXPECT_EQ(Now(), worked);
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
    FileName(damaged.string());
    Box();
    Key(QKeySequence(QStringLiteral("Alt+F2")));
    EXPECT_TRUE(script->Done());
    EXPECT_EQ(titles.back(), "Load A Project File");
    const std::string box = "The project file " + damaged.string() + " is damaged, nothing was loaded !";
    EXPECT_EQ(boxes, Texts{box});
    EXPECT_TRUE(Logged(box));
    EXPECT_EQ(Now(), worked);
    EXPECT_EQ(app->ProjectPath, projectBefore);
    EXPECT_TRUE(RecentProjectItems().empty());
}

TEST_F(ProjectWindow, RecentProjectsLoadFromTheMenuAndMoveToTheTop) {
    StartProgram();
    WorkOnTheFlash();
    const State flash = Now();
    const std::filesystem::path first = documents() / "first.prj";
    SaveProject(first, "", "");
    ChooseDevice("27c512");
    ASSERT_EQ(SelectionDeviceName(app->Selection), tools::SampleOtpName);
    const State otp = Now();
    const std::filesystem::path second = documents() / "second.prj";
    SaveProject(second, "", "");
    ASSERT_EQ(RecentProjectItems(), (Texts{second.string(), first.string()}));

    Box();  // parameters
    Box();  // loaded
    Click(ID_RECENT_PROJECT_1 + 1);
    EXPECT_TRUE(script->Done());
    EXPECT_EQ(Now(), flash);
    EXPECT_EQ(RecentProjectItems(), (Texts{first.string(), second.string()}));

    // The lists are written at exit and read back at the next start.
    Box();  // parameters of the last state
    Restart();
    EXPECT_EQ(RecentProjectItems(), (Texts{first.string(), second.string()}));
    Box();  // loaded
    Click(ID_RECENT_PROJECT_1 + 1);
    EXPECT_EQ(Now(), otp);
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

// The configuration the operator set with Alt+U goes into the project and
// comes back with it, as the dialog shows it.
TEST_F(ProjectWindow, ConfigurationComesBackWithTheProject) {
    StartProgram();
    ChooseDevice("89r85");
    ASSERT_EQ(SelectionDeviceName(app->Selection), tools::OptionRegisterPartName);
    auto registerEdit = [](QWidget* dialog, int i) { return dialog->findChild<QLineEdit*>(QString::number(100 + i)); };
    script->Expect("Configuration", [&](QWidget* dialog) {
        Retype(registerEdit(dialog, 2), "BEEF");
        PressOk(dialog);
    });
    Key(QKeySequence(QStringLiteral("Alt+U")));
    ASSERT_TRUE(script->Done());
    ASSERT_EQ(RuntimeData.ConfigBlock->Numbers[2], 0xBEEF);

    const std::filesystem::path project = documents() / "registers.prj";
    SaveProject(project, "Registers", "Ann");
    ASSERT_TRUE(script->Done());

    // Another device, then the project again.
    ChooseDevice("27c512");
    ASSERT_EQ(SelectionDeviceName(app->Selection), tools::SampleOtpName);
    FileName(project.string());
    script->AnswerOtherBoxes(QMessageBox::Ok);
    Click(ID_LOAD_PROJECT);
    ASSERT_TRUE(script->Done());
    ASSERT_EQ(SelectionDeviceName(app->Selection), tools::OptionRegisterPartName);
    std::string shown;
    script->Expect("Configuration", [&](QWidget* dialog) {
        shown = registerEdit(dialog, 2)->text().toStdString();
        PressButton(dialog, "Cancel");
    });
    Key(QKeySequence(QStringLiteral("Alt+U")));
    EXPECT_TRUE(script->Done());
    EXPECT_EQ(shown, "BEEF");
}

// A project cut short anywhere, or one whose buffer-file record reaches past
// the device's buffer, is refused with a box that names it, and the device,
// its options, counters and buffer stay as the operator had them: a load
// that went ahead would leave the rest of the buffer as it was and chips
// could be programmed from half an image.
TEST_F(ProjectWindow, DamagedOrOversizeProjectIsRefusedAndTheStateStays) {
    StartProgram();
    WorkOnTheFlash();
    const std::filesystem::path project = documents() / "lot7.prj";
    SaveProject(project, "Lot 7", "Ann");
    ASSERT_TRUE(script->Done());
    std::vector<std::uint8_t> saved;
    {
        std::ifstream in(project, std::ios::binary);
        saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(saved.size(), 0x40000u);
    const std::size_t imageStart = saved.size() - 0x40000;

    // Afterwards the operator works on: another image, other counters.
    const std::filesystem::path hexFile = documents() / "other.hex";
    std::ofstream(hexFile) << ":040000001122334452\n:00000001FF\n";
    FileName(hexFile.string());
    Ok();
    Key(QKeySequence(QStringLiteral("Alt+L")));
    ASSERT_TRUE(script->Done());
    SystemSettings.ProductionStatistics.CurrentCount = 99;
    const State working = Now();
    ASSERT_EQ(working.buffer[0], 0x11);

    struct Case {
        const char* what;
        std::size_t cut;             // bytes kept
        std::uint32_t transferSize;  // 0: as saved
        const char* box;
    };
    const std::string damaged = "The project file " + project.string() + " is damaged, nothing was loaded !";
    const std::string oversize =
        "The buffer size of project file " + project.string() + " is larger than the device's buffer (40000h) !";
    const Case cases[] = {
        {"in the description", 60, 0, damaged.c_str()},
        {"in the option blocks", 700, 0, damaged.c_str()},
        {"in the counters", imageStart - 14, 0, damaged.c_str()},
        {"in the buffer image", imageStart + 0x20000, 0, damaged.c_str()},
        {"one byte short", saved.size() - 1, 0, damaged.c_str()},
        {"a 1 GiB transfer record", saved.size(), 0x40000000, oversize.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(c.cut));
        if (c.transferSize != 0) {
            constexpr std::size_t TransferSizeAt = 1086 + 1032;
            for (int i = 0; i < 4; ++i)
                bytes[TransferSizeAt + i] = static_cast<std::uint8_t>(c.transferSize >> (8 * i));
        }
        {
            std::ofstream out(project, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        boxes.clear();
        FileName(project.string());
        Box();
        Key(QKeySequence(QStringLiteral("Alt+F2")));
        EXPECT_TRUE(script->Done());
        EXPECT_EQ(boxes, Texts{c.box});
        EXPECT_TRUE(Logged(c.box));
        EXPECT_EQ(Now(), working);
        EXPECT_EQ(View().FileText().toStdString(), hexFile.string());
    }
}

// A last state cut short at start is refused the same way; the program then
// starts without a device, as without a last state.
TEST_F(ProjectWindow, DamagedLastStateIsRefusedAtStart) {
    StartProgram();
    WorkOnTheFlash();
    EndProgram();
    std::filesystem::path last;
    for (const auto& entry : std::filesystem::directory_iterator(SystemSettings.DataFolder))
        if (entry.path().extension() == ".dat" && entry.path().filename() != "FileDir.dat" &&
            entry.path().filename() != "RecentFile.dat" && entry.path().filename() != "SelDev.dat")
            last = entry.path();
    ASSERT_FALSE(last.empty());
    std::filesystem::resize_file(last, std::filesystem::file_size(last) - 100);
    Box();
    StartProgram();
    EXPECT_TRUE(script->Done());
    EXPECT_EQ(boxes, Texts{"The project file " + last.string() + " is damaged, nothing was loaded !"});
    EXPECT_FALSE(app->CurrentGroup);
}

using testsupport::FileSizeLimit;

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes that fail on a full disk say which file and why, never that a file
// could not be opened, and leave the old files whole; the last state stays
// one set, the old one, when its project cannot be written.
TEST_F(ProjectWindow, FailedWritesSayWhichFileAndKeepTheOldOnes) {
    StartProgram();
    WorkOnTheFlash();
    const std::filesystem::path project = documents() / "lot7.prj";
    SaveProject(project, "Lot 7", "Ann");
    const std::filesystem::path image = documents() / "image.bin";
    FileName(image.string());
    Ok();
    Key(QKeySequence(QStringLiteral("Alt+S")));
    ASSERT_TRUE(script->Done()) << script->SeenText();
    const std::string projectBefore = FileText(project);
    const std::string imageBefore = FileText(image);
    ASSERT_GT(imageBefore.size(), 4096u);
    boxes.clear();

    const std::string reason = FileSizeLimit::Reason();
    {
        FileSizeLimit full(4096);
        // Save Project over the old file.
        SaveProject(project, "Lot 8", "Ann", {.boxes = 1});
        EXPECT_TRUE(script->Done());
        const std::string projectError = "File " + project.string() + " write error : " + reason + " !";
        EXPECT_EQ(boxes, Texts{projectError});
        EXPECT_TRUE(Logged(projectError));
        const std::vector<CMsgLine>& lines = Log().Lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const CMsgLine& line) {
                                    return line.text == "Save environment to : " + project.string() + " !";
                                }),
                  1);

        // Save File over the old image.
        boxes.clear();
        FileName(image.string());
        Box();  // overwrite?
        Ok();
        Box();  // the error
        Key(QKeySequence(QStringLiteral("Alt+S")));
        EXPECT_TRUE(script->Done());
        const std::string imageError = "File " + image.string() + " write error : " + reason + " !";
        EXPECT_EQ(boxes.back(), imageError);
        EXPECT_TRUE(Logged(imageError));
        EXPECT_FALSE(Logged("Cannot not open file : " + image.string() + " !"));
    }
    EXPECT_EQ(FileText(project), projectBefore);
    EXPECT_EQ(FileText(image), imageBefore);

    // At exit the last-state project does not fit, the folder and recent
    // files would: none of them replaces the state of the run before.
    EndProgram();
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(SystemSettings.DataFolder))
        if (entry.path().extension() == ".dat") before[entry.path().string()] = FileText(entry.path());
    ASSERT_GE(before.size(), 3u);
    Box();  // parameters
    StartProgram();
    ASSERT_TRUE(script->Done());
    ChooseDevice("27c512");
    boxes.clear();
    {
        FileSizeLimit full(4096);
        Box();
        EndProgram();
        EXPECT_TRUE(script->Done());
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(" write error : " + reason + " !"), std::string::npos) << boxes[0];
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(SystemSettings.DataFolder)) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        if (entry.path().extension() == ".dat") after[entry.path().string()] = FileText(entry.path());
    }
    EXPECT_EQ(after, before);
}

// The device history is saved when a device is chosen; when it cannot be,
// the operator is told which file.
TEST_F(ProjectWindow, FailedHistoryWriteIsReported) {
    StartProgram();
    FileSizeLimit full(8);
    Device("29f");
    Box();
    Box();  // the log file cannot take the device's line either
    Key(QKeySequence(QStringLiteral("Alt+C")));
    EXPECT_TRUE(script->Done());
    EXPECT_TRUE(app->CurrentGroup);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].find(".log write error"), std::string::npos) << boxes[1];
    EXPECT_NE(boxes[0].find(".sdev write error"), std::string::npos) << boxes[0];
    for (const std::string& box : boxes)
        EXPECT_NE(box.find(" write error : " + FileSizeLimit::Reason() + " !"), std::string::npos) << box;
}

// A save the system refuses to create names the file and the system's
// reason in its box as in the log: a project whose folder went away while
// its description was typed, and the last state at exit when a file stands
// where the data folder was.
TEST_F(ProjectWindow, FilesThatCannotBeCreatedAreNamedWithTheReason) {
    StartProgram();
    ChooseDevice("29f");
    const std::filesystem::path gone = documents() / "gone";
    std::filesystem::create_directories(gone);
    const std::filesystem::path project = gone / "lot9.prj";
    SaveProject(project, "Lot 9", "Ann", {.first = [&gone] { std::filesystem::remove_all(gone); }, .boxes = 1});
    ASSERT_TRUE(script->Done()) << script->SeenText();
    const std::string projectError =
        "Cannot not open file : " + project.string() + " (" + std::strerror(ENOENT) + ") !";
    EXPECT_EQ(boxes, Texts{projectError});
    EXPECT_TRUE(Logged(projectError));

    std::string dataText = SystemSettings.DataFolder;
    while (dataText.size() > 1 && dataText.back() == '/') dataText.pop_back();
    const std::filesystem::path data = dataText;
    const std::string lastStateError =
        "Cannot not open file : " + Data("KZ0123456789.dat").string() + " (" + std::strerror(ENOTDIR) + ") !";
    std::filesystem::remove_all(data);
    std::ofstream(data) << "not a folder";
    // Whatever else cannot be written there at exit is answered too.
    script->AnswerOtherBoxes(QMessageBox::Ok);
    EndProgram();
    const std::vector<std::string>& shown = script->BoxTexts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), lastStateError), shown.end()) << script->SeenText();
    std::filesystem::remove(data);
    std::filesystem::create_directories(data);
}

// A file or project named as long as the folder takes names is saved: its
// temporary file beside it fits too.
TEST_F(ProjectWindow, NamesAsLongAsTheFolderTakesAreSaved) {
    StartProgram();
    WorkOnTheFlash();
    const std::filesystem::path project = documents() / (std::string(251, 'p') + ".prj");
    const std::filesystem::path image = documents() / (std::string(251, 'b') + ".hex");
    ASSERT_EQ(project.filename().string().size(), 255u);
    SaveProject(project, "Long", "Ann");
    ASSERT_TRUE(script->Done()) << script->SeenText();
    FileName(image.string());
    Ok();  // as loaded: Intel HEX
    Key(QKeySequence(QStringLiteral("Alt+S")));
    ASSERT_TRUE(script->Done()) << script->SeenText();

    EXPECT_TRUE(Logged("Save environment to : " + project.string() + " !"));
    EXPECT_EQ(FileText(project).substr(0, 12), "Project File");
    EXPECT_TRUE(Logged("Write file complete !"));
    const std::string text = FileText(image);
    EXPECT_EQ(text.rfind(":020000040000FA\r\n:20000000123456789ABCDEF0", 0), 0u) << text.substr(0, 64);
    EXPECT_TRUE(text.ends_with(":00000001FF"));
    for (const auto& entry : std::filesystem::directory_iterator(documents()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// A process id that no process has now.
int GonePid() {
    for (int pid = 4000000; pid > 1000; --pid)
        if (::kill(pid, 0) != 0 && errno == ESRCH) return pid;
    return 0;
}

// Saves killed half way leave "<name>-<pid>-<n>.tmp" beside their targets.
// The next start clears those of gone processes from the data folder and
// the remembered folders, and a save clears its own folder; files of
// running processes and files of other names stay.
TEST_F(ProjectWindow, LeftoverTempFilesOfGoneProcessesAreRemoved) {
    StartProgram();
    WorkOnTheFlash();
    const std::filesystem::path project = documents() / "lot7.prj";
    SaveProject(project, "Lot 7", "Ann");
    ASSERT_TRUE(script->Done());
    EndProgram();

    const int gone = GonePid();
    ASSERT_NE(gone, 0);
    const std::string dead = "-" + std::to_string(gone) + "-";
    const std::filesystem::path data = SystemSettings.DataFolder;
    const std::filesystem::path elsewhere = folder.Path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    struct Leftover {
        std::filesystem::path path;
        bool removed;
    };
    const Leftover leftovers[] = {
        {data / ("KZ0123456789.dat" + dead + "7.tmp"), true},
        {data / ("FileDir.dat" + dead + "0.tmp"), true},
        {documents() / ("lot7.prj" + dead + "12.tmp"), true},
        {data / ("laststat.dat-1-3.tmp"), false},  // a running process
        {data / ("notes" + dead + "x.tmp"), false},
        {data / ("notes" + dead + "3.tmp.bak"), false},
        {data / "plain.tmp", false},
        {elsewhere / ("lot8.prj" + dead + "1.tmp"), true},  // cleared by the save into it
    };
    for (const Leftover& l : leftovers) std::ofstream(l.path) << "half a file";

    Box();  // parameters
    StartProgram();
    ASSERT_TRUE(script->Done());
    EXPECT_TRUE(std::filesystem::exists(leftovers[7].path));
    SaveProject(elsewhere / "lot8.prj", "Lot 8", "Ann");
    ASSERT_TRUE(script->Done());
    for (const Leftover& l : leftovers) EXPECT_EQ(std::filesystem::exists(l.path), !l.removed) << l.path;
}

// A data file loads from where it lies, however full the disk: a binary file
// goes straight into the buffer, a text file through an image that needs no
// room in any folder.
TEST_F(ProjectWindow, LoadingAFileNeedsNoRoomInTheDataFolder) {
    StartProgram();
    ChooseDevice("29f");
    const std::filesystem::path binary = documents() / "whole.bin";
    {
        std::string bytes(0x40000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
        std::ofstream(binary, std::ios::binary) << bytes;
    }
    // 8 KB of Intel HEX records: their image would not fit in a file.
    const std::filesystem::path hex = documents() / "large.hex";
    {
        std::ofstream out(hex);
        char text[64];
        for (unsigned address = 0; address < 0x2000; address += 16) {
            unsigned sum = 16 + (address >> 8) + (address & 0xFF) + 16 * 0x5A;
            std::snprintf(text, sizeof text, ":10%04X00", address);
            out << text;
            for (int i = 0; i < 16; ++i) out << "5A";
            std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
            out << text;
        }
        out << ":00000001FF\n";
    }

    FileSizeLimit full(4096);
    FileName(binary.string());
    Ok();
    Box();  // read completed
    Key(QKeySequence(QStringLiteral("Alt+L")));
    ASSERT_TRUE(script->Done());
    EXPECT_TRUE(Logged("Read file complete !"));
    EXPECT_EQ(OperationState.MainBuffer->GetByte(0x3FFFF), static_cast<std::uint8_t>(0x3FFFF * 7));

    boxes.clear();
    FileName(hex.string());
    Ok();
    Key(QKeySequence(QStringLiteral("Alt+L")));
    ASSERT_TRUE(script->Done());
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_FALSE(Logged("File read incomplete !"));
    const std::vector<CMsgLine>& lines = Log().Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const CMsgLine& line) { return line.text == "Read file complete !"; }),
              2);
    EXPECT_EQ(OperationState.MainBuffer->GetByte(0x1FFF), 0x5A);
    EXPECT_EQ(OperationState.MainBuffer->GetByte(0), 0x5A);
}

}  // namespace
}  // namespace apptest
