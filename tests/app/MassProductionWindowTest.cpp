// Mass production in the running USB program on the simulated unit, which
// swaps the worked-on chips for fresh ones while the monitor waits: the
// operator starts it with Alt+M, answers the option and statistic dialogs,
// watches the monitor turn from "PickUp Pls" to "Insert Pls" and on, answers
// the target boxes, and stops the run at the monitor once the target has
// been reached.

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "app/DeviceView.h"
#include "app/MonitorDialog.h"
#include "foundation/SystemSettings.h"
#include "foundation/TBuffer.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"
#include "tests/app/OperatorEye.h"

namespace apptest {
namespace {

constexpr std::uint32_t RangeEnd = 0x3FF;
constexpr std::uint64_t StuckUs = 60'000'000;  // a minute at one monitor
const char* const TargetReached = "Target quantity reached or exceeded !";

template <typename Widget = QLineEdit>
Widget* Control(QWidget* window, int id) {
    auto* control = window->findChild<Widget*>(QString::number(id));
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
}

struct ProductionRun {
    const char* name;
    std::string simulation;  // empty: plain `sim`
    int failingModule;       // -1: none
};

class MassProductionWindow : public AppFixture, public ::testing::WithParamInterface<ProductionRun> {
protected:
    sim::ProgrammerCore& Core() { return *bus->Bench()->Stations().front().core; }
    CDevView& View() { return *Frame().findChild<CDevView*>(); }
    int Count(const std::vector<std::string>& lines, const std::string& text) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
};

TEST_P(MassProductionWindow, ThreeCyclesOfEightReachTheTargetAndAFaultySocketFailsEachTime) {
    const ProductionRun& run = GetParam();
    if (run.simulation.empty())
        StartWithWindows("sim");
    else
        StartWithWindowsOn(run.simulation);
    if (HasFatalFailure()) return;
    ChooseDevice(tools::SampleFlashName);
    if (HasFatalFailure()) return;
    for (std::uint32_t i = 0; i <= RangeEnd; ++i) {
        const auto value = static_cast<std::uint8_t>(i * 5 + 3);
        OperationState.MainBuffer->Write(&value, i, 1);
    }

    ModalScript script;
    script.Expect("Device Operation Option", [](QWidget* sheet) {
        Retype(Control(sheet, 101), "3FF");  // End Address
        PressOk(sheet);
    });
    script.Expect("Statistic Configuration", [](QWidget* dialog) {
        QTest::mouseClick(Control<QPushButton>(dialog, 1034), Qt::LeftButton);      // Reset
        Retype(Control(dialog, 1035), "24");                                        // Target Count
        Retype(Control(dialog, 1038), "10");                                        // Max. Failure
        QTest::mouseClick(Control<QAbstractButton>(dialog, 1025), Qt::LeftButton);  // alarm on
        PressOk(dialog);
    });
    std::string fewLeft, reached;
    script.ExpectBox(AnswerBox(QMessageBox::Ok, &fewLeft));
    script.ExpectBox(AnswerBox(QMessageBox::Ok, &reached));

    // The operator watches each monitor and, once the target box has been
    // answered, stops the run at the next one.
    int monitorsOpened = 0;
    bool monitorOpen = false;
    std::uint64_t openedAt = 0;
    std::vector<std::string> statesOfFirstSocket;
    bool aborted = false;
    OperatorEye eye([&] {
        auto* monitor = Frame().findChild<CPoorDlg*>();
        const bool open = monitor != nullptr && monitor->isVisible();
        if (open && !monitorOpen) {
            ++monitorsOpened;
            openedAt = clock.Now();
        }
        monitorOpen = open;
        if (!open || aborted) return;
        const std::string state = monitor->StateField(0)->text().toStdString();
        if (statesOfFirstSocket.empty() || statesOfFirstSocket.back() != state) statesOfFirstSocket.push_back(state);
        // The monitor has read the sockets. A run past its target, or one
        // that keeps waiting for chips, fails below rather than running on.
        const bool pastTarget = SystemSettings.ProductionStatistics.CurrentCount > 24;
        const bool stuck = clock.Now() - openedAt > StuckUs;
        if ((reached == TargetReached || pastTarget || stuck) && !state.empty()) {
            aborted = true;
            QTest::mouseClick(monitor->AbortButton(), Qt::LeftButton);
        }
    });
    PressKey(Qt::Key_M, Qt::AltModifier);

    EXPECT_TRUE(script.Done()) << script.SeenText();
    EXPECT_EQ(fewLeft, "Only 8 devices left to reach Target quantity !");
    EXPECT_EQ(reached, TargetReached);
    ASSERT_TRUE(aborted) << "the run never came back to the monitor after the target";
    const bool faulty = run.failingModule >= 0;
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 24u);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, faulty ? 3u : 0u);
    EXPECT_EQ(View().CountText().toStdString(), ": 24");
    EXPECT_EQ(View().FailureText().toStdString(), faulty ? ": 3" : ": 0");

    // The first cycle found fresh chips and needed no monitor; the second
    // and third waited at one while the worked chips were swapped.
    EXPECT_EQ(monitorsOpened, 3);
    const std::vector<std::string> swap = {"PickUp Pls", "Insert Pls", "Ready"};
    EXPECT_TRUE(std::search(statesOfFirstSocket.begin(), statesOfFirstSocket.end(), swap.begin(), swap.end()) !=
                statesOfFirstSocket.end())
        << "module 0 went through no swap at the monitor";

    const std::vector<std::string> log = LogTexts();
    std::string shown;
    for (const std::string& line : log) shown += "\n  " + line;
    EXPECT_EQ(Count(log, "Program completed !"), faulty ? 0 : 3) << shown;
    EXPECT_EQ(Count(log, "Program Aborted !"), 1) << shown;
    if (faulty) {
        const int failures = static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.starts_with("Module " + std::to_string(run.failingModule) + " ManCode");
        }));
        EXPECT_EQ(failures, 3) << shown;
    }
    // The chips of the last cycle are still in their sockets: the others hold
    // the data, the faulty socket's chip was never programmed.
    for (int m = 0; m < ModuleCount; ++m) {
        const sim::Chip* chip = Core().ChipAt(m);
        ASSERT_NE(chip, nullptr) << m;
        EXPECT_EQ(chip->Read(RangeEnd), m == run.failingModule ? 0xFF : OperationState.MainBuffer->GetByte(RangeEnd))
            << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, MassProductionWindow,
                         ::testing::Values(ProductionRun{"PlainSim", "", -1},
                                           ProductionRun{"WrongIdInSocket3", "fault wrong-id 3 0x5A 0x00\n", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Slow hands: a run broken off with Esc at the monitor while the operator's
// hand has a socket empty. The hand goes on with what it began, and the
// operator's next Program finds a fresh chip in every socket.
class MassProductionBreakOff : public AppFixture {
protected:
    static constexpr std::uint64_t SwapMs = 3000;
    sim::ProgrammerCore& Core() { return *bus->Bench()->Stations().front().core; }
};

TEST_F(MassProductionBreakOff, EscWhileASocketIsEmptyLeavesEverySocketFilledForTheNextProgram) {
    StartWithWindowsOn("swap " + std::to_string(SwapMs) + "\n");
    if (HasFatalFailure()) return;
    ChooseDevice(tools::SampleFlashName);
    if (HasFatalFailure()) return;
    for (std::uint32_t i = 0; i <= RangeEnd; ++i) {
        const auto value = static_cast<std::uint8_t>(i * 3 + 1);
        OperationState.MainBuffer->Write(&value, i, 1);
    }

    ModalScript script;
    script.Expect("Device Operation Option", [](QWidget* sheet) {
        Retype(Control(sheet, 101), "3FF");  // End Address
        PressOk(sheet);
    });
    script.Expect("Statistic Configuration", PressOk);

    // The operator watches the monitor and presses Esc once a socket reads
    // empty; a monitor that never gets there is broken off all the same.
    bool pressed = false;
    int emptyAtEsc = 0;
    std::uint64_t openedAt = 0;
    bool monitorOpen = false;
    OperatorEye eye([&] {
        auto* monitor = Frame().findChild<CPoorDlg*>();
        const bool open = monitor != nullptr && monitor->isVisible();
        if (open && !monitorOpen) openedAt = clock.Now();
        monitorOpen = open;
        if (!open || pressed) return;
        const bool stuck = clock.Now() - openedAt > StuckUs;
        if (monitor->StateField(0)->text() != QStringLiteral("Insert Pls") && !stuck) return;
        for (int m = 0; m < ModuleCount; ++m) emptyAtEsc += Core().ChipAt(m) == nullptr ? 1 : 0;
        pressed = true;
        QTest::keyClick(monitor, Qt::Key_Escape);
    });
    PressKey(Qt::Key_M, Qt::AltModifier);

    EXPECT_TRUE(script.Done()) << script.SeenText();
    ASSERT_TRUE(pressed) << "no monitor came";
    ASSERT_GT(emptyAtEsc, 0) << "Esc came while every socket held a chip";
    std::vector<std::string> log = LogTexts();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Program Aborted !"), 1);

    // The operator's hands finish what they began before he gives the next
    // command; nothing asks the unit about its sockets meanwhile.
    clock.AdvanceMs(2 * SwapMs);
    const std::size_t before = log.size();
    PressKey(Qt::Key_P, Qt::AltModifier);

    log = LogTexts();
    std::string shown;
    for (std::size_t i = before; i < log.size(); ++i) shown += "\n  " + log[i];
    EXPECT_NE(std::find(log.begin() + static_cast<std::ptrdiff_t>(before), log.end(), "Program completed !"), log.end())
        << shown;
    EXPECT_EQ(shown.find("ManCode"), std::string::npos) << shown;
    for (int m = 0; m < ModuleCount; ++m) {
        const sim::Chip* chip = Core().ChipAt(m);
        ASSERT_NE(chip, nullptr) << m;
        EXPECT_EQ(chip->Read(RangeEnd), OperationState.MainBuffer->GetByte(RangeEnd)) << m;
    }
}

using MassProductionWithoutModules = AppFixture;

// No module is fitted: Mass Production Mode is refused at once, before any of
// its dialogs, with the one line; no cycle runs, and the program quits as
// ever afterwards.
TEST_F(MassProductionWithoutModules, AltMReturnsAtOnceAndTheProgramQuits) {
    std::string simulation;
    for (int module = 0; module < ModuleCount; ++module) simulation += "module " + std::to_string(module) + " absent\n";
    StartWithWindowsOn(simulation);
    if (HasFatalFailure()) return;
    ChooseDevice(tools::SampleFlashName);
    if (HasFatalFailure()) return;
    const std::size_t linesBefore = LogTexts().size();
    SystemSettings.ProductionStatistics.CurrentCount = 0;

    {
        ModalScript script;  // neither the option nor the statistic dialog
        PressKey(Qt::Key_M, Qt::AltModifier);
        EXPECT_TRUE(script.Done()) << script.SeenText();
    }

    const auto log = LogTexts();
    const std::vector<std::string> added(log.begin() + static_cast<std::ptrdiff_t>(linesBefore), log.end());
    EXPECT_EQ(added, std::vector<std::string>{"No selected module is fitted !"});
    EXPECT_EQ(SystemSettings.MassProductionRunning, 0);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 0u);

    PressKey(Qt::Key_X, Qt::AltModifier);
    EXPECT_FALSE(Frame().isVisible());
    app->ExitInstance();
}

}  // namespace
}  // namespace apptest
