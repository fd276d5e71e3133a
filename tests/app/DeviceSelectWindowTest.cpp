// The device-selection dialog in the running USB program, as the operator
// meets it after Alt+C: the device list's two columns, and a device through
// a socket adapter whose note, adapter and identification list show in the
// dialog, in the notice on choosing it and in the device view, and whose
// codes are checked one by one when it is programmed.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <fstream>
#include <string>
#include <vector>

#include "app/DeviceSelectDialog.h"
#include "app/DeviceView.h"
#include "app/MessageLogView.h"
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

class DeviceSelectWindow : public AppFixture {
protected:
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::AltModifier) {
        QApplication::setActiveWindow(&Frame());
        QTest::keyClick(&Frame(), key, modifiers);
    }

    std::vector<std::string> Log() {
        std::vector<std::string> lines;
        for (const CMsgLine& line : Frame().findChild<CMsgLog*>()->Lines()) lines.push_back(line.text);
        return lines;
    }
    bool Logged(const std::string& text) {
        const auto lines = Log();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    CDevView& View() { return *Frame().findChild<CDevView*>(); }
    sim::Chip& ChipOf(int module) { return *bus->Bench()->Stations().front().core->ChipAt(module); }

    // What the dialog's information panel shows for the device in the list.
    struct Panel {
        std::string adapter, manCaption, man, devCaption, dev, note;
        bool operator==(const Panel&) const = default;
    };
    static Panel PanelOf(CSelDevDialog& dialog) {
        return {dialog.AdapterText()->text().toStdString(),      dialog.ManufacturerCaption()->text().toStdString(),
                dialog.ManufacturerText()->text().toStdString(), dialog.DeviceCaption()->text().toStdString(),
                dialog.DeviceCodeText()->text().toStdString(),   dialog.NoteText()->text().toStdString()};
    }

    // Alt+C, the search typed, the panel read, then OK; the notice the
    // adapted flash brings is answered as it comes.
    Panel ChooseAdaptedFlash(ModalScript& script) {
        Panel panel;
        script.Expect("Change Device", [&panel](QWidget* window) {
            auto* dialog = dynamic_cast<CSelDevDialog*>(window);
            ASSERT_NE(dialog, nullptr);
            QTest::keyClicks(dialog->SearchBox(), QStringLiteral("29f020@"));
            panel = PanelOf(*dialog);
            PressOk(dialog);
        });
        std::string notice;
        script.ExpectBox(AnswerBox(QMessageBox::Ok, &notice));
        Press(Qt::Key_C);
        EXPECT_TRUE(script.Done()) << script.SeenText();
        EXPECT_EQ(notice,
                  "This device requires an adapter.Use the correct adapter (contact your supplier if necessary).");
        return panel;
    }

    void FillBuffer(std::uint32_t count) {
        std::vector<std::uint8_t> bytes(count);
        for (std::uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 29 + 3);
        OperationState.MainBuffer->Write(bytes.data(), 0, bytes.size());
    }
};

// The devices run down the first column and on into the second, each half
// the list wide; a name in the second column is clicked and chosen.
TEST_F(DeviceSelectWindow, DeviceListRunsInTwoColumnsOfHalfItsWidth) {
    StartWithWindows();
    ModalScript script;
    QString clicked;
    script.Expect("Change Device", [&clicked](QWidget* window) {
        auto* dialog = dynamic_cast<CSelDevDialog*>(window);
        ASSERT_NE(dialog, nullptr);
        QListWidget* list = dialog->DeviceListBox();
        const int half = list->viewport()->width() / 2;
        int firstOfSecondColumn = -1;
        for (int row = 0; row < list->count(); ++row) {
            const QRect place = list->visualItemRect(list->item(row));
            EXPECT_EQ(place.width(), half) << row;
            // Every name shows in full, the longest too.
            EXPECT_LT(list->fontMetrics().horizontalAdvance(list->item(row)->text()), place.width())
                << list->item(row)->text().toStdString();
            if (place.left() == half && firstOfSecondColumn < 0) firstOfSecondColumn = row;
        }
        ASSERT_GT(firstOfSecondColumn, 0) << list->count() << " devices in one column";
        // Down the first column first: every row before it stands at the left.
        for (int row = 0; row < firstOfSecondColumn; ++row)
            EXPECT_EQ(list->visualItemRect(list->item(row)).left(), 0) << row;
        const QRect place = list->visualItemRect(list->item(firstOfSecondColumn));
        EXPECT_TRUE(list->viewport()->rect().contains(place)) << "the second column is in sight";
        clicked = list->item(firstOfSecondColumn)->text();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
        EXPECT_EQ(list->currentRow(), firstOfSecondColumn);
        PressOk(dialog);
    });
    Press(Qt::Key_C);
    ASSERT_TRUE(script.Done()) << script.SeenText();
    ASSERT_FALSE(clicked.isEmpty());
    EXPECT_EQ(QString::fromLatin1(app->Selection.DeviceName), clicked);
    ASSERT_TRUE(app->CurrentGroup);
}

// The adapted flash: its panel in the dialog, the notice on choosing it, the
// device view, and a program run whose identification list passes.
TEST_F(DeviceSelectWindow, AdaptedFlashShowsItsTextsAndPassesItsIdList) {
    StartWithWindows();
    ModalScript script;
    const Panel panel = ChooseAdaptedFlash(script);
    EXPECT_EQ(panel,
              (Panel{"AD-PLCC32", "Man. ID:", "005Ah", "Dev ID1:", "00B4h", "This device requires an adapter."}));
    ASSERT_TRUE(app->CurrentGroup);
    EXPECT_STREQ(app->Selection.DeviceName, tools::SampleAdaptedFlashName);
    EXPECT_EQ(View().NoteText(), "This device requires an adapter.");
    EXPECT_EQ(View().AdapterText(), "AD-PLCC32");
    EXPECT_EQ(View().ManufacturerCaptionShown(), "Man. ID : ");
    EXPECT_EQ(View().ManufacturerValueShown(), "005Ah");
    EXPECT_EQ(View().DeviceCaptionShown(), "Dev ID1 : ");
    EXPECT_EQ(View().DeviceValueShown(), "00B4h");

    FillBuffer(0x100);
    OperationState.DeviceOptions->OperationOptionBlock.Numbers[MemoryEndAddress] = 0xFF;
    Press(Qt::Key_P);
    EXPECT_TRUE(Logged("Program completed !"));
    // Verify reads the codes first (a program run that erases first does not).
    ASSERT_NE(OperationState.DeviceOptions->OperationOptionBlock.CheckValues[OptionWordGeneral] & 0x2, 0u);
    Press(Qt::Key_V);
    EXPECT_FALSE(Logged("Device ID Code unmatched !"));
    EXPECT_TRUE(Logged("Verify completed !")) << testing::PrintToString(Log());
}

// A chip in socket 3 that shows another device code fails the list's second
// code there: the module is named with the list's caption and the code it
// showed, and it is left out of the program run.
TEST_F(DeviceSelectWindow, AdaptedFlashWithAWrongDeviceCodeFailsOnThatModule) {
    StartWithWindowsOn("fault wrong-id 3 0x5A 0xB5\n");
    ModalScript script;
    ChooseAdaptedFlash(script);
    ASSERT_TRUE(app->CurrentGroup);
    FillBuffer(0x100);
    OperationState.DeviceOptions->OperationOptionBlock.Numbers[MemoryEndAddress] = 0xFF;
    Press(Qt::Key_P);
    Press(Qt::Key_V);
    EXPECT_TRUE(Logged("Device ID Code unmatched !"));
    EXPECT_TRUE(Logged("Module 3 Dev ID1 B5")) << testing::PrintToString(Log());
    EXPECT_FALSE(Logged("Verify completed !"));
}

// Opening the search box's drop-down list selects its newest entry: the
// list opens on it, the field shows it and the lists follow it.
TEST_F(DeviceSelectWindow, OpeningTheSearchListSelectsTheNewestEntry) {
    StartWithWindows();
    ChooseDevice(tools::SampleFlashName);
    ModalScript script;
    QString field;
    int listRow = -1;
    int comboRow = -1;
    QString vendor;
    script.Expect("Change Device", [&](QWidget* window) {
        auto* dialog = dynamic_cast<CSelDevDialog*>(window);
        ASSERT_NE(dialog, nullptr);
        QComboBox* search = dialog->SearchBox();
        ASSERT_GE(search->count(), 2);
        search->setFocus();
        search->lineEdit()->selectAll();
        QTest::keyClicks(search, QStringLiteral("28c"));
        QTest::keyClick(search, Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([search] { return search->view()->isVisible(); }, 5000));
        listRow = search->view()->currentIndex().row();
        comboRow = search->currentIndex();
        field = search->currentText();
        QTest::keyClick(search->view(), Qt::Key_Escape);
        vendor = dialog->VendorListBox()->currentItem() != nullptr ? dialog->VendorListBox()->currentItem()->text()
                                                                   : QString();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    Press(Qt::Key_C);
    ASSERT_TRUE(script.Done()) << script.SeenText();
    EXPECT_EQ(comboRow, 0);
    EXPECT_EQ(listRow, 0);
    EXPECT_EQ(field.toStdString(), std::string(tools::SampleVendorName) + " " + tools::SampleFlashName);
    EXPECT_EQ(vendor.toStdString(), tools::SampleVendorName);
}

// The search box completes nothing from its history: after a device whose
// name begins with another one was chosen, the shorter name typed and one
// Enter choose the shorter name's device.
TEST_F(DeviceSelectWindow, OneEnterChoosesTheTypedNameAlsoWhenAnEarlierChoiceBeginsWithIt) {
    StartWithWindows();
    auto choose = [this](const char* name) {
        ModalScript script;
        script.AnswerOtherBoxes(QMessageBox::Ok);  // the adapter notice
        bool closedByOneEnter = false;
        script.Expect("Change Device", [&](QWidget* window) {
            auto* dialog = dynamic_cast<CSelDevDialog*>(window);
            ASSERT_NE(dialog, nullptr);
            QComboBox* search = dialog->SearchBox();
            search->setFocus();
            QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(search, QString::fromLatin1(name));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            closedByOneEnter = !dialog->isVisible();
            if (!closedByOneEnter) QTest::keyClick(dialog, Qt::Key_Escape);
        });
        Press(Qt::Key_C);
        EXPECT_TRUE(script.Done()) << script.SeenText();
        EXPECT_TRUE(closedByOneEnter) << name;
    };
    struct Case {
        const char* earlier;
        const char* typed;
    };
    for (const Case& c : {Case{"OV28C64S", "OV28C64"}, Case{"OV29F020@PLCC32", tools::SampleFlashName}}) {
        SCOPED_TRACE(c.typed);
        choose(c.earlier);
        EXPECT_TRUE(View().DeviceText().endsWith(QLatin1Char(' ') + QString::fromLatin1(c.earlier)))
            << View().DeviceText().toStdString();
        choose(c.typed);
        EXPECT_TRUE(View().DeviceText().endsWith(QLatin1Char(' ') + QString::fromLatin1(c.typed)))
            << View().DeviceText().toStdString();
    }
}

// A catalogue that is missing or cannot be read: Change Device says which
// file is wrong and where, and the current device stays.
TEST_F(DeviceSelectWindow, MissingOrDamagedCatalogueIsReported) {
    StartWithWindows();
    ChooseDevice(tools::SampleFlashName);
    const std::filesystem::path catalogue = folder.Path() / "devz9qu.rez";
    const struct {
        const char* what;
        bool present;
        std::string bytes;
        std::string box;
    } cases[] = {
        {"missing", false, "", "Device catalogue not found : " + catalogue.string() + " !"},
        {"damaged", true, std::string(300, '\x17'),
         "Device catalogue cannot be read, damaged or not a catalogue : " + catalogue.string() + " !"},
        {"empty", true, "",
         "Device catalogue cannot be read, damaged or not a catalogue : " + catalogue.string() + " !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(catalogue);
        if (c.present) std::ofstream(catalogue, std::ios::binary) << c.bytes;
        ModalScript script;
        std::string text;
        script.ExpectBox(AnswerBox(QMessageBox::Ok, &text));
        Press(Qt::Key_C);
        EXPECT_TRUE(script.Done()) << script.SeenText();
        EXPECT_EQ(text, c.box);
        EXPECT_TRUE(Logged(c.box));
        EXPECT_STREQ(app->Selection.DeviceName, tools::SampleFlashName);
        EXPECT_TRUE(app->CurrentGroup);
    }
}

}  // namespace
}  // namespace apptest
