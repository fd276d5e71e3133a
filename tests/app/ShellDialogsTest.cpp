// Message boxes and the dialog factory as the core reaches them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "app/MonitorDialog.h"
#include "app/ShellDialogs.h"
#include "app/WorkDialog.h"
#include "foundation/CoreServices.h"
#include "foundation/ShellInterfaces.h"
#include "tests/app/ModalScript.h"
#include "tests/app/QtMain.h"

namespace {

// Checks the shell's side of the calls the core makes for message boxes and dialogs: how a style
// word becomes buttons and an icon, which code an answer returns, and how dialogs live and die
// with the main window. The BoxStyle tests need no window. The ShellDialogsTest cases install a
// fresh main window each, and queue an answer with AnswerNextBox before the blocking call that
// opens the box, then compare what was recorded from it.
TEST(BoxStyle, ButtonsAndIconFromTheStyleWord) {
    struct Row {
        MessageBoxStyle style;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
    };
    // In these rows the last hex digit goes with the icon (1 Warning, 2 Information, 3 Question,
    // otherwise Critical) and the digits before it with the buttons: 0x0303 gives Yes and No with
    // Question. The last two rows fix the fallback, a plain Ok button with the Critical icon.
    const Row rows[] = {
        {0x0C03, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question},
        {0x0401, QMessageBox::Ok, QMessageBox::Warning},
        {0x0402, QMessageBox::Ok, QMessageBox::Information},
        {0x0400, QMessageBox::Ok, QMessageBox::Critical},
        {0x0300, QMessageBox::Yes | QMessageBox::No, QMessageBox::Critical},
        {0x0303, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question},
        {0x0B01, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Warning},
        {0x7002, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Information},
        {0x0000, QMessageBox::Ok, QMessageBox::Critical},
        {0x1234, QMessageBox::Ok, QMessageBox::Critical},
    };
    for (const Row& row : rows) {
        const BoxLook look = BoxLookForStyle(row.style);
        EXPECT_EQ(look.buttons, row.buttons) << std::hex << row.style;
        EXPECT_EQ(look.icon, row.icon) << std::hex << row.style;
    }
}

// Callers compare answers with constants such as IDOK and IDRETRY, while Qt's own button values
// are bit flags (Ok is 0x400), so every button needs translating.
TEST(BoxStyle, ButtonCodesOfThePlatform) {
    const std::pair<QMessageBox::StandardButton, int> rows[] = {
        {QMessageBox::Ok, 1},     {QMessageBox::Cancel, 2}, {QMessageBox::Abort, 3}, {QMessageBox::Retry, 4},
        {QMessageBox::Ignore, 5}, {QMessageBox::Yes, 6},    {QMessageBox::No, 7},
    };
    for (const auto& [button, code] : rows) {
        EXPECT_EQ(ButtonCode(button), code) << button;
    }
}

class ShellDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt allows no widget before the application object exists, so this comes ahead of the
        // window.
        apptest::TestApplication();
        window = new QMainWindow;
        InstallShellWindows(window);
    }
    void TearDown() override {
        script.reset();
        // Deleting null does nothing, so a test may delete the window itself as long as it then
        // clears the pointer.
        delete window;
    }

    // Presses the button of the next box that opens and records it.
    void AnswerNextBox(QMessageBox::StandardButton button) {
        // One script serves the whole test; later calls add their answer to it.
        if (!script) script = std::make_unique<apptest::ModalScript>();
        // The button is captured by value because the handler runs after this function has
        // returned.
        script->ExpectBox([this, button](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            // Everything is read before the answer is given, since answering closes the box.
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            apptest::AnswerBox(button)(box);
        });
    }

    std::unique_ptr<apptest::ModalScript> script;
    QMainWindow* window = nullptr;
    // These hold the latest box only; a second one overwrites them.
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

TEST_F(ShellDialogsTest, AskOkCancelShowsTheSystemCaptionAndAnswers) {
    AnswerNextBox(QMessageBox::Cancel);
    // The text must arrive unchanged: %s is not treated as a format here, unlike in ShowWarningBox
    // below.
    EXPECT_FALSE(AskOkCancel("Erase the device <b>now</b> %s?"));
    EXPECT_EQ(caption, "Orbelin-Vantu");
    EXPECT_EQ(text, "Erase the device <b>now</b> %s?");
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(buttons, QMessageBox::Ok | QMessageBox::Cancel);
    AnswerNextBox(QMessageBox::Ok);
    EXPECT_TRUE(AskOkCancel("Again?"));
}

TEST_F(ShellDialogsTest, WarningBoxReturnsOk) {
    AnswerNextBox(QMessageBox::Ok);
    EXPECT_EQ(ShowWarningBox("File %s not found", "a.hex"), IDOK);
    EXPECT_EQ(text, "File a.hex not found");
    EXPECT_EQ(icon, QMessageBox::Warning);
}

TEST_F(ShellDialogsTest, AbortRetryIgnoreAnswersWithThePlatformCodes) {
    AnswerNextBox(QMessageBox::Retry);
    // The style's last digit is 0, hence the Critical icon.
    EXPECT_EQ(ShowMessageText("Link lost", 0x7000), IDRETRY);
    EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST_F(ShellDialogsTest, DialogsAreMadeOverTheMainWindow) {
    ASSERT_TRUE(OpenProgressDialog("Programming", 0));
    ASSERT_TRUE(OpenMonitorDialog(false, "Mass production", false, 0, 32));
    // The search covers children of the main window only, so a dialog made without that parent
    // would not be counted.
    const auto progress = window->findChildren<CWorkDialog*>();
    const auto monitors = window->findChildren<CPoorDlg*>();
    EXPECT_EQ(progress.size(), 1);
    EXPECT_EQ(monitors.size(), 1);
    CloseProgressDialog();
    CloseMonitorDialog();
    // A dialog that was merely hidden would still be found here, so closing has to remove it from
    // the window.
    EXPECT_TRUE(window->findChildren<CWorkDialog*>().isEmpty());
}

TEST_F(ShellDialogsTest, ClosingTheMainWindowWithADialogOpenFreesItOnce) {
    ASSERT_TRUE(OpenProgressDialog("Programming", 32));
    ASSERT_TRUE(OpenMonitorDialog(true, "Test", true, 9, 32));
    // Qt deletes child widgets with their parent, so the shell must not free either dialog a
    // second time.
    delete window;
    window = nullptr;
    // With the window gone, pumping and opening report false instead of using the dead parent.
    EXPECT_FALSE(PumpMessages());
    EXPECT_FALSE(OpenProgressDialog("After", 0));
}

TEST_F(ShellDialogsTest, SelfTestDialogNeedsItsMaker) {
    std::uint8_t results[shell::SelfTestResultCount]{};
    // No maker is installed in this test, so opening is refused, and the close that follows must
    // cope with no dialog being there.
    EXPECT_FALSE(OpenSelfTestDialog(results, "report.txt"));
    CloseSelfTestDialog();
}

}  // namespace
