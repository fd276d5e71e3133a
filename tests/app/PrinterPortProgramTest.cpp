// The printer-port program from start to exit on the simulated printer-port
// unit: the port search at start-up, the edition's menus, About box and files.

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/DeviceSelectDialog.h"
#include "lpt/ui/CSetIOPort.h"
#include "tests/app/PrinterPortAppFixture.h"

namespace apptest {
namespace {

using PrinterPortProgram = PrinterPortAppFixture;

TEST_F(PrinterPortProgram, FirstStartFindsTheUnitByThePortSearch) {
    ASSERT_FALSE(std::filesystem::exists(DataFile(lpt::PortSettingsFileName)));
    Start();
    EXPECT_EQ(CurrentEdition, Edition::ParallelPort);
    EXPECT_EQ(NoProgrammerIdentified, 0);
    EXPECT_TRUE(LogHas("Test Orbelin-Vantu On LPT 1 ....."));
    EXPECT_TRUE(LogHas("Orbelin-Vantu at LPT 1"));
    EXPECT_EQ(Frame().windowTitle().toStdString(), "Orbelin-Vantu");
    EXPECT_TRUE(Frame().isVisible());
    // The plug-ins of LPT1 answered with their version texts.
    EXPECT_EQ(DriverInfoLines[0], "KSKPE1 Driver V1.63");
    EXPECT_EQ(DriverInfoLines[1], "KSKPB1 Driver V1.63");
}

TEST_F(PrinterPortProgram, OptionsMenuCarriesTheParallelPortCommand) {
    Start();
    QAction* command = Frame().Action(ID_GET_CONNECTION);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->property("menuText").toString().toStdString(), "Parallel Port\tF6");
    EXPECT_EQ(command->shortcut(), QKeySequence(Qt::Key_F6));
    EXPECT_EQ(command->statusTip().toStdString(), "Assign parallel port connected to the programmer");
    EXPECT_TRUE(command->isEnabled());
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// The port dialog as the operator answers it.
CSetIOPort& PortDialog(QWidget* modal) {
    auto* dialog = dynamic_cast<CSetIOPort*>(modal);
    if (dialog == nullptr) throw std::runtime_error("the modal window is not the port dialog");
    return *dialog;
}

void TypeAddress(CSetIOPort& dialog, const char* text) {
    QTest::mouseClick(dialog.AddressEdit(), Qt::LeftButton);
    QTest::keyClick(dialog.AddressEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dialog.AddressEdit(), QString::fromLatin1(text));
}

// A radio button takes clicks on its circle and its text only.
void ClickRadio(QRadioButton* radio) {
    QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(6, radio->height() / 2));
}

using PortDialogWindow = PrinterPortAppFixture;

// A unit on LPT2 is found by the scan at start-up; then the operator sets
// the custom address 0x3BC, and the search finds it there.
TEST_F(PortDialogWindow, ScanFindsLpt2AndTheCustomAddressChoosesIt) {
    StartWithUnitAt(0x3BC);
    const std::vector<std::string> scan = {"Test Orbelin-Vantu On LPT 1 .....", "Now test Orbelin-Vantu On LPT 1 ...!",
                                           "Now test Orbelin-Vantu On LPT 2 ...!", "Orbelin-Vantu at LPT 2"};
    for (const std::string& line : scan) EXPECT_TRUE(LogHas(line)) << line;
    EXPECT_EQ(lpt::PortSettings, (lpt::TPortSettings{1, 0, 0x378}));
    EXPECT_EQ(NoProgrammerIdentified, 0);

    bool shown = false;
    modals->ExpectDialog([&](QWidget* modal) {
        CSetIOPort& dialog = PortDialog(modal);
        shown = true;
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Set Parallel Port");
        EXPECT_TRUE(dialog.Radio(CSetIOPort::RadioAuto)->isChecked());
        EXPECT_EQ(dialog.AddressEdit()->text().toStdString(), "378");
        TypeAddress(dialog, "3bc");
        EXPECT_EQ(dialog.AddressEdit()->text().toStdString(), "3BC");
        EXPECT_TRUE(dialog.Radio(CSetIOPort::RadioCustom)->isChecked());
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    PressKey(Qt::Key_F6);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(modals->BoxTexts().empty());
    EXPECT_EQ(lpt::PortSettings, (lpt::TPortSettings{3, 1, 0x3BC}));
    EXPECT_TRUE(LogHas("Test Orbelin-Vantu On I/O Port 3BCh ....."));
    EXPECT_TRUE(LogHas("Orbelin-Vantu at I/O Port 3BCh"));
    EXPECT_EQ(NoProgrammerIdentified, 0);
}

TEST_F(PortDialogWindow, AddressBeyondFfffffIsRefusedAndTheDialogStaysOpen) {
    Start();
    const std::size_t linesBefore = LogTexts().size();
    bool stayedOpen = false;
    modals->ExpectDialog([&](QWidget* modal) {
        CSetIOPort& dialog = PortDialog(modal);
        TypeAddress(dialog, "1000000");
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);  // the box opens and is answered
        stayedOpen = dialog.isVisible();
        EXPECT_EQ(dialog.focusWidget(), dialog.AddressEdit());
        dialog.reject();
    });
    PressKey(Qt::Key_F6);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(modals->BoxTexts(), (std::vector<std::string>{"Value must be in the range 0h(0) to FFFFFFh(16777215)."}));
    EXPECT_EQ(lpt::PortSettings, (lpt::TPortSettings{0, 0, 0x378}));
    EXPECT_EQ(LogTexts().size(), linesBefore);  // no search
}

// Moving the focus through the address field on the way to OK keeps the
// choice; an address typed and then left for another port is not checked.
TEST_F(PortDialogWindow, OnlyTheChosenCustomAddressIsTakenAndChecked) {
    Start();
    modals->AnswerOtherBoxes(QMessageBox::Cancel);  // the retry question when nothing answers
    struct Case {
        const char* name;
        std::function<void(CSetIOPort&)> answer;
        lpt::TPortSettings expected;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"tab to OK",
         [](CSetIOPort& dialog) {
             bool throughField = false;
             for (int i = 0; i < 12 && dialog.focusWidget() != dialog.OkButton(); ++i) {
                 QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
                 throughField = throughField || dialog.focusWidget() == dialog.AddressEdit();
             }
             EXPECT_TRUE(throughField);
             EXPECT_EQ(dialog.focusWidget(), dialog.OkButton());
             EXPECT_TRUE(dialog.Radio(CSetIOPort::RadioAuto)->isChecked());
             QTest::keyClick(dialog.OkButton(), Qt::Key_Space);
         },
         {0, 0, 0x378},
         {}},
        {"typed, then LPT3",
         [](CSetIOPort& dialog) {
             TypeAddress(dialog, "1000000");
             ClickRadio(dialog.Radio(CSetIOPort::RadioLpt3));
             QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
         },
         {2, 1, 0x378},
         {"Orbelin-Vantu not found, do you want to retry ?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modals->ClearBoxTexts();
        lpt::PortSettings = {};
        modals->ExpectDialog([&c](QWidget* modal) { c.answer(PortDialog(modal)); });
        PressKey(Qt::Key_F6);
        EXPECT_TRUE(modals->Done());
        EXPECT_EQ(lpt::PortSettings, c.expected);
        EXPECT_EQ(modals->BoxTexts(), c.boxes);
    }
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

using PrinterPortExit = PrinterPortAppFixture;

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The operator picks the sample flash in the device dialog: types into the
// search field and presses Enter.
void ChooseSampleFlash(QWidget* modal) {
    auto* dialog = dynamic_cast<CSelDevDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->SearchBox(), QStringLiteral("29f"));
    QTest::keyClick(dialog, Qt::Key_Return);
}

// The port settings are kept at exit only when a device was chosen; without
// one the file of an earlier run stays as it was.
TEST_F(PrinterPortExit, PortSettingsAreKeptOnlyWithADevice) {
    const std::vector<std::uint8_t> earlier = {0xB0, 0x04, 0x01, 0x00, 0x00, 0x00, 0x78, 0x03, 0x00, 0x00};
    struct Case {
        const char* name;
        bool chooseDevice;
        bool earlierFile;
        std::vector<std::uint8_t> after;  // empty: no file
    };
    const Case cases[] = {
        {"first start, no device", false, false, {}},
        {"earlier file, no device", false, true, earlier},
        // LPT1 answers the search, so the choice written is LPT1 (0).
        {"device chosen", true, true, {0xB0, 0x04, 0x00, 0x00, 0x00, 0x00, 0x78, 0x03, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lpt::PortSettings = {};
        Start();
        const std::filesystem::path settingsFile = DataFile(lpt::PortSettingsFileName);
        std::filesystem::remove(settingsFile);
        if (c.earlierFile) {
            std::ofstream(settingsFile, std::ios::binary)
                .write(reinterpret_cast<const char*>(earlier.data()), static_cast<std::streamsize>(earlier.size()));
        }
        if (c.chooseDevice) {
            modals->ExpectDialog(ChooseSampleFlash);
            PressKey(Qt::Key_C, Qt::AltModifier);
            ASSERT_TRUE(app->CurrentGroup);
        }
        PressKey(Qt::Key_X, Qt::AltModifier);
        app->ExitInstance();
        EXPECT_EQ(std::filesystem::exists(settingsFile), !c.after.empty());
        if (!c.after.empty()) {
            EXPECT_EQ(FileBytes(settingsFile), c.after);
        }
        app.reset();
    }
}

// The settings of an earlier run decide where the search looks first: a
// fixed LPT3 with nothing there is tried alone, then the retry question.
TEST_F(PrinterPortExit, SavedFixedPortIsSearchedAloneAtTheNextStart) {
    Start();
    app.reset();
    const std::vector<std::uint8_t> fixedLpt3 = {0xB0, 0x04, 0x02, 0x00, 0x01, 0x00, 0x78, 0x03, 0x00, 0x00};
    std::ofstream(DataFile(lpt::PortSettingsFileName), std::ios::binary)
        .write(reinterpret_cast<const char*>(fixedLpt3.data()), static_cast<std::streamsize>(fixedLpt3.size()));
    modals->AnswerOtherBoxes(QMessageBox::Cancel);
    modals->ClearBoxTexts();
    Start();
    EXPECT_EQ(lpt::PortSettings, (lpt::TPortSettings{2, 1, 0x378}));
    EXPECT_TRUE(LogHas("Test Orbelin-Vantu On LPT 3 ....."));
    EXPECT_FALSE(LogHas("Now test Orbelin-Vantu On LPT 1 ...!"));
    EXPECT_EQ(modals->BoxTexts(), (std::vector<std::string>{"Orbelin-Vantu not found, do you want to retry ?"}));
    EXPECT_EQ(NoProgrammerIdentified, 1);
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

using PrinterPortShell = PrinterPortAppFixture;

// The About box names the two plug-ins of the port in use and nothing more.
TEST_F(PrinterPortShell, AboutBoxListsTheTwoPlugInVersions) {
    Start();
    QAction* about = Frame().Action(ID_APP_ABOUT);
    ASSERT_NE(about, nullptr);
    about->trigger();
    ASSERT_EQ(modals->BoxTexts().size(), 1u);
    const QStringList lines = QString::fromStdString(modals->BoxTexts()[0]).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2].toStdString(), "KSKPE1 Driver V1.63");
    EXPECT_EQ(lines.back().toStdString(), "KSKPB1 Driver V1.63");
    EXPECT_EQ(lines.size(), 8);  // six product lines, two driver lines
}

// Without its plug-ins the program never learns their versions: the About
// box says so with the start texts of the two driver lines.
TEST_F(PrinterPortShell, AboutBoxWithoutPlugInsSaysTheyWereNotInitialised) {
    const std::filesystem::path empty = folder.Path() / "no-plug-ins";
    std::filesystem::create_directories(empty);
    platform::portkit::SetPlugInFolder(empty);
    Start();
    Frame().Action(ID_APP_ABOUT)->trigger();
    ASSERT_FALSE(modals->BoxTexts().empty());
    const QStringList lines = QString::fromStdString(modals->BoxTexts().back()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[6].toStdString(), "LPT Driver KSKP1 Not Initialed");
    EXPECT_EQ(lines[7].toStdString(), "LPT Driver KSKP2 Not Initialed");
}

// The log file of the printer-port program starts with the program.
TEST_F(PrinterPortShell, LogFileStartsAtOnce) {
    Start();
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(SystemSettings.DataFolder)) {
        const std::string name = entry.path().filename().string();
        found = found || (name.starts_with("MessageZ9q_") && name.ends_with(".log"));
    }
    EXPECT_TRUE(found);
}

// Without a port the kit cannot be opened: the start says so once, no search
// runs, and the Parallel Port command reports the driver error instead of
// opening its dialog.
TEST_F(PrinterPortShell, WithoutAPortTheCommandReportsTheDriverError) {
    Start("sim:");  // a setting that leaves no port
    EXPECT_EQ(choice->Space(), nullptr);
    EXPECT_EQ(modals->BoxTexts(), (std::vector<std::string>{"The WinDriver can't be opened"}));
    EXPECT_EQ(NoProgrammerIdentified, 1);
    EXPECT_FALSE(LogHas("Test Orbelin-Vantu On LPT 1 ....."));
    PressKey(Qt::Key_F6);
    EXPECT_TRUE(LogHas("KSKP Driver Error!!Please call the programmer vendor!!"));
    EXPECT_EQ(Frame().windowTitle().toStdString(), "Orbelin-Vantu");
}

}  // namespace
}  // namespace apptest
