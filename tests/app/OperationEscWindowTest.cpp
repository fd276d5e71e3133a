// The operator's Esc in the running USB program with its real windows, the
// unit answering every exchange: an Esc that lands in a step's last look at
// the input, as its progress dialog takes its last block or as the program
// waits on the unit between two dialogs, breaks the operation off. The log
// says "<Op> Aborted !", nothing is counted, and the next command runs as
// usual.

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/WorkDialog.h"
#include "foundation/SystemSettings.h"
#include "sim/FaultPlan.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"
#include "tests/app/OperatorEye.h"

namespace apptest {
namespace {

using OperationEscWindow = AppFixture;

// The caption of the progress dialog on screen, empty while none is.
QString StepShown(CMainFrame& frame) {
    for (const CWorkDialog* dialog : frame.findChildren<CWorkDialog*>())
        if (dialog->isVisible()) return dialog->windowTitle();
    return {};
}

TEST_F(OperationEscWindow, EscAtTheLastLookOfAStepBreaksTheOperationOff) {
    StartWithWindows("sim");
    ChooseDevice(tools::SampleFlashName);
    if (HasFatalFailure()) return;
    sim::ProgrammerCore& core = *bus->Bench()->Stations().front().core;
    core.Inject(sim::FaultPlan{});
    struct Operation {
        const char* name;
        Qt::Key key;
    };
    // In this order each clean run completes: Verify finds what Program
    // wrote, Blank Check what Erase left.
    const Operation operations[] = {{"Program", Qt::Key_P},
                                    {"Verify", Qt::Key_V},
                                    {"Read", Qt::Key_R},
                                    {"Erase", Qt::Key_K},
                                    {"Blank Check", Qt::Key_B}};
    ModalScript script;
    script.AnswerOtherBoxes(QMessageBox::Ok);
    const auto logged = [this](const std::string& text) {
        const auto log = LogTexts();
        return std::count(log.begin(), log.end(), text);
    };

    for (const Operation& op : operations) {
        const std::string completed = std::string(op.name) + " completed !";
        const std::string aborted = std::string(op.name) + " Aborted !";
        // The clean run: the program looks at the input at every pump, with a
        // step's dialog up or while it waits on the unit without one. Each
        // stretch under one caption (or none) ends with its last look.
        struct Look {
            QString step;
            std::uint64_t exchange = 0;
        };
        std::vector<Look> lastLooks;
        {
            const std::uint64_t start = core.ExchangeCount();
            OperatorEye eye([&] {
                const QString step = StepShown(Frame());
                if (lastLooks.empty() || lastLooks.back().step != step) lastLooks.push_back({step, 0});
                lastLooks.back().exchange = core.ExchangeCount() - start;
            });
            const auto before = logged(completed);
            PressKey(op.key, Qt::AltModifier);
            ASSERT_EQ(logged(completed), before + 1) << op.name;
        }
        // Only the looks of the operation count, not those after its end.
        std::erase_if(lastLooks, [](const Look& look) { return look.exchange == 0; });
        ASSERT_FALSE(lastLooks.empty()) << op.name << ": no look at the input";

        for (const Look& look : lastLooks) {
            SCOPED_TRACE(std::string(op.name) + ": Esc at the last look under \"" + look.step.toStdString() +
                         "\", exchange " + std::to_string(look.exchange));
            const std::uint32_t counted = SystemSettings.ProductionStatistics.CurrentCount;
            const auto abortedBefore = logged(aborted);
            const auto completedBefore = logged(completed);
            const std::uint64_t start = core.ExchangeCount();
            bool pressed = false;
            OperatorEye eye([&] {
                if (pressed || StepShown(Frame()) != look.step || core.ExchangeCount() - start < look.exchange) return;
                pressed = true;
                QWidget* window = QApplication::activeWindow();
                QTest::keyClick(window != nullptr ? window : &Frame(), Qt::Key_Escape);
            });
            PressKey(op.key, Qt::AltModifier);
            ASSERT_TRUE(pressed);
            EXPECT_EQ(logged(aborted), abortedBefore + 1);
            EXPECT_EQ(logged(completed), completedBefore) << "the operation ran on over the Esc";
            EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, counted) << "a broken-off run was counted";
        }
    }
}

}  // namespace
}  // namespace apptest
