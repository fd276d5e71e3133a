// The mass-production monitor as the insertion test drives it through the core.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <cstring>

#include "app/MonitorDialog.h"
#include "app/ShellDialogs.h"
#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "tests/app/QtMain.h"

namespace {

// Opens the production monitor over a bare main window and checks what it shows and which requests
// it hands to the core. Module codes and key taps go in, a refresh or a poll carries them through,
// and the tests then read texts, colours, focus and the three request flags. The module codes are
// global, so the fixture saves them before a test and puts them back after it. Open has to come
// before any tap, poll or look at the dialog's fields.
class MonitorDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt allows no widget before the application object exists, so this precedes the new
        // window.
        apptest::TestApplication();
        std::memcpy(savedCodes, SystemSettings.MonitorModuleCodes, sizeof savedCodes);
        std::memcpy(savedView, SystemSettings.ViewModuleCodes, sizeof savedView);
        window = new QWidget;
        window->resize(800, 600);
        window->show();
        InstallShellWindows(window);
    }
    void TearDown() override {
        // Open finds the dialog among the children of window, so it is closed while its parent
        // still lives.
        CloseMonitorDialog();
        delete window;
        std::memcpy(SystemSettings.MonitorModuleCodes, savedCodes, sizeof savedCodes);
        std::memcpy(SystemSettings.ViewModuleCodes, savedView, sizeof savedView);
    }
    CPoorDlg* Open(bool testDevice = false) {
        EXPECT_TRUE(OpenMonitorDialog(testDevice, "Mass Production", true, 15, 32));
        // A failed open is recorded above but does not stop the test. With no dialog there
        // findChild yields null, so each caller asserts on the result before using it.
        return window->findChild<CPoorDlg*>();
    }
    static void Tap(QWidget* target, Qt::Key key) {
        // Press and release come with no poll between them, so the next poll finds the key already
        // up and must still count the tap.
        QTest::keyPress(target, key);
        QTest::keyRelease(target, key);
    }

    QWidget* window = nullptr;
    std::uint8_t savedCodes[ModuleCount]{};
    std::uint8_t savedView[ModuleCount]{};
};

TEST_F(MonitorDialogTest, ModuleStatesFromTheMonitorCodes) {
    // Codes 5 to 9 each fix a state alone. Code 10 reads "PickUp Pls" and takes its pin colour
    // from the view code of the same module: 14 gives module 5 dark green, 11 gives module 6 red
    // and 13 gives module 7 white.
    const std::uint8_t codes[ModuleCount] = {5, 6, 7, 8, 9, 10, 10, 10};
    std::memcpy(SystemSettings.MonitorModuleCodes, codes, sizeof codes);
    SystemSettings.ViewModuleCodes[5] = 14;
    SystemSettings.ViewModuleCodes[6] = 11;
    SystemSettings.ViewModuleCodes[7] = 13;
    CPoorDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    RefreshMonitor();

    const QColor white(255, 255, 255);
    const QColor grey(0x7F, 0x7F, 0x7F);
    struct Row {
        const char* text;
        bool enabled;
        QColor pins;
        QColor body;
    };
    const Row rows[ModuleCount] = {
        {"Disabled", false, grey, grey},
        {"Ready", true, QColor(0, 0xFF, 0), white},
        {"Poor Pin", true, QColor(0xFF, 0x80, 0x80), QColor(0xFF, 0x80, 0x80)},
        {"Insert Pls", true, QColor(0xFF, 0xFF, 0x80), white},
        {"Standby", false, grey, grey},
        {"PickUp Pls", true, QColor(0, 0x80, 0), white},
        {"PickUp Pls", true, QColor(0xFF, 0, 0), white},
        {"PickUp Pls", true, white, white},
    };
    for (int m = 0; m < ModuleCount; ++m) {
        const Row& row = rows[m];
        EXPECT_EQ(dialog->StateField(m)->text(), row.text) << m;
        EXPECT_EQ(dialog->StateField(m)->isEnabled(), row.enabled) << m;
        // For a disabled widget the palette answers from its disabled colour group, so the text
        // colour is compared only where the field is enabled.
        if (row.enabled) {
            EXPECT_EQ(dialog->StateField(m)->palette().color(QPalette::WindowText), row.pins) << m;
        }
        EXPECT_EQ(dialog->Socket(m)->PinColour(), row.pins) << m;
        EXPECT_EQ(dialog->Socket(m)->BodyColour(), row.body) << m;
    }

    // A refresh rereads the codes while the dialog is open: module 0 goes from 5, Disabled, to 8,
    // the code that module 3 already shows as Insert Pls.
    SystemSettings.MonitorModuleCodes[0] = 8;
    RefreshMonitor();
    EXPECT_EQ(dialog->StateField(0)->text(), "Insert Pls");
}

TEST_F(MonitorDialogTest, KeysRequestAbortContinueIgnore) {
    struct Row {
        Qt::Key key;
        bool abort;
        bool cont;
        bool ignore;
    };
    const Row rows[] = {
        {Qt::Key_Escape, true, false, false}, {Qt::Key_A, true, false, false},  {Qt::Key_C, false, true, false},
        {Qt::Key_I, false, false, true},      {Qt::Key_X, false, false, false},
    };
    CPoorDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    for (const Row& row : rows) {
        // The rows share one dialog, so requests are dropped first: the row for C expects no abort
        // although the two rows before it asked for one.
        PollMonitorAndClear();
        Tap(dialog, row.key);
        PollMonitor();
        EXPECT_EQ(MonitorAbortRequested(), row.abort) << row.key;
        EXPECT_EQ(MonitorContinueRequested(), row.cont) << row.key;
        EXPECT_EQ(MonitorIgnoreRequested(), row.ignore) << row.key;
        // Even Escape only raises a request and leaves the dialog up.
        EXPECT_TRUE(dialog->isVisible()) << row.key;
    }
    PollMonitorAndClear();
    EXPECT_FALSE(MonitorAbortRequested() || MonitorContinueRequested() || MonitorIgnoreRequested());
}

TEST_F(MonitorDialogTest, ButtonsRequestLikeTheirKeys) {
    CPoorDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // click() runs the handler before it returns, so the flag is checked without a poll. Nothing
    // clears the flags between the buttons, so each check looks at its own flag alone.
    dialog->IgnoreButton()->click();
    EXPECT_TRUE(MonitorIgnoreRequested());
    dialog->ContinueButton()->click();
    EXPECT_TRUE(MonitorContinueRequested());
    dialog->AbortButton()->click();
    EXPECT_TRUE(MonitorAbortRequested());
}

TEST_F(MonitorDialogTest, HeldTabMovesTheFocusEverySecondPollAndEnterPressesIt) {
    CPoorDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->focusWidget(), dialog->ContinueButton());
    QTest::keyPress(dialog, Qt::Key_Tab);
    // Tab goes round three stops, with Abort two steps from Continue. Four polls with the key down
    // make 4 / 2 = 2 moves and end on Abort; a move at each poll would make four and end one step
    // past Continue.
    for (int poll = 0; poll < 4; ++poll) {
        PollMonitor();
    }
    QTest::keyRelease(dialog, Qt::Key_Tab);
    // The poll after the release must not add another move.
    PollMonitor();
    EXPECT_EQ(dialog->focusWidget(), dialog->AbortButton());
    EXPECT_FALSE(MonitorAbortRequested());
    // Return presses the button that has the focus, now Abort, and not Continue, where the focus
    // began.
    Tap(dialog, Qt::Key_Return);
    PollMonitor();
    EXPECT_TRUE(MonitorAbortRequested());
    EXPECT_FALSE(MonitorContinueRequested());
}

TEST_F(MonitorDialogTest, SeparateTabPressesEachMoveTheFocus) {
    CPoorDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Each new press moves the focus with a single poll, so taps are not thinned out to every
    // second poll as a held key is.
    Tap(dialog, Qt::Key_Tab);
    PollMonitor();
    Tap(dialog, Qt::Key_Tab);
    PollMonitor();
    EXPECT_EQ(dialog->focusWidget(), dialog->AbortButton());
    Tap(dialog, Qt::Key_Tab);
    PollMonitor();
    EXPECT_EQ(dialog->focusWidget(), dialog->ContinueButton());
}

TEST_F(MonitorDialogTest, CountdownShowsTheSeconds) {
    CPoorDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // The countdown starts from the 15 passed in Open and later changes at once, without a poll.
    EXPECT_EQ(dialog->CountdownField()->text(), "15");
    ShowMonitorCountdown(7);
    EXPECT_EQ(dialog->CountdownField()->text(), "7");
}

TEST_F(MonitorDialogTest, TestDeviceMatrixRow) {
    CPoorDlg* dialog = Open(true);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Socket(0), nullptr);
    EXPECT_EQ(dialog->AbortButton()->text(), "Abort");
    dialog->ShowMatrixRow(2, 7, "IOX?OOOOOOOOOOOO", "RAMO", "ok");
    const QColor grey(0x7F, 0x7F, 0x7F);
    EXPECT_EQ(dialog->MatrixResult(2)->text(), "07");
    EXPECT_EQ(dialog->MatrixResult(2)->palette().color(QPalette::Window), QColor(255, 255, 255));
    EXPECT_EQ(dialog->MatrixCell(2, 0)->palette().color(QPalette::Window), grey);
    EXPECT_EQ(dialog->MatrixCell(2, 1)->palette().color(QPalette::Window), QColor(0, 0xFF, 0));
    EXPECT_EQ(dialog->MatrixCell(2, 2)->palette().color(QPalette::Window), QColor(0xFF, 0, 0));
    EXPECT_EQ(dialog->MatrixCell(2, 3)->text(), "");
    EXPECT_EQ(dialog->MatrixText(2, 0)->palette().color(QPalette::Window), QColor(0, 0xFF, 0));
    dialog->ShowMatrixRow(3, 32, "", "RAMI", "");
    EXPECT_EQ(dialog->MatrixResult(3)->text(), "32");
    EXPECT_EQ(dialog->MatrixResult(3)->palette().color(QPalette::Window), grey);
    EXPECT_EQ(dialog->MatrixText(3, 1)->palette().color(QPalette::Window), grey);
}

}  // namespace
