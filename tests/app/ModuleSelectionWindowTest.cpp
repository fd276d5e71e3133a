// The operator's module choice in the running USB program: what the module
// cells show and which sockets an operation works on, after Module Options
// (F5) and after a restart that brings the choice back.

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "app/DeviceView.h"
#include "bufferfiles/ui/BufferEditor.h"
#include "bufferfiles/ui/CellEditControl.h"
#include "foundation/SystemSettings.h"
#include "foundation/TBuffer.h"
#include "runtime/Kernel.h"
#include "sim/Chip.h"
#include "sim/ProgrammerCore.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"
#include "tools/TestFamilies.h"

namespace apptest {
namespace {

constexpr std::uint32_t PatternBytes = 0x400;

class ModuleSelectionWindow : public AppFixture {
protected:
    CDevView& View() { return *Frame().findChild<CDevView*>(); }
    sim::Chip& ChipOf(int module) { return *bus->Bench()->Stations().front().core->ChipAt(module); }

    // F5, the module's Active box clicked, OK.
    void LeaveOutModule(int module) {
        ModalScript script;
        script.Expect("Module Options", [module](QWidget* dialog) {
            auto* check = dialog->findChild<QCheckBox*>(QString::number(1017 + module));
            ASSERT_NE(check, nullptr);
            ASSERT_TRUE(check->isChecked());
            QTest::mouseClick(check, Qt::LeftButton);
            PressOk(dialog);
        });
        PressKey(Qt::Key_F5);
        ASSERT_TRUE(script.Done()) << script.SeenText();
    }

    // F5, the module alone checked under Active and chosen as Master, OK.
    void ChooseOnlyModule(int chosen) {
        ModalScript script;
        script.Expect("Module Options", [chosen](QWidget* dialog) {
            auto* master = dialog->findChild<QRadioButton*>(QString::number(chosen == 0 ? 1032 : 1024 + chosen));
            ASSERT_NE(master, nullptr);
            QTest::mouseClick(master, Qt::LeftButton);
            for (int module = 0; module < ModuleCount; ++module) {
                auto* check = dialog->findChild<QCheckBox*>(QString::number(1017 + module));
                ASSERT_NE(check, nullptr);
                if (check->isChecked() != (module == chosen)) QTest::mouseClick(check, Qt::LeftButton);
            }
            PressOk(dialog);
        });
        PressKey(Qt::Key_F5);
        ASSERT_TRUE(script.Done()) << script.SeenText();
    }

    int Logged(const std::string& text) {
        const auto log = LogTexts();
        return static_cast<int>(std::count(log.begin(), log.end(), text));
    }
    // Lines that say some operation ran to an end.
    int ClosingLines() {
        const auto log = LogTexts();
        return static_cast<int>(std::count_if(log.begin(), log.end(), [](const std::string& line) {
            return line.ends_with(" completed !") || line.ends_with(" error found !") || line.ends_with(" Aborted !");
        }));
    }

    void FillBufferWithPattern() {
        std::vector<std::uint8_t> bytes(PatternBytes);
        for (std::uint32_t i = 0; i < PatternBytes; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        OperationState.MainBuffer->Write(bytes.data(), 0, bytes.size());
    }

    bool HoldsPattern(int module) {
        for (std::uint32_t a = 0; a < PatternBytes; ++a)
            if (ChipOf(module).Read(a) != OperationState.MainBuffer->GetByte(static_cast<BufferAddress>(a)))
                return false;
        return true;
    }
    bool Blank(int module) {
        for (std::uint32_t a = 0; a < PatternBytes; ++a)
            if (ChipOf(module).Read(a) != 0xFF) return false;
        return true;
    }

    // A cell the operator reads as "not in use": greyed out.
    bool Grey(int module) {
        const CDevView::ModuleCell& cell = View().Cells()[static_cast<std::size_t>(module)];
        return !cell.enabled && cell.code == 17;
    }
};

// Module 0, the master, is not fitted; module 1 is fitted but the operator
// left it out. Program works on modules 2 to 7 only: module 1's chip stays
// blank and is not counted.
TEST_F(ModuleSelectionWindow, AnAbsentMasterNeverHandsOverToAModuleLeftOut) {
    StartWithWindowsOn("module 0 absent\n");
    ChooseDevice(tools::SampleFlashName);
    if (HasFatalFailure()) return;
    LeaveOutModule(1);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Grey(1));

    FillBufferWithPattern();
    SystemSettings.ProductionStatistics.CurrentCount = 0;
    PressKey(Qt::Key_P, Qt::AltModifier);
    const auto log = LogTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), "Program completed !"), log.end());

    EXPECT_TRUE(Blank(1)) << "the module left out was programmed";
    for (int module = 2; module < ModuleCount; ++module) EXPECT_TRUE(HoldsPattern(module)) << module;
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 6u);
    EXPECT_EQ(View().CountText().toStdString(), ": 6");
    EXPECT_TRUE(Grey(0));
    EXPECT_TRUE(Grey(1));
}

// Module 0 is not fitted and the operator chose it alone, as master. No
// module takes part, so Program, pressed twice, touches no chip and counts
// nothing: the fitted module 1 never stands in for the master the operator
// chose, at the first command or at the next.
TEST_F(ModuleSelectionWindow, OnlyAnAbsentModuleChosenProgramsNoChip) {
    StartWithWindowsOn("module 0 absent\n");
    ChooseDevice(tools::SampleFlashName);
    if (HasFatalFailure()) return;
    ChooseOnlyModule(0);
    if (HasFatalFailure()) return;

    FillBufferWithPattern();
    SystemSettings.ProductionStatistics.CurrentCount = 0;
    PressKey(Qt::Key_P, Qt::AltModifier);
    PressKey(Qt::Key_P, Qt::AltModifier);

    EXPECT_EQ(Logged("No selected module is fitted !"), 2);
    EXPECT_EQ(ClosingLines(), 0);
    for (int module = 1; module < ModuleCount; ++module) EXPECT_TRUE(Blank(module)) << module;
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 0u);
    EXPECT_EQ(View().CountText().toStdString(), ": 0");
    for (int module = 0; module < ModuleCount; ++module) EXPECT_TRUE(Grey(module)) << module;
    EXPECT_EQ(SystemSettings.ModuleSelection.MasterModule, 0);
}

// The same choice brought back with the program (its last state, a project
// like any other) onto a unit whose module 0 has been pulled meanwhile.
TEST_F(ModuleSelectionWindow, AChoiceBroughtBackOfAModuleNoLongerFittedProgramsNoChip) {
    StartWithWindows();
    ChooseDevice(tools::SampleFlashName);
    if (HasFatalFailure()) return;
    ChooseOnlyModule(0);
    if (HasFatalFailure()) return;
    Frame().close();
    app->ExitInstance();
    app.reset();
    bus.reset();

    StartWithWindowsOn("module 0 absent\n");
    ASSERT_TRUE(app->CurrentGroup);
    ASSERT_EQ(SystemSettings.ModuleSelection.ActiveMask, 0x01);
    FillBufferWithPattern();
    SystemSettings.ProductionStatistics.CurrentCount = 0;
    PressKey(Qt::Key_P, Qt::AltModifier);
    PressKey(Qt::Key_P, Qt::AltModifier);

    EXPECT_EQ(Logged("No selected module is fitted !"), 2);
    EXPECT_EQ(ClosingLines(), 0);
    for (int module = 1; module < ModuleCount; ++module) EXPECT_TRUE(Blank(module)) << module;
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 0u);
}

struct RefusedCommand {
    const char* name;
    const char* device;
    Qt::Key key;  // with Alt
    // The Test: the test rows typed into the test data buffer first, as it
    // asks for them; and since it takes the modules as the last command
    // left them, the choice confirmed at Module Options (F5) first.
    bool test;
};

void PrintTo(const RefusedCommand& command, std::ostream* os) {
    *os << command.name;
}

class NoModuleFittedWindow : public ModuleSelectionWindow, public ::testing::WithParamInterface<RefusedCommand> {};

// No module is fitted at all: the command ends before its operation, as a
// refused command, with the one line and nothing read, written or counted.
TEST_P(NoModuleFittedWindow, TheCommandEndsBeforeItsOperation) {
    const RefusedCommand& command = GetParam();
    std::string simulation;
    for (int module = 0; module < ModuleCount; ++module) simulation += "module " + std::to_string(module) + " absent\n";
    StartWithWindowsOn(simulation);
    ChooseDevice(command.device);
    if (HasFatalFailure()) return;
    if (command.test) {
        ModalScript script;
        script.Next([](QWidget* window) {
            auto* editor = dynamic_cast<CMemEditDialog*>(window);
            ASSERT_NE(editor, nullptr);
            const auto panes = editor->findChildren<CEditRect*>();
            ASSERT_GE(panes.size(), 2);
            QTest::keyClicks(panes[1], QStringLiteral("0055AA0FF033CC0102040810204080FE"));
            for (QPushButton* button : editor->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("&OK")) QTest::mouseClick(button, Qt::LeftButton);
        });
        script.Expect("Module Options", [](QWidget* dialog) { PressOk(dialog); });
        Frame().Action(ID_TEST_DATA)->trigger();
        PressKey(Qt::Key_F5);
        ASSERT_TRUE(script.Done()) << script.SeenText();
    }
    const std::uint32_t checksum = OperationState.MainBuffer->UpdateChecksum();
    const std::size_t linesBefore = LogTexts().size();
    SystemSettings.ProductionStatistics.CurrentCount = 0;

    ModalScript script;  // the refused command opens no window
    PressKey(command.key, Qt::AltModifier);
    EXPECT_TRUE(script.Done()) << script.SeenText();

    const auto log = LogTexts();
    const std::vector<std::string> added(log.begin() + static_cast<std::ptrdiff_t>(linesBefore), log.end());
    EXPECT_EQ(added, std::vector<std::string>{"No selected module is fitted !"});
    EXPECT_EQ(OperationState.MainBuffer->UpdateChecksum(), checksum) << "the buffer was read into";
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 0u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Commands, NoModuleFittedWindow,
                         ::testing::Values(RefusedCommand{"Program", tools::SampleFlashName, Qt::Key_P, false},
                                           RefusedCommand{"Read", tools::SampleFlashName, Qt::Key_R, false},
                                           RefusedCommand{"Test", tools::SampleSramName, Qt::Key_T, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The choice comes back with the program: the module left out is grey from
// the start, before any operation sent the choice to the unit.
TEST_F(ModuleSelectionWindow, ARestartShowsTheModuleLeftOutGreyBeforeAnyOperation) {
    StartWithWindows();
    ChooseDevice(tools::SampleFlashName);
    if (HasFatalFailure()) return;
    LeaveOutModule(3);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Grey(3));

    Frame().close();
    app->ExitInstance();
    app.reset();
    bus.reset();
    StartWithWindows();
    ASSERT_TRUE(app->CurrentGroup);
    for (int module = 0; module < ModuleCount; ++module) EXPECT_EQ(Grey(module), module == 3) << module;

    FillBufferWithPattern();
    PressKey(Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(Blank(3));
    EXPECT_TRUE(HoldsPattern(4));
}

}  // namespace
}  // namespace apptest
