// The operator's settings dialogs in the running USB program: each opened from
// its key in the main window, answered with keys and clicks on the dialog in
// front, and followed by the operation that uses what was changed.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <string>

#include "app/MessageLogView.h"
#include "app/OptionDialogs.h"
#include "foundation/SystemSettings.h"
#include "foundation/TBuffer.h"
#include "runtime/Kernel.h"
#include "sim/Chip.h"
#include "sim/ProgrammerCore.h"
#include "tables/OperationOptions.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"

namespace apptest {
namespace {

template <typename Widget = QLineEdit>
Widget* Control(QWidget* window, int id) {
    auto* control = window->findChild<Widget*>(QString::number(id));
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
}

void PressCancel(QWidget* window) {
    PressButton(window, "Cancel");
}

class OptionCommands : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Start("sim", true);
        app->ChangeDevice(DeviceRecord(tools::SampleFlashName));
        ASSERT_TRUE(app->CurrentGroup);
        Frame().activateWindow();
        QApplication::setActiveWindow(&Frame());
    }

    // A key pressed in the main window, which an operation's window may
    // have taken the activation from.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QApplication::setActiveWindow(&Frame());
        QTest::keyClick(&Frame(), static_cast<Qt::Key>(key), modifiers);
    }

    sim::Chip& ChipOf(int module) { return *bus->Bench()->Stations().front().core->ChipAt(module); }

    // The buffer holds a pattern, so that programmed bytes differ from erased ones.
    void FillBufferWithPattern(std::uint32_t count) {
        std::vector<std::uint8_t> bytes(count);
        for (std::uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        OperationState.MainBuffer->Write(bytes.data(), 0, bytes.size());
    }

    bool Logged(const std::string& text) {
        for (const CMsgLine& line : Frame().findChild<CMsgLog*>()->Lines())
            if (line.text.find(text) != std::string::npos) return true;
        return false;
    }

    TOptionBlock& Options() { return OperationState.DeviceOptions->OperationOptionBlock; }

    ModalScript answers;
};

// F4: a narrowed program range programs only that range on every chip.
TEST_F(OptionCommands, OperationOptionsNarrowTheProgrammedRange) {
    FillBufferWithPattern(0x400);
    answers.Expect(QStringLiteral("Device Operation Option"), [](QWidget* sheet) {
        Retype(Control(sheet, 100), "100");  // Start Address
        Retype(Control(sheet, 101), "1FF");  // End Address
        PressOk(sheet);
    });
    Key(Qt::Key_F4);
    EXPECT_EQ(Options().Numbers[MemoryStartAddress], 0x100);
    EXPECT_EQ(Options().Numbers[MemoryEndAddress], 0x1FF);

    Frame().Action(ID_PROGRAM)->trigger();
    for (int module = 0; module < 8; ++module) {
        SCOPED_TRACE(module);
        EXPECT_EQ(ChipOf(module).Read(0xFF), 0xFF);
        EXPECT_EQ(ChipOf(module).Read(0x100), OperationState.MainBuffer->GetByte(0x100));
        EXPECT_EQ(ChipOf(module).Read(0x1FF), OperationState.MainBuffer->GetByte(0x1FF));
        EXPECT_EQ(ChipOf(module).Read(0x200), 0xFF);
    }
}

// F4 refuses a number outside its range and keeps the sheet open on it.
TEST_F(OptionCommands, OperationOptionsRefuseANumberOutsideItsRange) {
    std::string message;
    answers.Expect(QStringLiteral("Device Operation Option"), [&](QWidget* sheet) {
        Retype(Control(sheet, 106), "1000");  // Insertion Timer, 1 to 999
        PressOk(sheet);
    });
    answers.ExpectBox(AnswerBox(QMessageBox::Ok, &message));
    answers.Again(QStringLiteral("Device Operation Option"), [](QWidget* sheet) {
        EXPECT_EQ(sheet->focusWidget(), Control(sheet, 106));
        PressCancel(sheet);
    });
    const std::int32_t before = Options().Numbers[MemoryInsertionTimer];
    Key(Qt::Key_F4);
    EXPECT_EQ(message, "Value must be in the range 1h(1) to 3E7h(999).");
    EXPECT_EQ(Options().Numbers[MemoryInsertionTimer], before);
}

// F5: a module left out of the active mask is not touched by the next Program.
TEST_F(OptionCommands, ModuleLeftOutIsNotProgrammed) {
    FillBufferWithPattern(0x40);
    Options().Numbers[MemoryEndAddress] = 0x3F;  // a short run: the module mask is what counts here
    answers.Expect(QStringLiteral("Module Options"), [](QWidget* dialog) {
        QTest::mouseClick(Control<QCheckBox>(dialog, 1017 + 3), Qt::LeftButton);
        PressOk(dialog);
    });
    Key(Qt::Key_F5);
    EXPECT_EQ(SystemSettings.ModuleSelection.ActiveMask & 0x08, 0);

    Frame().Action(ID_PROGRAM)->trigger();
    EXPECT_EQ(ChipOf(3).Read(0), 0xFF);
    EXPECT_EQ(ChipOf(3).Read(0x3F), 0xFF);
    for (int module : {0, 2, 4, 7}) EXPECT_EQ(ChipOf(module).Read(0x3F), OperationState.MainBuffer->GetByte(0x3F));
}

TEST_F(OptionCommands, ModuleOptionsCancelChangesNothing) {
    const TModuleSelection before = SystemSettings.ModuleSelection;
    answers.Expect(QStringLiteral("Module Options"), [](QWidget* dialog) {
        QTest::mouseClick(Control<QCheckBox>(dialog, 1017), Qt::LeftButton);
        QTest::mouseClick(Control<QAbstractButton>(dialog, 1027), Qt::LeftButton);
        PressCancel(dialog);
    });
    Key(Qt::Key_F5);
    EXPECT_EQ(SystemSettings.ModuleSelection.ActiveMask, before.ActiveMask);
    EXPECT_EQ(SystemSettings.ModuleSelection.MasterModule, before.MasterModule);
}

// F7: the counts take 0 to 500000; the first bad one keeps the dialog open on it.
TEST_F(OptionCommands, StatisticRefusesACountAbove500000) {
    std::string message;
    answers.Expect(QStringLiteral("Statistic Configuration"), [](QWidget* dialog) {
        Retype(Control(dialog, 1035), "500001");
        PressOk(dialog);
    });
    answers.ExpectBox(AnswerBox(QMessageBox::Ok, &message));
    answers.Again(QStringLiteral("Statistic Configuration"), [](QWidget* dialog) {
        EXPECT_EQ(dialog->focusWidget(), Control(dialog, 1035));
        Retype(Control(dialog, 1035), "500000");
        QTest::mouseClick(Control<QAbstractButton>(dialog, 1025), Qt::LeftButton);  // alarm on
        PressOk(dialog);
    });
    Key(Qt::Key_F7);
    EXPECT_EQ(message, "Value must be in the range 0 to 500000.");
    EXPECT_EQ(SystemSettings.ProductionStatistics.TargetCount, 500000u);
    EXPECT_EQ(SystemSettings.ProductionStatistics.AlarmEnable, 1);
}

TEST_F(OptionCommands, StatisticResetThenCancelKeepsTheCounts) {
    SystemSettings.ProductionStatistics.CurrentCount = 12;
    SystemSettings.ProductionStatistics.CurrentFailures = 3;
    answers.Expect(QStringLiteral("Statistic Configuration"), [](QWidget* dialog) {
        QTest::mouseClick(Control<QPushButton>(dialog, 1034), Qt::LeftButton);
        EXPECT_EQ(Control(dialog, 1033)->text(), "0");
        EXPECT_EQ(Control(dialog, 1037)->text(), "0");
        PressCancel(dialog);
    });
    Key(Qt::Key_F7);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, 12u);
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentFailures, 3u);
}

// The up-down arrows of a count stop at the highest count the field takes.
TEST_F(OptionCommands, StatisticArrowsStopAtTheLargestCount) {
    answers.Expect(QStringLiteral("Statistic Configuration"), [](QWidget* dialog) {
        QLineEdit* target = Control(dialog, 1035);
        Retype(target, "499999");
        QTest::keyClick(target, Qt::Key_Up);
        QTest::keyClick(target, Qt::Key_Up);
        EXPECT_EQ(target->text(), "500000");
        Retype(target, "0");
        QTest::keyClick(target, Qt::Key_Down);
        EXPECT_EQ(target->text(), "0");
        PressCancel(dialog);
    });
    Key(Qt::Key_F7);
}

// F3: the retry count of the sample flash is its one shown parameter; a
// refused value stores nothing, a good one reaches the kernel on OK.
TEST_F(OptionCommands, ParametersStoreOnlyWhenEveryFieldPasses) {
    std::string message;
    ParameterObject* retries = nullptr;
    for (int j = 0; j < RuntimeData.Header->ParameterCount; ++j)
        if (Parameter(j) != nullptr && Parameter(j)->kind == ParameterCount) retries = Parameter(j);
    ASSERT_NE(retries, nullptr);
    const int id = 300 + retries->tableIndex;
    answers.Expect(QStringLiteral("Programming Parameters"), [&](QWidget* sheet) {
        Retype(Control(sheet, id), "10000");
        PressOk(sheet);
    });
    answers.ExpectBox(AnswerBox(QMessageBox::Ok, &message));
    answers.Again(QStringLiteral("Programming Parameters"), [&](QWidget* sheet) {
        EXPECT_EQ(retries->value, 25);
        Retype(Control(sheet, id), "30");
        PressOk(sheet);
    });
    Key(Qt::Key_F3);
    EXPECT_EQ(message, "Value must be in the range 0 to 9999.");
    EXPECT_EQ(retries->value, 30);
}

// Mass production starts only when every dialog on the way was confirmed.
TEST_F(OptionCommands, MassProductionCancelledOnTheWayStartsNothing) {
    FillBufferWithPattern(0x10);
    struct Row {
        const char* name;
        bool cancelOptions;
    };
    for (const Row& row : {Row{"options cancelled", true}, Row{"statistic cancelled", false}}) {
        SCOPED_TRACE(row.name);
        answers.Expect(QStringLiteral("Device Operation Option"),
                       [&](QWidget* sheet) { row.cancelOptions ? PressCancel(sheet) : PressOk(sheet); });
        if (!row.cancelOptions)
            answers.Expect(QStringLiteral("Statistic Configuration"), [](QWidget* dialog) { PressCancel(dialog); });
        Key(Qt::Key_M, Qt::AltModifier);
        EXPECT_EQ(SystemSettings.MassProductionRunning, 0);
        EXPECT_EQ(ChipOf(0).Read(0), 0xFF);
    }
}

// A chip protected by Memory Prot/Prog Config refuses Erase until the
// operator asks for UnProtect in the erase options.
TEST_F(OptionCommands, UnProtectOptionIsTheWayOutOfAProtectedChip) {
    Frame().Action(ID_PROTECTION)->trigger();
    ASSERT_TRUE(ChipOf(0).Protected());
    Frame().Action(ID_ERASE)->trigger();
    EXPECT_TRUE(Logged("Erase error on Module"));

    answers.Expect(QStringLiteral("Device Operation Option"), [](QWidget* sheet) {
        for (QCheckBox* box : sheet->findChildren<QCheckBox*>())
            if (box->text() == QStringLiteral("UnProtect") && !box->isChecked()) QTest::mouseClick(box, Qt::LeftButton);
        PressOk(sheet);
    });
    Key(Qt::Key_F4);
    Frame().Action(ID_ERASE)->trigger();
    for (int module = 0; module < 8; ++module) EXPECT_FALSE(ChipOf(module).Protected()) << module;
    EXPECT_TRUE(Logged("Erase completed"));
}

}  // namespace
}  // namespace apptest
