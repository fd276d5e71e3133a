// A unit that stops answering in the middle of Program, in the running USB
// program with its real windows: the operator presses Cancel in the progress
// dialog while the program waits for the unit's reply, and the operation
// ends within a second as a break instead of sitting out the transfer's
// limit of 100 s.

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/DeviceSelectDialog.h"
#include "app/MessageLogView.h"
#include "app/WorkDialog.h"
#include "foundation/CoreServices.h"
#include "sim/FaultPlan.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"
#include "tests/app/OperatorEye.h"

namespace apptest {
namespace {

using SilentUnitWindow = AppFixture;

TEST_F(SilentUnitWindow, CancelWhileTheUnitIsSilentEndsProgramAsABreak) {
    StartWithWindows("sim");
    ChooseDevice(tools::SampleFlashName);
    if (HasFatalFailure()) return;

    // Once the programming loop is under way the unit stops answering: the 20th
    // exchange from then on gets no reply. The operator watches the progress
    // dialog and presses Cancel once the unit has gone quiet.
    sim::ProgrammerCore& core = *bus->Bench()->Stations().front().core;
    constexpr std::uint64_t SilentExchange = 20;
    bool silenced = false;
    std::uint64_t pressedAt = 0;
    OperatorEye eye([&] {
        auto* progress = Frame().findChild<CWorkDialog*>();
        if (pressedAt != 0 || progress == nullptr || progress->CancelButton() == nullptr) return;
        if (!silenced) {
            if (progress->windowTitle() != QStringLiteral("Programming")) return;
            sim::FaultPlan plan;
            plan.SilentExchanges = {SilentExchange};
            core.Inject(plan);
            silenced = true;
        } else if (core.ExchangeCount() >= SilentExchange) {
            pressedAt = clock.Now();
            QTest::mouseClick(progress->CancelButton(), Qt::LeftButton);
        }
    });
    PressKey(Qt::Key_P, Qt::AltModifier);

    ASSERT_NE(pressedAt, 0u) << "the program did not take the operator's input while it waited";
    EXPECT_LT((clock.Now() - pressedAt) / 1000, 1000u);
    const auto log = LogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), "Program Aborted !"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "System timer time out !"), log.end());
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& line) { return line.starts_with("User Break Address "); }),
              log.end());
}

// A unit that stops answering at any point of an operation, from the presence
// check before it to its last block: Esc ends the operation within a second
// of the press, also where no progress dialog is open (the start of an
// operation, an erase that runs as one routine); without Esc the operation
// ends once the step that waits has used up its own limit (2 s for most
// commands, 20 s for a whole routine, 60 s for a program block), not after
// the limits of the steps that would follow. Neither ends as a success, and
// the next operation finds the unit again and completes. All of it runs on
// the virtual clock: the waited limits cost no wall time.
TEST_F(SilentUnitWindow, EscOrTheStepLimitEndsEveryOperationAndTheUnitComesBack) {
    StartWithWindows("sim");
    ChooseDevice(tools::SampleFlashName);
    if (HasFatalFailure()) return;
    sim::ProgrammerCore& core = *bus->Bench()->Stations().front().core;
    struct Operation {
        const char* name;
        Qt::Key key;
    };
    const Operation operations[] = {
        {"Program", Qt::Key_P}, {"Blank Check", Qt::Key_B}, {"Read", Qt::Key_R}, {"Verify", Qt::Key_V}};
    // From the silent exchange on the unit answers nothing more for as long
    // as the operation could go on talking to it.
    constexpr std::uint64_t SilentStretch = 2000;
    // What the program does after the step that timed out, before the
    // operation ends (closing the session, the log), without a wait.
    constexpr std::uint64_t CloseDownUs = 500'000;
    ModalScript script;
    script.AnswerOtherBoxes(QMessageBox::Ok);

    // Each run starts with an empty view (what it held goes to the log
    // file), so the view shows that run's lines whole.
    auto startRun = [this] { dynamic_cast<CMsgLog&>(*Frame().Splitter()->widget(0)).FlushToFile(); };
    auto completed = [this](const char* name) {
        const auto log = LogTexts();
        return std::find(log.begin(), log.end(), std::string(name) + " completed !") != log.end();
    };
    auto shown = [this] {
        std::string text;
        for (const std::string& line : LogTexts()) text += "\n  " + line;
        return text;
    };
    for (const Operation& op : operations) {
        // The exchanges of a whole run, for the points to silence.
        core.Inject(sim::FaultPlan{});
        startRun();
        PressKey(op.key, Qt::AltModifier);
        ASSERT_TRUE(completed(op.name)) << op.name << shown();
        const std::uint64_t total = core.ExchangeCount();
        for (const std::uint64_t silent : {std::uint64_t{1}, std::uint64_t{12}, total / 4, total / 2, total * 3 / 4}) {
            for (const bool esc : {true, false}) {
                SCOPED_TRACE(std::string(op.name) + " silent at exchange " + std::to_string(silent) + " of " +
                             std::to_string(total) + (esc ? " with Esc" : " without Esc"));
                sim::FaultPlan plan;
                for (std::uint64_t n = 0; n < SilentStretch; ++n) plan.SilentExchanges.push_back(silent + n);
                core.Inject(plan);
                std::uint64_t seenAt = 0;
                std::uint64_t stepLimitUs = 0;
                startRun();
                OperatorEye eye([&] {
                    if (seenAt != 0 || core.ExchangeCount() < silent) return;
                    seenAt = clock.Now();
                    stepLimitUs = std::uint64_t{LinkTimeout.duration} * 1000;
                    if (!esc) return;
                    QWidget* window = QApplication::activeWindow();
                    QTest::keyClick(window != nullptr ? window : &Frame(), Qt::Key_Escape);
                });
                PressKey(op.key, Qt::AltModifier);
                const std::uint64_t end = clock.Now();
                ASSERT_NE(seenAt, 0u) << "the program took no input while the unit was silent" << shown();
                if (esc) {
                    EXPECT_LT(end - seenAt, 1'000'000u) << shown();
                } else {
                    EXPECT_LE(stepLimitUs, 60'000'000u);
                    EXPECT_LE(end - seenAt, stepLimitUs + CloseDownUs) << shown();
                }
                EXPECT_FALSE(completed(op.name)) << shown();

                core.Inject(sim::FaultPlan{});
                startRun();
                PressKey(op.key, Qt::AltModifier);
                EXPECT_TRUE(completed(op.name)) << "the unit was not found again" << shown();
            }
        }
    }
}

}  // namespace
}  // namespace apptest
