// The self test from F8 in the running USB program on the simulated
// programmer, with its real boxes, dialog and message log: the operator
// answers the boxes, reads the dialog, repeats the test and leaves it.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/MessageLogView.h"
#include "app/SelfTestDialog.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"

namespace apptest {
namespace {

// Runs the self test command by a simulated F8 press and checks the boxes, the dialog, the message
// log and the report file it leaves. An Operator has to exist before the key press, because its
// timer answers the boxes and clicks the dialog's buttons while the press is still being handled;
// the tests read its records once PressF8 returns. Look copies the dialog's state after each run,
// so the checks do not need a dialog that Exit has already closed.
CSTestDlg* OpenDialog() {
    // The top-level list also holds hidden widgets, so a dialog counts as open only when it is
    // visible.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<CSTestDlg*>(widget); dialog != nullptr && dialog->isVisible()) return dialog;
    return nullptr;
}

// What the operator saw of the dialog when a run had ended.
struct DialogView {
    std::vector<std::string> words;  // RAM, modules 0 to 7
    // Same index as words: RAM at 0, module m at 1 + m.
    std::vector<QColor> colours;
    std::string reportField;
    // Both flags start at the opposite of what the first test expects, so a view that was never
    // filled in cannot pass.
    bool repeatEnabled = false;
    bool nextVisible = true;
};

DialogView Look(CSTestDlg& dialog) {
    DialogView view;
    for (int item = 0; item < 1 + ModuleCount; ++item) {
        view.words.push_back(dialog.ResultField(item)->text().toStdString());
        // The colour comes from the field's palette, not from drawn pixels, so it has to be set in
        // the Window role to be seen here.
        view.colours.push_back(dialog.ResultField(item)->palette().color(QPalette::Window));
    }
    view.reportField = dialog.ReportField()->text().toStdString();
    view.repeatEnabled = dialog.RepeatButton()->isEnabled();
    view.nextVisible = dialog.NextButton()->isVisible();
    return view;
}

// The operator at the screen: answers every box with OK, and once a run has
// ended (its completion box answered) does what the script says next in the
// dialog, which stays open beside the main window.
class Operator : public QObject {
public:
    explicit Operator(std::vector<std::function<void(CSTestDlg&)>> afterRuns) : afterRuns_(std::move(afterRuns)) {
        boxes_.AnswerOtherBoxes(QMessageBox::Ok);
        timer_.setInterval(5);
        // With this object as the context, Qt drops the connection when the Operator is destroyed.
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start();
    }
    const std::vector<std::string>& Boxes() const { return boxes_.BoxTexts(); }
    std::vector<DialogView> views;

private:
    // Acts once for each completion box: after the first, runsEnded is 1 and acted_ is 0, so step
    // 0 runs and acted_ becomes 1; later ticks do nothing until a second box makes runsEnded 2.
    void Tick() {
        // An open box belongs to boxes_; the dialog is left alone until it has been answered.
        if (QApplication::activeModalWidget() != nullptr) return;
        const auto runsEnded = std::count_if(Boxes().begin(), Boxes().end(), [](const std::string& text) {
            return text.rfind("Self test completed.", 0) == 0;
        });
        CSTestDlg* dialog = OpenDialog();
        // The box text alone is not enough: Repeat must be enabled again too, or the view would
        // show a run that is still closing down.
        if (dialog == nullptr || runsEnded <= acted_ || !dialog->RepeatButton()->isEnabled()) return;
        views.push_back(Look(*dialog));
        // A run beyond the end of the script is still recorded, but nothing is clicked after it.
        if (acted_ < static_cast<int>(afterRuns_.size())) afterRuns_[static_cast<std::size_t>(acted_)](*dialog);
        ++acted_;
    }
    ModalScript boxes_;
    QTimer timer_;
    std::vector<std::function<void(CSTestDlg&)>> afterRuns_;
    int acted_ = 0;
};

void ClickRepeat(CSTestDlg& dialog) {
    QTest::mouseClick(dialog.RepeatButton(), Qt::LeftButton);
}
void ClickExit(CSTestDlg& dialog) {
    QTest::mouseClick(dialog.ExitButton(), Qt::LeftButton);
}

class SelfTestWindow : public AppFixture {
protected:
    void TearDown() override {
        // The placement is static and outlives the dialog, so without this the next test would
        // open it where this one left it.
        CSTestDlg::ForgetPlacement();
        AppFixture::TearDown();
    }
    // A failed ASSERT leaves only this helper and the test goes on, so the checks after the call
    // must hold up without a run.
    void PressF8() {
        Frame().activateWindow();
        // Qt delivers shortcuts only to the active window, so F8 sent earlier could be lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
        QAction* selfTest = Frame().Action(ID_SELF_TEST);
        ASSERT_NE(selfTest, nullptr);
        // A disabled action ignores its shortcut silently; this tells that case from a command
        // that ran and did nothing.
        ASSERT_TRUE(selfTest->isEnabled());
        QTest::keyClick(&Frame(), Qt::Key_F8);
    }
    std::string Report(const std::string& name) {
        // The name is appended without a separator, so DataFolder must end in one. A file that
        // cannot be opened gives an empty string, which fails the searches in it.
        std::ifstream in(std::string(SystemSettings.DataFolder) + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Matches whole lines, so trailing blanks in the expected text count.
    static bool Contains(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

TEST_F(SelfTestWindow, F8RunsTheTestRepeatRunsItAgainExitLeaves) {
    Start("sim", true);
    ASSERT_EQ(NoProgrammerIdentified, 0);
    Operator person({ClickRepeat, ClickExit});
    PressF8();

    // The request to remove the devices comes once per command; Repeat goes straight to the second
    // run, which reports under the same file name.
    EXPECT_EQ(person.Boxes(), (std::vector<std::string>{"Please remove all the devices from the modules !",
                                                        "Self test completed. Save report to file KZ0123456789.rep",
                                                        "Self test completed. Save report to file KZ0123456789.rep"}));
    ASSERT_EQ(person.views.size(), 2u) << "the dialog stayed after each run";
    for (const DialogView& view : person.views) {
        EXPECT_EQ(view.words, std::vector<std::string>(1 + ModuleCount, "Pass"));
        // Index 3 is module 2, since RAM takes index 0.
        EXPECT_EQ(view.colours[3], QColor(0x00, 0x80, 0x00));
        EXPECT_EQ(view.reportField, "KZ0123456789.rep");
        EXPECT_TRUE(view.repeatEnabled);
        EXPECT_FALSE(view.nextVisible) << "nothing reads Next, so it is not offered";
    }
    EXPECT_EQ(OpenDialog(), nullptr) << "Exit ended the command";

    const std::vector<std::string> log = LogTexts();
    EXPECT_TRUE(Contains(log, "1>RAM    Pass "));
    EXPECT_TRUE(Contains(log, "Module3 Pass  IDCheck  Pass "));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "Report file: KZ0123456789.rep");
    EXPECT_NE(Report("KZ0123456789.rep").find("              Diode Pass "), std::string::npos);
}

TEST_F(SelfTestWindow, APinFaultOnModule3ShowsInTheDialogAndReport) {
    const auto file = folder.Path() / "pin.sim";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Start is given its path.
    std::ofstream(file) << "fault pin 3 24 open\n";
    const std::string setting = "sim:" + file.string();
    Start(setting.c_str(), true);
    Operator person({ClickExit});
    PressF8();

    ASSERT_EQ(person.views.size(), 1u);
    const DialogView& view = person.views[0];
    // The fault line names module 3 and pin 24; with RAM first, that module is item 4.
    EXPECT_EQ(view.words[1 + 3], "Fail");
    EXPECT_EQ(view.colours[1 + 3], QColor(0xFF, 0x00, 0x00));
    EXPECT_EQ(view.words[1 + 2], "Pass");
    const std::string report = Report("KZ0123456789.rep");
    // One search across the line break proves that the failed pin is listed directly under module
    // 3, whose ID check still passed.
    EXPECT_NE(report.find("Module3 Fail  IDCheck  Pass \n              TTLLevel Fail Pin 24,\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Module4 Pass  "), std::string::npos);
    EXPECT_TRUE(Contains(LogTexts(), "              TTLLevel Fail Pin 24,"));
}

TEST_F(SelfTestWindow, WithoutProgrammerTheRetryQuestionAppears) {
    Start("sim:", true);
    ASSERT_EQ(NoProgrammerIdentified, 1);
    std::string question;
    ModalScript script;
    // The answer is queued before the key press, because the box blocks PressF8 until it is
    // closed; question is filled in by then.
    script.ExpectBox(AnswerBox(QMessageBox::Cancel, &question));
    PressF8();
    EXPECT_EQ(question, "Orbelin-Vantu not found, do you want to retry ?");
    EXPECT_EQ(OpenDialog(), nullptr);
}

}  // namespace
}  // namespace apptest
