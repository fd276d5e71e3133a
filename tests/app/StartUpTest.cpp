// The USB edition from start to exit on the simulated programmer: detection
// and the window title, the menus with and without a group, device commands
// reaching the group through the presence check, and the window placement.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <string>
#include <vector>

#include "tests/app/AppFixture.h"

namespace apptest {
namespace {

using Texts = std::vector<std::string>;

// The items of a top-level popup as the menu shows them: the command text
// with its key after a tab, "-" for a separator.
Texts MenuItems(CMainFrame& frame, const QString& title) {
    // Titles are compared whole, ampersand included, so "&Project" and "Project" are different
    // menus here. The first top-level entry that matches and has a popup supplies the items.
    for (QAction* top : frame.menuBar()->actions()) {
        if (top->text() != title || top->menu() == nullptr) continue;
        Texts items;
        for (QAction* item : top->menu()->actions())
            items.push_back(item->isSeparator() ? std::string("-")
                                                : item->property("menuText").toString().toStdString());
        return items;
    }
    // A title that is not found gives this one-item list instead of an empty one, so a failed
    // comparison prints the reason and cannot pass for a menu without items.
    return {"<no such menu>"};
}

// Keeps the order of the menu bar and the ampersands, so a comparison also catches a moved menu or
// a changed mnemonic.
Texts MenuTitles(CMainFrame& frame) {
    Texts titles;
    for (QAction* top : frame.menuBar()->actions()) titles.push_back(top->text().toStdString());
    return titles;
}

using StartUp = AppFixture;

TEST_F(StartUp, DetectsTheSimulatedProgrammerAndNamesItInTheTitle) {
    Start();
    // The flag is negative: 0 means a programmer was found, 1 means none was.
    EXPECT_EQ(NoProgrammerIdentified, 0);
    EXPECT_NE(ProgrammerLink, nullptr);
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(Frame().windowTitle().toStdString(), "KZ0123456789 - Orbelin-Vantu");

    // The exit is called in the test body so that the globals can be checked after it. Frame()
    // must not be used from here on, as the main window is gone.
    app->ExitInstance();
    EXPECT_EQ(app->MainFrame(), nullptr);
    EXPECT_EQ(ProgrammerLink, nullptr);
    EXPECT_EQ(TheUsbObjects, nullptr);
    EXPECT_EQ(CurrentTransport, nullptr);
}

// A simulation that cannot be set up leaves a bench without a unit: the
// program still runs and its title is the product name alone.
TEST_F(StartUp, WithoutProgrammerTheTitleIsTheProductName) {
    Start("sim:");
    // Shows that the bench has no unit because its set-up failed; the flag and the bare title
    // below follow from that.
    EXPECT_FALSE(bus->Error().empty());
    EXPECT_EQ(NoProgrammerIdentified, 1);
    EXPECT_EQ(Frame().windowTitle().toStdString(), "Orbelin-Vantu");
    EXPECT_TRUE(Frame().isVisible());
}

TEST_F(StartUp, GetConnectionAgainKeepsTheProgrammer) {
    Start();
    // The command goes straight to the frame's handler, without a menu action. Detection must end
    // in the same state and title as after the start.
    Frame().OnCommand(ID_GET_CONNECTION);
    EXPECT_EQ(NoProgrammerIdentified, 0);
    EXPECT_EQ(Frame().windowTitle().toStdString(), "KZ0123456789 - Orbelin-Vantu");
}

TEST_F(StartUp, WithoutGroupOnlyTheDeviceIndependentCommandsShow) {
    Start();
    EXPECT_EQ(MenuTitles(Frame()), (Texts{"&File", "&Project", "&Device", "&Options", "D&iagnostics", "&Help"}));
    struct Row {
        const char* menu;
        Texts items;
    };
    // Help is in the title list above but has no row, so its items are not compared.
    const Row rows[] = {
        {"&File", {"E&xit\tAlt+X"}},          {"&Project", {"Load Project\tAlt+F2"}}, {"&Device", {"&Change\tAlt+C"}},
        {"&Options", {"Get connection\tF6"}}, {"D&iagnostics", {"Self Test\tF8"}},
    };
    for (const Row& row : rows) EXPECT_EQ(MenuItems(Frame(), QString::fromLatin1(row.menu)), row.items) << row.menu;
    EXPECT_EQ(app->CapabilityWord, 0u);
}

TEST_F(StartUp, ChangingToADeviceBuildsItsGroupAndFullMenus) {
    Start();
    // The record is handed over directly, without the device-selection dialog. The group, the
    // capability word and the menus below all come from this one call.
    app->ChangeDevice(DeviceRecord(tools::SampleFlashName));
    ASSERT_TRUE(app->CurrentGroup);
    EXPECT_NE(app->CapabilityWord, 0u);
    EXPECT_EQ(MenuItems(Frame(), QStringLiteral("&File")),
              (Texts{"&Save File\tAlt+S", "&Load File\tAlt+L", "-", "E&xit\tAlt+X"}));
    // With a device the title has no ampersand: Alt+P now runs Program, and "&Project" would claim
    // the same key.
    EXPECT_EQ(MenuItems(Frame(), QStringLiteral("Project")), (Texts{"Save Project\tAlt+F1", "Load Project\tAlt+F2"}));
    EXPECT_EQ(
        MenuItems(Frame(), QStringLiteral("&Options")),
        (Texts{"Parameters\tF3", "Operation\tF4", "Module Options\tF5", "-", "Get connection\tF6", "Statistic\tF7"}));
    const Texts device = MenuItems(Frame(), QStringLiteral("&Device"));
    // Stops the test before the indexing below could run past the end. Items after the first
    // separator depend on the device, so the loop over the capability bits checks them instead.
    ASSERT_GE(device.size(), 3u);
    EXPECT_EQ(device[0], "&Change\tAlt+C");
    EXPECT_EQ(device[1], "&Mass Production Mode\tAlt+M");
    EXPECT_EQ(device[2], "-");
    // The commands the device's capability word allows are enabled, the rest gone.
    for (const auto& [id, bit] :
         {std::pair{ID_READ, 0x0200u}, std::pair{ID_BLANK_CHECK, 0x0400u}, std::pair{ID_PROGRAM, 0x0800u},
          std::pair{ID_VERIFY, 0x1000u}, std::pair{ID_ERASE, 0x4000u}, std::pair{ID_FUNCTION_TEST, 0x8000u}}) {
        // Action() gives null for a command that is not in the menus. With a word of 0x0A00, for
        // example, Read (0x0200) and Program (0x0800) must exist, while Blank Check (0x0400) must
        // be null.
        QAction* action = Frame().Action(id);
        EXPECT_EQ(action != nullptr, (app->CapabilityWord & bit) != 0) << id;
        if (action != nullptr) {
            EXPECT_TRUE(action->isEnabled()) << id;
        }
    }
}

// The menus of the first build after a device without group come back whole.
TEST_F(StartUp, DeviceWithoutGroupThenAValidOneRestoresTheMenus) {
    Start();
    // A value-initialised record names no device, so the change leaves no group and the short
    // menus.
    DeviceSelectionRecord none{};
    app->ChangeDevice(none);
    EXPECT_FALSE(app->CurrentGroup);
    EXPECT_EQ(MenuItems(Frame(), QStringLiteral("&File")), (Texts{"E&xit\tAlt+X"}));
    app->ChangeDevice(DeviceRecord(tools::SampleFlashName));
    ASSERT_TRUE(app->CurrentGroup);
    EXPECT_EQ(MenuItems(Frame(), QStringLiteral("&File")),
              (Texts{"&Save File\tAlt+S", "&Load File\tAlt+L", "-", "E&xit\tAlt+X"}));
}

// Every key of the window reaches one thing only: the keys of the command
// table and the mnemonics of the menu titles, with and without a device.
TEST_F(StartUp, NoKeyOfTheWindowIsAmbiguous) {
    Start();
    // Collects the keys afresh on each call, because a device change alters both the titles and
    // the items.
    auto keys = [this] {
        std::vector<QKeySequence> found;
        for (QAction* top : Frame().menuBar()->actions()) {
            const QString title = top->text();
            // indexOf gives -1 for a title without a mnemonic, and the size check skips an
            // ampersand at the very end. In "D&iagnostics" the ampersand is at 1, so the letter at
            // 2 gives Alt+I.
            const qsizetype amp = title.indexOf(QLatin1Char('&'));
            if (amp >= 0 && amp + 1 < title.size())
                found.push_back(QKeySequence(QStringLiteral("Alt+") + title.at(amp + 1).toUpper()));
            if (top->menu() == nullptr) continue;
            // Items without a key are left out: two empty sequences compare equal and would be
            // reported as a clash.
            for (QAction* item : top->menu()->actions())
                if (!item->shortcut().isEmpty()) found.push_back(item->shortcut());
        }
        return found;
    };
    // The run without a device has to come first, since nothing in the loop takes the device away
    // again.
    for (const bool withDevice : {false, true}) {
        if (withDevice) app->ChangeDevice(DeviceRecord(tools::SampleFlashName));
        const std::vector<QKeySequence> found = keys();
        // Starting j after i compares each pair once and no key with itself; four keys give six
        // comparisons.
        for (std::size_t i = 0; i < found.size(); ++i)
            for (std::size_t j = i + 1; j < found.size(); ++j)
                EXPECT_NE(found[i], found[j]) << found[i].toString().toStdString() << " device " << withDevice;
    }
}

TEST_F(StartUp, AltPRunsProgram) {
    Start();
    app->ChangeDevice(DeviceRecord(tools::SampleFlashName));
    ASSERT_NE(Frame().Action(ID_PROGRAM), nullptr);
    // Qt delivers a window's shortcuts only while that window is active, so the key click has to
    // wait for the activation.
    QApplication::setActiveWindow(&Frame());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    // Emptied after the device change, so the result line found below can only come from the key.
    shell.lines.clear();
    QTest::keyClick(&Frame(), Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Program completed !")) << shell.lines.size();
}

TEST_F(StartUp, ReadCommandRunsTheGroupOnTheProgrammer) {
    Start();
    app->ChangeDevice(DeviceRecord(tools::SampleFlashName));
    ASSERT_TRUE(app->CurrentGroup);
    QAction* read = Frame().Action(ID_READ);
    ASSERT_NE(read, nullptr);
    shell.lines.clear();
    read->trigger();
    EXPECT_TRUE(shell.HasLine(MsgResult, "Read completed !"));
    EXPECT_TRUE(shell.LinesAt(MsgError).empty());
}

TEST_F(StartUp, DeviceCommandWithoutProgrammerLogsThePresenceMessageOnly) {
    Start("sim:");
    // The group is built even without a programmer, so what stops the commands below is the
    // presence check and not a missing group.
    app->ChangeDevice(DeviceRecord(tools::SampleFlashName));
    ASSERT_TRUE(app->CurrentGroup);
    shell.lines.clear();
    // Each of the two commands logs its own warning, hence the same text twice in the expected
    // list.
    for (int id : {ID_READ, ID_PROGRAM}) Frame().OnCommand(id);
    EXPECT_EQ(shell.LinesAt(MsgWarning), (Texts{"Power on Orbelin-Vantu and check parallel port interface !",
                                                "Power on Orbelin-Vantu and check parallel port interface !"}));
    EXPECT_FALSE(shell.HasLine(MsgResult, "Read completed !"));
}

TEST_F(StartUp, DeviceCommandWithoutGroupDoesNothing) {
    // The programmer is present here, so the missing group alone keeps both commands silent.
    Start();
    shell.lines.clear();
    Frame().OnCommand(ID_READ);
    Frame().OnCommand(ID_PROGRAM);
    EXPECT_TRUE(shell.lines.empty());
}

TEST_F(StartUp, ClosingTheWindowDropsTheGroupAndKeepsTheSplitterHeight) {
    {
        QSettings settings;
        // Stored before the start, because the splitter takes its height from the settings when
        // the window is built.
        settings.setValue(QStringLiteral("Window size/cyCur"), 200);
    }
    Start();
    EXPECT_EQ(Frame().Splitter()->sizes().value(0), 200);
    app->ChangeDevice(DeviceRecord(tools::SampleFlashName));
    ASSERT_TRUE(app->CurrentGroup);
    const QList<int> sizes = Frame().Splitter()->sizes();
    // The second pane gets what the first gives up, so the total stays the same and the splitter
    // has nothing to redistribute: 200 and 300 would become 180 and 320.
    Frame().Splitter()->setSizes({180, sizes.value(0) + sizes.value(1) - 180});
    // Closing both drops the group and writes the placement, so the settings are read only after
    // it.
    Frame().close();
    EXPECT_FALSE(app->CurrentGroup);
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("Window size/cyCur")).toInt(), 180);
    EXPECT_EQ(settings.value(QStringLiteral("Window size/icon")).toInt(), 0);
    EXPECT_EQ(settings.value(QStringLiteral("Window size/max")).toInt(), 0);
}

TEST(AboutText, VersionLineEndsInTheVersion) {
    EXPECT_EQ(AboutVersionLine(), "Orbelin-Vantu for Linux Ver. 12.00.00");
}

TEST(AboutText, DatedLineShowsTheCurrentYear) {
    // The year is passed in, so the result does not depend on the clock. Only the two years are
    // checked and the rest of the wording is left free.
    const std::string line = DatedLineForYear(2025);
    EXPECT_EQ(line.find("2002"), std::string::npos);
    EXPECT_NE(line.find("2025"), std::string::npos);
}

}  // namespace
}  // namespace apptest
