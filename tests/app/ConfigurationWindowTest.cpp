// The Configuration command (Alt+U) in the running USB program with its real
// windows: the device chosen in the selection dialog, its configuration
// changed with clicks and keys on the sheet or dialog in front, and Program
// writing it to the chips on every module; Read brings the chips'
// configuration back for the operator to see.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TBuffer.h"
#include "runtime/Kernel.h"
#include "sim/Chip.h"
#include "sim/ProgrammerCore.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"
#include "tools/ConfigurationFamilies.h"

namespace apptest {
namespace {

class ConfigurationWindow : public AppFixture {
protected:
    // The program on eight modules holding the part, the device chosen in
    // the selection dialog and a pattern in the first bytes of the buffer.
    void StartWith(const char* device) {
        StartWithWindowsOn(std::string("socket all ") + device + "\n");
        ChooseDevice(device);
        // The script that answers the windows from here on; the choice
        // above ran its own.
        script.emplace();
        ASSERT_TRUE(RuntimeData.ConfigBlock);
        ASSERT_TRUE(Frame().Action(ID_CONFIGURATION)->isEnabled());
        std::vector<std::uint8_t> bytes(0x100);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 5 + 3);
        OperationState.MainBuffer->Write(bytes.data(), 0, bytes.size());
    }

    // Alt+U, answered by the script's steps.
    void Configure() {
        PressKey(Qt::Key_U, Qt::AltModifier);
        EXPECT_TRUE(script->Done()) << script->SeenText();
    }

    bool Logged(const std::string& text) {
        for (const std::string& line : LogTexts())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    TOptionBlock& Configuration() { return *RuntimeData.ConfigBlock; }
    sim::Chip& ChipOf(int module) { return *bus->Bench()->Stations().front().core->ChipAt(module); }

    std::optional<ModalScript> script;
};

// --- the sheet: the flash whose sectors protect one by one -----------------------------------

// The tab of the sheet clicked as a person clicks it; its page.
QWidget* ShowPage(QWidget* sheet, int index) {
    auto* tabs = sheet->findChild<QTabWidget*>();
    if (tabs == nullptr) {
        ADD_FAILURE() << "no pages";
        return nullptr;
    }
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    EXPECT_EQ(tabs->currentIndex(), index);
    return tabs->currentWidget();
}

// Item `item` of the check group captioned `caption` on the page.
QCheckBox* Item(QWidget* page, const char* caption, int item) {
    for (QGroupBox* box : page->findChildren<QGroupBox*>()) {
        if (box->title() != QLatin1String(caption)) continue;
        const QList<QCheckBox*> checks = box->findChildren<QCheckBox*>();
        if (item < checks.size()) return checks[item];
    }
    ADD_FAILURE() << "no item " << item << " under " << caption;
    return nullptr;
}

// A click on the check box's square, where a person clicks (a click on the
// empty rest of a wide box does nothing).
void Click(QAbstractButton* button) {
    if (button == nullptr) return;
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect square = button->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, button);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, square.center());
}

TEST_F(ConfigurationWindow, SheetChecksOnTwoPagesProtectThoseSectorsWhenProgrammed) {
    ASSERT_NO_FATAL_FAILURE(StartWith(tools::SectorProtectedFlashName));
    script->Expect("Configuration", [](QWidget* sheet) {
        auto* tabs = sheet->findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(2), QStringLiteral("Page 3"));
        // Each check names the sector it protects.
        QCheckBox* first = Item(ShowPage(sheet, 0), "Prot Options P0", 0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->text(), QStringLiteral("Sector 0"));
        Click(first);
        QCheckBox* second = Item(ShowPage(sheet, 1), "Prot Options P2", 1);  // group 4, item 1
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->text(), QStringLiteral("Sector 33"));
        Click(second);
        const QList<QCheckBox*> lastPage = ShowPage(sheet, 2)->findChildren<QCheckBox*>();
        ASSERT_EQ(lastPage.size(), 13);
        EXPECT_EQ(lastPage.back()->text(), QStringLiteral("Sector 68"));
        PressOk(sheet);
    });
    Configure();
    EXPECT_EQ(Configuration().CheckValues[0], 0x1u);
    EXPECT_EQ(Configuration().CheckValues[4], 0x2u);

    // Cancel keeps what was there, whatever was clicked.
    const TOptionBlock before = Configuration();
    script->Expect("Configuration", [](QWidget* sheet) {
        Click(Item(ShowPage(sheet, 2), "Prot Options P3", 0));
        Click(Item(ShowPage(sheet, 0), "Prot Options P0", 0));
        PressButton(sheet, "Cancel");
    });
    Configure();
    EXPECT_EQ(Configuration(), before);

    PressKey(Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(Logged("Verifying Configuration"));
    EXPECT_TRUE(Logged("Program completed !"));
    for (int m = 0; m < 8; ++m) {
        SCOPED_TRACE(m);
        for (std::uint32_t s = 0; s < tools::SectorProtectedFlashSectors; ++s)
            EXPECT_EQ(ChipOf(m).SectorProtected(s * tools::SectorProtectedFlashSectorBytes), s == 0 || s == 33)
                << "sector " << s;
        EXPECT_EQ(ChipOf(m).Read(0x10), OperationState.MainBuffer->GetByte(0x10));
    }

    // The operator clears sector 0 on the sheet; Read shows what the chips hold.
    script->Expect("Configuration", [](QWidget* sheet) {
        Click(Item(ShowPage(sheet, 0), "Prot Options P0", 0));
        PressOk(sheet);
    });
    Configure();
    ASSERT_EQ(Configuration().CheckValues[0], 0u);
    PressKey(Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(Logged("Read completed"));
    script->Expect("Configuration", [](QWidget* sheet) {
        EXPECT_TRUE(Item(ShowPage(sheet, 0), "Prot Options P0", 0)->isChecked());
        EXPECT_FALSE(Item(sheet, "Prot Options P0", 1)->isChecked());
        EXPECT_TRUE(Item(ShowPage(sheet, 1), "Prot Options P2", 1)->isChecked());
        PressButton(sheet, "Cancel");
    });
    Configure();
}

// --- the single page: the part with option registers ---------------------------------------

template <typename Widget = QLineEdit>
Widget* Control(QWidget* window, int id) {
    auto* control = window->findChild<Widget*>(QString::number(id));
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
}

constexpr int RegisterId = 100;  // "Register[85H]"; the next three follow
constexpr int LockRegistersId = 200;

TEST_F(ConfigurationWindow, DialogRefusesARegisterOutOfRangeThenProgramWritesWhatWasTyped) {
    ASSERT_NO_FATAL_FAILURE(StartWith(tools::OptionRegisterPartName));
    std::string refusal;
    script->Expect("Configuration", [](QWidget* dialog) {
        EXPECT_EQ(Control(dialog, RegisterId)->text(), QStringLiteral("FFFF"));
        Retype(Control(dialog, RegisterId + 1), "1234");
        Click(Control<QCheckBox>(dialog, LockRegistersId));
        Retype(Control(dialog, RegisterId + 3), "10000");
        PressOk(dialog);
    });
    script->ExpectBox(AnswerBox(QMessageBox::Ok, &refusal));
    script->Again("Configuration", [](QWidget* dialog) {
        EXPECT_EQ(dialog->focusWidget(), Control(dialog, RegisterId + 3));
        Retype(Control(dialog, RegisterId + 3), "A5");
        PressOk(dialog);
    });
    Configure();
    EXPECT_EQ(refusal, "Value must be in the range 0h(0) to FFFFh(65535).");
    EXPECT_EQ(Configuration().Numbers[1], 0x1234);
    EXPECT_EQ(Configuration().Numbers[3], 0xA5);
    EXPECT_EQ(Configuration().CheckValues[0], 0x1u);

    // Cancel keeps what was there.
    const TOptionBlock before = Configuration();
    script->Expect("Configuration", [](QWidget* dialog) {
        Retype(Control(dialog, RegisterId), "1");
        Click(Control<QCheckBox>(dialog, LockRegistersId));
        PressButton(dialog, "Cancel");
    });
    Configure();
    EXPECT_EQ(Configuration(), before);

    PressKey(Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(Logged("Program completed !"));
    for (int m = 0; m < 8; ++m) {
        SCOPED_TRACE(m);
        const sim::Chip& chip = ChipOf(m);
        EXPECT_EQ(chip.ConfigurationCell(0), 0xFF);
        EXPECT_EQ(chip.ConfigurationCell(2), 0x34);
        EXPECT_EQ(chip.ConfigurationCell(3), 0x12);
        EXPECT_EQ(chip.ConfigurationCell(6), 0xA5);
        EXPECT_EQ(chip.ConfigurationCell(7), 0x00);
        EXPECT_TRUE(chip.ConfigurationLocked());
    }
}

}  // namespace
}  // namespace apptest
