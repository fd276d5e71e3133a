// The self test from F8 in the running printer-port program on the simulated
// unit behind the simulated printer port: the same dialog, boxes and report
// as the USB program, through the port link and its own presence check.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/SelfTestDialog.h"
#include "tests/app/PrinterPortAppFixture.h"

namespace apptest {
namespace {

CSTestDlg* OpenSelfTestDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<CSTestDlg*>(widget); dialog != nullptr && dialog->isVisible()) return dialog;
    return nullptr;
}

class PrinterPortSelfTest : public PrinterPortAppFixture {
protected:
    void TearDown() override {
        CSTestDlg::ForgetPlacement();
        PrinterPortAppFixture::TearDown();
    }

    // Presses F8; once a run has ended (its completion box answered) the
    // operator reads the dialog's result fields and leaves with Exit.
    std::vector<std::string> RunAndExit() {
        std::vector<std::string> words;
        QTimer person;
        person.setInterval(5);
        QObject::connect(&person, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget() != nullptr || !words.empty()) return;
            const auto& boxes = modals->BoxTexts();
            const bool ended = std::any_of(boxes.begin(), boxes.end(), [](const std::string& text) {
                return text.rfind("Self test completed.", 0) == 0;
            });
            CSTestDlg* dialog = OpenSelfTestDialog();
            if (!ended || dialog == nullptr || !dialog->RepeatButton()->isEnabled()) return;
            for (int item = 0; item < 1 + ModuleCount; ++item)
                words.push_back(dialog->ResultField(item)->text().toStdString());
            report = dialog->ReportField()->text().toStdString();
            QTest::mouseClick(dialog->ExitButton(), Qt::LeftButton);
        });
        person.start();
        PressKey(Qt::Key_F8);
        return words;
    }

    std::string ReportText() {
        std::ifstream in(DataFile(report.c_str()));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string report;
};

TEST_F(PrinterPortSelfTest, F8TestsTheUnitBehindThePortAndWritesTheReport) {
    Start();
    ASSERT_EQ(NoProgrammerIdentified, 0);
    QAction* selfTest = Frame().Action(ID_SELF_TEST);
    ASSERT_NE(selfTest, nullptr);
    ASSERT_TRUE(selfTest->isEnabled());

    const std::vector<std::string> words = RunAndExit();
    EXPECT_EQ(words, std::vector<std::string>(1 + ModuleCount, "Pass"));
    EXPECT_EQ(OpenSelfTestDialog(), nullptr) << "Exit ended the command";
    // The printer-port unit tells no serial number, so the report takes the
    // common name.
    EXPECT_EQ(report, "selftest.rep");
    EXPECT_TRUE(LogHas(std::string("Report file path: ") + SystemSettings.DataFolder));
    EXPECT_NE(ReportText().find("              Diode Pass "), std::string::npos);
    EXPECT_NE(std::find(modals->BoxTexts().begin(), modals->BoxTexts().end(),
                        "Please remove all the devices from the modules !"),
              modals->BoxTexts().end());
}

TEST_F(PrinterPortSelfTest, APinFaultOnModule5IsFoundThroughThePort) {
    const auto file = folder.Path() / "pin.sim";
    std::ofstream(file) << "fault pin 5 12 short\n";
    const std::string setting = "sim:" + file.string();
    Start(setting.c_str());
    ASSERT_EQ(NoProgrammerIdentified, 0);

    const std::vector<std::string> words = RunAndExit();
    ASSERT_EQ(words.size(), 1u + ModuleCount);
    EXPECT_EQ(words[1 + 5], "Fail");
    EXPECT_EQ(words[1 + 4], "Pass");
    EXPECT_NE(ReportText().find("Module5 Fail"), std::string::npos) << ReportText();
    EXPECT_NE(ReportText().find("Pin 12,"), std::string::npos) << ReportText();
}

}  // namespace
}  // namespace apptest
