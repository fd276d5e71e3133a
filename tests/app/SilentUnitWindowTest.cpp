// A unit that stops answering in the middle of Program, in the running USB
// program with its real windows: the operator presses Cancel in the progress
// dialog while the program waits for the unit's reply, and the operation
// ends within a second as a break instead of sitting out the transfer's
// limit of 100 s.

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "app/DeviceSelectDialog.h"
#include "app/MessageLogView.h"
#include "app/WorkDialog.h"
#include "sim/FaultPlan.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"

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
    QTimer operatorEye;
    operatorEye.setInterval(0);
    QObject::connect(&operatorEye, &QTimer::timeout, [&] {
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
    operatorEye.start();
    PressKey(Qt::Key_P, Qt::AltModifier);
    operatorEye.stop();

    ASSERT_NE(pressedAt, 0u) << "the program did not take the operator's input while it waited";
    EXPECT_LT((clock.Now() - pressedAt) / 1000, 1000u);
    const auto log = LogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), "Program Aborted !"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "System timer time out !"), log.end());
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& line) { return line.starts_with("User Break Address "); }),
              log.end());
}

}  // namespace
}  // namespace apptest
