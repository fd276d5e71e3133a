// The option and parameter sheets built at run time, answered with keys and
// clicks: which items each page of a configuration shows, the ids of their
// controls, refused values keeping the page open, and Cancel writing nothing.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/OptionDialogs.h"
#include "foundation/FamilyRecords.h"
#include "runtime/Kernel.h"
#include "tests/app/ModalScript.h"
#include "tests/app/QtMain.h"
#include "tests/support/CoreFixture.h"

namespace {

// Builds small option and parameter tables, runs the sheets made from them and checks what is
// shown and what is stored. A sheet's run blocks until it closes, so a test first queues its
// clicks and keys with the script, then starts the run and compares the stored values afterwards.
// Descriptors supply captions and ranges, masks in the block choose the items shown, and the
// values travel back on OK. The parameter tests also point the global kernel tables at their own
// data and clear that pointer at the end.
const TNumberDesc Numbers[] = {{"N0", 4, 16, 0xFF, 0, 0},
                               {"N1", 4, 16, 0xFF, 0, 0},
                               {"N2", 4, 16, 0xFF, 0, 0},
                               {"N3", 4, 16, 0xFF, 0, 0},
                               {"N4", 4, 16, 0xFF, 0, 0}};
const TCheckGroupDesc Checks[] = {{"C0", 3, {"a", "b", "c"}}, {"C1", 3, {"a", "b", "c"}}, {"C2", 3, {"a", "b", "c"}}};
const TRadioGroupDesc Radios[] = {{"R0", 2, {"x", "y"}}, {"R1", 2, {"x", "y"}}};
const TOptionDescriptors Descriptors{Checks, Radios, Numbers};

// 5 numbers, 3 check groups (the first with only item 2), 2 radio groups.
TOptionBlock Configuration() {
    TOptionBlock block;
    block.NumberMask = 0x1F;
    // Gives 0x10, 0x20 and so on up to 0x50. The fields show them in hexadecimal, so N1 reads 20
    // and N4 reads 50.
    for (int i = 0; i < 5; ++i) block.Numbers[i] = 0x10 * (i + 1);
    // Bit i of a mask shows item i: 0x4 shows only c, 0x3 shows a and b, 0x7 shows all three.
    block.CheckMasks[0] = 0x4;
    block.CheckMasks[1] = 0x3;
    block.CheckMasks[2] = 0x7;
    // Values use the same bits as the masks, so 0x1 ticks item a of C1.
    block.CheckValues[1] = 0x1;
    block.RadioMask = 0x3;
    block.RadioChoices[1] = 1;
    return block;
}

std::vector<std::string> GroupTitles(QWidget* page) {
    std::vector<std::string> titles;
    // Titles come in child order, so comparing the lists checks the order of the groups as well as
    // their names.
    for (QGroupBox* box : page->findChildren<QGroupBox*>()) titles.push_back(box->title().toStdString());
    return titles;
}

class OptionSheetTest : public testsupport::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        script = std::make_unique<apptest::ModalScript>();
    }
    void TearDown() override {
        // The reverse of SetUp: the script is gone before the core goes down.
        script.reset();
        CoreFixture::TearDown();
    }

    // Runs the action on the sheet once it is in front.
    void WhenOpen(std::function<void(QWidget*)> action) { script->Next(std::move(action)); }
    // Then presses OK on the box the sheet shows and remembers its text.
    void AnswerBox() { script->ExpectBox(apptest::AnswerBox(QMessageBox::Ok, &boxText)); }

    static void Press(QWidget* sheet, const char* text) { apptest::PressButton(sheet, text); }

    std::unique_ptr<apptest::ModalScript> script;
    CShellGroupDialogs dialogs;
    std::string boxText;
};

TEST_F(OptionSheetTest, ConfigurationPagesShowTheirItemsWithTheirIds) {
    TOptionBlock block = Configuration();
    // The offsets cut the row of items, numbers first, then check groups, then radio groups, into
    // pages: 0 to 3 are N0 to N3, 4 to 6 are N4, C0 and C1, and 7 to 9 are C2, R0 and R1.
    const TOptionPageTable table{3, {0, 4, 7, 10}};
    WhenOpen([](QWidget* sheet) {
        auto* tabs = sheet->findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(2), "Page 3");
        // Page 1, id base 0: numbers 0 to 3.
        QWidget* page = tabs->widget(0);
        EXPECT_EQ(GroupTitles(page), (std::vector<std::string>{"Number Settings"}));
        for (int id : {100, 101, 102, 103}) EXPECT_NE(page->findChild<QLineEdit*>(QString::number(id)), nullptr);
        EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("101"))->text(), "20");
        // Page 2, id base 1: number 4 and check groups 0 and 1; the group
        // with mask 0x4 has one box, item 2, numbered first on its page.
        tabs->setCurrentIndex(1);
        page = tabs->widget(1);
        EXPECT_EQ(GroupTitles(page), (std::vector<std::string>{"Number Settings", "C0", "C1"}));
        // An id is 100 for numbers, 200 for checks or 300 for radio buttons, plus the page's base,
        // plus the place within that kind on the page. So 101 is N1 on page 1 and N4 here, and
        // lookups must go through the page, not the whole sheet.
        EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("101"))->text(), "50");
        auto* first = page->findChild<QCheckBox*>(QStringLiteral("201"));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->text(), "c");
        EXPECT_EQ(page->findChild<QCheckBox*>(QStringLiteral("202"))->text(), "a");
        EXPECT_TRUE(page->findChild<QCheckBox*>(QStringLiteral("202"))->isChecked());
        // Page 3, id base 2: check group 2 and both radio groups.
        tabs->setCurrentIndex(2);
        page = tabs->widget(2);
        EXPECT_EQ(GroupTitles(page), (std::vector<std::string>{"C2", "R0", "R1"}));
        // The two buttons of R0: 300 + base 2 + place 0 or 1.
        EXPECT_NE(page->findChild<QAbstractButton*>(QStringLiteral("302")), nullptr);
        EXPECT_NE(page->findChild<QAbstractButton*>(QStringLiteral("303")), nullptr);
        Press(sheet, "Cancel");
    });
    dialogs.RunConfigurationSheet(table, Descriptors, block);
    EXPECT_TRUE(dialogs.TakeCancelled());
}

// Each page edits its own copy: Cancel writes none of them back, OK writes
// every page the operator opened.
TEST_F(OptionSheetTest, CancelWritesNothingAndOkWritesThePagesBack) {
    const TOptionPageTable table{3, {0, 4, 7, 10}};
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        TOptionBlock block = Configuration();
        WhenOpen([ok](QWidget* sheet) {
            auto* tabs = sheet->findChild<QTabWidget*>();
            QLineEdit* n1 = tabs->widget(0)->findChild<QLineEdit*>(QStringLiteral("101"));
            // Selecting first lets the typed text replace the 20 in the field instead of joining
            // it.
            n1->selectAll();
            QTest::keyClicks(n1, QStringLiteral("7A"));
            // Page 2 is not opened in this test, so its N4, C0 and C1 must come through unchanged
            // even on OK.
            tabs->setCurrentIndex(2);
            QTest::mouseClick(tabs->widget(2)->findChild<QAbstractButton*>(QStringLiteral("302")), Qt::LeftButton);
            Press(sheet, ok ? "OK" : "Cancel");
        });
        dialogs.RunConfigurationSheet(table, Descriptors, block);
        // The whole block is compared, so a stray write to another item fails too. The typed 7A is
        // read as hexadecimal, and button 302 is the first of R0, choice 0.
        TOptionBlock expected = Configuration();
        if (ok) {
            expected.Numbers[1] = 0x7A;
            expected.RadioChoices[0] = 0;
        }
        EXPECT_EQ(block, expected);
    }
}

TEST_F(OptionSheetTest, NumberOutsideItsRangeKeepsThePageOpen) {
    TOptionBlock block = Configuration();
    const TOptionBlock before = block;
    WhenOpen([](QWidget* sheet) {
        QLineEdit* n0 = sheet->findChild<QLineEdit*>(QStringLiteral("100"));
        n0->selectAll();
        // Read as hexadecimal this is 256, one above the limit of 0xFF.
        QTest::keyClicks(n0, QStringLiteral("100"));
        // The refusal box opens during this press, so its answer has to be queued before the run
        // starts. The checks below see the sheet once the box has closed.
        Press(sheet, "OK");
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->focusWidget(), n0);
        // The run ends only when the sheet closes, so the refused sheet is cancelled to let
        // RunOptionsDialog return.
        Press(sheet, "Cancel");
    });
    AnswerBox();
    dialogs.RunOptionsDialog(Descriptors, block, "Device Operation Option");
    EXPECT_EQ(boxText, "Value must be in the range 0h(0) to FFh(255).");
    EXPECT_EQ(block, before);
}

// A page with more items than the screen holds scrolls under the buttons:
// the sheet stays on the screen with OK and Cancel in sight, and an item at
// the page's end is brought into sight and ticked.
TEST_F(OptionSheetTest, PageTallerThanTheScreenScrollsUnderTheButtons) {
    TCheckGroupDesc groups[OptionSlotCount];
    TOptionBlock block;
    for (std::size_t g = 0; g < OptionSlotCount; ++g) {
        groups[g].Caption = "Sector protection";
        groups[g].ItemCount = 16;
        for (std::size_t i = 0; i < 16; ++i) groups[g].ItemNames[i] = "Protect this sector";
        block.CheckMasks[g] = 0xFFFF;
    }
    const TOptionDescriptors many{groups, Radios, Numbers};
    bool fits = false;
    bool buttonsInSight = false;
    bool scrolled = false;
    WhenOpen([&](QWidget* sheet) {
        // The frame geometry includes title bar and borders, and the available area leaves out
        // what the desktop reserves, so the window must fit with its frame.
        const QRect free = sheet->screen()->availableGeometry();
        fits = sheet->frameGeometry().height() <= free.height() && sheet->frameGeometry().width() <= free.width();
        int found = 0;
        for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
            // An ampersand marking the shortcut key would spoil the comparison.
            const QString text = button->text().remove(QLatin1Char('&'));
            if (text == QStringLiteral("OK") || text == QStringLiteral("Cancel"))
                found += button->isVisible() &&
                         sheet->rect().contains(QRect(button->mapTo(sheet, QPoint()), button->size()));
        }
        // A button counts only when it is visible and lies wholly inside the sheet, so two hits
        // mean that both OK and Cancel pass.
        buttonsInSight = found == 2;
        const QList<QCheckBox*> boxes = sheet->findChildren<QCheckBox*>();
        ASSERT_EQ(boxes.size(), static_cast<qsizetype>(OptionSlotCount * 16));
        // The last box is item 15 of the last group, so ticking it stores 1 << 15 = 0x8000 in the
        // last slot.
        QCheckBox* last = boxes.back();
        auto* scroll = qobject_cast<QScrollArea*>(sheet->findChild<QTabWidget*>()->currentWidget());
        ASSERT_NE(scroll, nullptr);
        scroll->ensureWidgetVisible(last);
        // A value above 0 shows that the page had to move. The box is then mapped into the
        // viewport and must lie in it completely.
        scrolled = scroll->verticalScrollBar()->value() > 0 &&
                   scroll->viewport()->rect().contains(QRect(last->mapTo(scroll->viewport(), QPoint()), last->size()));
        QTest::mouseClick(last, Qt::LeftButton);
        Press(sheet, "OK");
    });
    dialogs.RunOptionsDialog(many, block, "Device Operation Option");
    EXPECT_TRUE(fits);
    EXPECT_TRUE(buttonsInSight);
    EXPECT_TRUE(scrolled);
    EXPECT_EQ(block.CheckValues[OptionSlotCount - 1], 0x8000u);
}

// The parameter page groups the shown parameters by kind, labels them with
// their place in the group and checks each kind's range.
class ParameterSheetTest : public OptionSheetTest {
protected:
    void Use(std::vector<ParameterObject> parameters, std::vector<std::string> names) {
        // The pointers taken below aim into this vector, so it is filled first and must not grow
        // while they are in use.
        objects = std::move(parameters);
        for (std::size_t j = 0; j < objects.size(); ++j) {
            objects[j].tableIndex = static_cast<std::int16_t>(j);
            // Pointers are appended, so a second call within one test needs the list cleared
            // beforehand.
            pointers.push_back(&objects[j]);
        }
        tables.ParameterTable = pointers;
        RuntimeTables = &tables;
        varNames.names = std::move(names);
    }
    void TearDown() override {
        // The global points into this fixture and must be cleared before its members are
        // destroyed.
        RuntimeTables = nullptr;
        OptionSheetTest::TearDown();
    }

    static ParameterObject Shown(int kind, std::int32_t value, std::int16_t channel = 0, int unit = 0) {
        ParameterObject p;
        p.kind = kind;
        // A flag word of 1 makes the sheet show the parameter; 0 hides it.
        p.flagWord = 1;
        // Voltages are held in hundredths of a volt, so 500 is 5.00 V.
        p.value = value;
        p.channel = channel;
        p.timeUnit = unit;
        return p;
    }

    std::vector<ParameterObject> objects;
    std::vector<ParameterObject*> pointers;
    KernelTables tables;
    TVarName varNames;
};

TEST_F(ParameterSheetTest, ShownParametersAreGroupedByKind) {
    ParameterObject hidden = Shown(ParameterTime, 5);
    hidden.flagWord = 0;
    // Table positions: voltages at 0 and 3, counts at 1, 4 and 5, the hidden time at 2.
    Use({Shown(ParameterVoltage, 500), Shown(ParameterCount, 1), hidden, Shown(ParameterVoltage, 1200, 1),
         Shown(ParameterCount, 2), Shown(ParameterCount, 3)},
        {"VCC", "N1", "T", "VPP", "N2", "N3"});
    WhenOpen([](QWidget* sheet) {
        EXPECT_EQ(sheet->windowTitle(), "Programming Parameters");
        EXPECT_EQ(GroupTitles(sheet), (std::vector<std::string>{"Voltages", "Constants"}));
        EXPECT_EQ(sheet->findChild<QLineEdit*>(QStringLiteral("100"))->text(), "5.V");
        // The id adds the table position to the hundred of the kind, so VPP at position 3 is 103.
        // Its label says 2, because labels count within their group.
        EXPECT_EQ(sheet->findChild<QLineEdit*>(QStringLiteral("103"))->text(), "12.V");
        EXPECT_EQ(sheet->findChild<QLineEdit*>(QStringLiteral("202")), nullptr);
        std::vector<std::string> labels;
        for (QLabel* label : sheet->findChildren<QLabel*>()) labels.push_back(label->text().toStdString());
        EXPECT_EQ(labels, (std::vector<std::string>{"&1.VCC", "&2.VPP", "&1.N1", "&2.N2", "&3.N3"}));
        Press(sheet, "Cancel");
    });
    // The count of 6 includes the hidden parameter, and 2 is the result for Cancel.
    EXPECT_EQ(dialogs.RunParameterSheet(6, &varNames), 2);
}

// The index counts from 0 and the labels from 1. Letters follow 9, so index 9 gives a and the
// shortcut stays a single key.
TEST(ParameterAccelerator, TenthLabelIsA) {
    EXPECT_EQ(ParameterAccelerator(0), "&1.");
    EXPECT_EQ(ParameterAccelerator(8), "&9.");
    EXPECT_EQ(ParameterAccelerator(9), "&a.");
    EXPECT_EQ(ParameterAccelerator(10), "&b.");
}

// 13.00 V is beyond the first calibration pair's 12.50 V and within the second's 24.50 V.
TEST_F(ParameterSheetTest, VoltageRangeDependsOnTheChannel) {
    struct Row {
        std::int16_t channel;
        const char* box;
        std::int32_t stored;
    };
    // Both rows start at 500 and type 13.00 V, which is 1300. Channel 0 refuses it, being above
    // 1250, and keeps 500; channel 1 stores it.
    for (const Row& row : {Row{0, "Value must be in the range 0.00 to 12.50.", 500}, Row{1, "", 1300}}) {
        SCOPED_TRACE(row.channel);
        pointers.clear();
        Use({Shown(ParameterVoltage, 500, row.channel)}, {"VPP"});
        // The text outlives a pass, so the first row's message would otherwise still stand in the
        // second.
        boxText.clear();
        WhenOpen([](QWidget* sheet) {
            QLineEdit* edit = sheet->findChild<QLineEdit*>(QStringLiteral("100"));
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("13.V"));
            Press(sheet, "OK");
            // A refused OK leaves the sheet up, and it must be cancelled for the run to return; an
            // accepted one has already closed it.
            if (sheet->isVisible()) Press(sheet, "Cancel");
        });
        // Queued before the run, and only for the row that expects a refusal.
        if (*row.box != '\0') AnswerBox();
        dialogs.RunParameterSheet(1, &varNames);
        EXPECT_EQ(boxText, row.box);
        EXPECT_EQ(objects[0].value, row.stored);
    }
}

}  // namespace
