// The operator's module choice in the running USB program: what the module
// cells show and which sockets an operation works on, after Module Options
// (F5) and after a restart that brings the choice back.

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "app/DeviceView.h"
#include "foundation/SystemSettings.h"
#include "foundation/TBuffer.h"
#include "runtime/Kernel.h"
#include "sim/Chip.h"
#include "sim/ProgrammerCore.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"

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
