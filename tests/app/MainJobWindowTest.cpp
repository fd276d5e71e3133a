// The operator's main road through the real windows of the USB program on
// the simulated programmer: choose the device, load a file, program, verify,
// save, load back, edit, and the recent data files; every dialog and box is
// answered the way a person answers it, from a timer on the active modal
// window.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "app/DeviceSelectDialog.h"
#include "app/DeviceView.h"
#include "app/MessageLogView.h"
#include "bufferfiles/ui/CellEditControl.h"
#include "foundation/SystemSettings.h"
#include "foundation/TBuffer.h"
#include "foundation/ui/HelpWindow.h"
#include "runtime/Kernel.h"
#include "sim/Chip.h"
#include "sim/ProgrammerCore.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"
#include "tests/support/ProgramFolder.h"

namespace apptest {
namespace {

// Checks that the file dialog opened in the file's folder, types the file's
// name into the name field and clicks Open or Save.
ModalScript::Action TypeFileName(std::filesystem::path path) {
    return [path](QWidget* window) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(std::filesystem::path(dialog->directory().absolutePath().toStdString()),
                  path.parent_path().lexically_normal());
        AcceptFileName(window, QString::fromStdString(path.filename().string()));
    };
}

void Retype(QWidget* window, const char* field, const char* text) {
    auto* edit = window->findChild<QLineEdit*>(QString::fromLatin1(field));
    ASSERT_NE(edit, nullptr) << field;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromLatin1(text));
}

// An Intel HEX file written here, record by record, with its checksums.
std::map<std::uint32_t, std::uint8_t> WriteIntelHex(const std::filesystem::path& path) {
    std::map<std::uint32_t, std::uint8_t> data;
    std::ofstream out(path);
    auto record = [&](std::uint16_t address, std::uint8_t type, const std::vector<std::uint8_t>& bytes) {
        unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
        char text[16];
        std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(bytes.size()), address, type);
        out << text;
        for (std::uint8_t b : bytes) {
            std::snprintf(text, sizeof text, "%02X", b);
            out << text;
            sum += b;
        }
        std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out << text;
    };
    for (std::uint16_t address : {0x0000, 0x0010, 0x1230}) {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 16; ++i) {
            const auto b = static_cast<std::uint8_t>(address / 16 * 7 + i * 13 + 1);
            bytes.push_back(b);
            data[address + static_cast<std::uint32_t>(i)] = b;
        }
        record(address, 0, bytes);
    }
    record(0, 1, {});
    return data;
}

class MainJobWindow : public AppFixture {
protected:
    // Where the file dialogs open before the operator chose another folder.
    std::filesystem::path DataFolder() const {
        return std::filesystem::path(SystemSettings.DataFolder).lexically_normal().parent_path();
    }

    CDevView& View() { return *Frame().findChild<CDevView*>(); }
    CMsgLog& Log() { return *Frame().findChild<CMsgLog*>(); }

    bool Logged(const std::string& text) {
        for (const CMsgLine& line : Log().Lines())
            if (line.text == text) return true;
        return false;
    }

    // Presses the key on the main window, the way an operator does.
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::AltModifier) {
        // Closing a dialog gives the focus back to the main window.
        QApplication::setActiveWindow(&Frame());
        QTest::keyClick(&Frame(), static_cast<Qt::Key>(key), modifiers);
    }

    // Change device: search for the flash and press OK.
    void ChooseSampleFlash(ModalScript& script) {
        script.Expect("Change Device", [](QWidget* window) {
            auto* search = window->findChild<QComboBox*>();
            ASSERT_NE(search, nullptr);
            search->setFocus();
            QTest::keyClicks(search, QStringLiteral("29f"));
            PressOk(window);
        });
        Press(Qt::Key_C);
        EXPECT_TRUE(script.Done()) << script.SeenText();
    }

    sim::Chip& ChipOfModule(int module) { return *bus->Bench()->Stations().front().core->ChipAt(module); }
};

TEST_F(MainJobWindow, LoadProgramVerifySaveAndLoadBackThroughTheWindows) {
    StartWithWindows();
    const std::filesystem::path hexFile = DataFolder() / "image.hex";
    const std::map<std::uint32_t, std::uint8_t> data = WriteIntelHex(hexFile);

    ModalScript script;
    ChooseSampleFlash(script);
    ASSERT_TRUE(app->CurrentGroup);
    EXPECT_EQ(View().DeviceText().toStdString(), std::string(tools::SampleVendorName) + " " + tools::SampleFlashName);
    EXPECT_EQ(View().TypeText(), "Flash");
    EXPECT_EQ(View().SizeText(), "40000hX8");
    EXPECT_EQ(View().VccValueShown(), "5.00V");

    // File > Load File: the file dialog, then dialog 107 with the detected format.
    QString detected;
    script.Expect("Load a file to buffer", TypeFileName(hexFile));
    script.Expect("Load A File To Buffer", [&detected](QWidget* window) {
        detected = window->findChild<QComboBox*>(QStringLiteral("format"))->currentText();
        PressOk(window);
    });
    Press(Qt::Key_L);
    EXPECT_TRUE(script.Done()) << script.SeenText();
    EXPECT_EQ(detected, "Intel HEX");
    EXPECT_TRUE(Logged("Read file complete !"));
    EXPECT_EQ(View().FileText().toStdString(), hexFile.string());
    TBuffer& buffer = *OperationState.MainBuffer;
    for (const auto& [address, value] : data) ASSERT_EQ(buffer.GetByte(address), value) << address;
    EXPECT_EQ(buffer.GetByte(0x20), 0xFF);  // cleared to the blank state first
    const QString loadedChecksum = View().ChecksumText();
    EXPECT_TRUE(Logged("file Checksum = " + loadedChecksum.toStdString() + " "));

    // Program (Alt+P) and Verify (Alt+V) on every socket.
    Press(Qt::Key_P);
    EXPECT_TRUE(Logged("Program completed !"));
    Press(Qt::Key_V);
    EXPECT_TRUE(Logged("Verify completed !"));
    for (const auto& [address, value] : data) ASSERT_EQ(ChipOfModule(0).Read(address), value) << address;
    ASSERT_EQ(ChipOfModule(7).Read(0x1235), data.at(0x1235));

    // File > Save File as Motorola S through dialog 111.
    const std::filesystem::path sFile = DataFolder() / "image.s";
    script.Expect("Save buffer to a file", TypeFileName(sFile));
    script.Expect("Save Buffer To A File", [](QWidget* window) {
        Choose(window, "format", "Motorola S");
        PressOk(window);
    });
    Press(Qt::Key_S);
    EXPECT_TRUE(script.Done()) << script.SeenText();
    EXPECT_TRUE(Logged("Write file complete !"));
    std::ifstream saved(sFile);
    std::string firstLine;
    std::getline(saved, firstLine);
    EXPECT_EQ(firstLine.substr(0, 1), "S");

    // Spoil the buffer in the editor, then load the S file back: equal again.
    const std::uint8_t zero = 0;
    buffer.Write(&zero, 0x10, 1);
    script.Expect("Load a file to buffer", TypeFileName(sFile));
    script.Expect("Load A File To Buffer", [&detected](QWidget* window) {
        detected = window->findChild<QComboBox*>(QStringLiteral("format"))->currentText();
        PressOk(window);
    });
    Press(Qt::Key_L);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(detected, "Motorola S");
    for (const auto& [address, value] : data) ASSERT_EQ(buffer.GetByte(address), value) << address;
    EXPECT_EQ(View().ChecksumText(), loadedChecksum);
    EXPECT_EQ(View().FileText().toStdString(), sFile.string());

    // Device > Edit (Alt+E) opens the buffer editor with a blinking caret in
    // the focused pane; Esc closes it.
    bool blinked = false;
    script.Expect("Buffer Edit", [&blinked](QWidget* window) {
        QApplication::setActiveWindow(window);
        const QList<CEditRect*> panes = window->findChildren<CEditRect*>();
        if (!panes.isEmpty()) {
            CEditRect* pane = panes.front();
            QTest::mouseClick(pane, Qt::LeftButton, {}, QPoint(pane->width() / 2, pane->height() / 2));
            const bool first = pane->CaretShown();
            // The caret's timer runs at the blink time; one tick of it, given
            // at once rather than waited for, turns the caret.
            auto* blink = pane->findChild<QTimer*>(QStringLiteral("caretBlink"));
            if (blink != nullptr && blink->isActive() && blink->interval() == CEditRect::CaretBlinkMs) {
                QTimerEvent tick(blink->timerId());
                QCoreApplication::sendEvent(blink, &tick);
                blinked = pane->CaretShown() != first;
            }
        }
        QTest::keyClick(window, Qt::Key_Escape);
    });
    Press(Qt::Key_E);
    EXPECT_TRUE(script.Done()) << script.SeenText();
    EXPECT_TRUE(blinked);
}

// However narrow the operator makes the main window, the device view shows
// each field whole or elided, never cut off at the window's edge, where a
// checksum "03FC0000h" would read "03F".
TEST_F(MainJobWindow, NarrowedWindowShowsNoFieldCutOff) {
    StartWithWindows();
    ModalScript script;
    ChooseSampleFlash(script);
    ASSERT_TRUE(app->CurrentGroup);
    for (const int width : {900, 480, 200}) {
        SCOPED_TRACE(width);
        Frame().resize(width, Frame().height());
        QApplication::processEvents();
        View().repaint();
        const int viewRight = View().mapTo(&Frame(), QPoint(View().width(), 0)).x();
        EXPECT_LE(viewRight, Frame().width());
        for (const char* caption : {"Device : ", "Adapter : ", "Pin : ", "Check Sum : ", "VPP : ", "File : ",
                                    "Note : ", "Current Failure"}) {
            const CDevView::ShownField* field = View().FieldShown(QString::fromLatin1(caption));
            ASSERT_NE(field, nullptr) << caption;
            EXPECT_LE(field->box.right(), View().width()) << caption;
            const int needed = View().fontMetrics().horizontalAdvance(field->shown);
            EXPECT_LE(needed, field->box.width()) << caption << field->shown.toStdString();
        }
    }
}

// Dialog 107 keeps the buffer range inside the device's buffer: a mistyped
// address is refused with the range box and the focus goes back to it.
TEST_F(MainJobWindow, LoadDialogRefusesABufferAddressPastTheBuffer) {
    StartWithWindows();
    const std::filesystem::path hexFile = DataFolder() / "image.hex";
    WriteIntelHex(hexFile);
    ModalScript script;
    ChooseSampleFlash(script);
    ASSERT_TRUE(app->CurrentGroup);
    const std::size_t sizeBefore = OperationState.MainBuffer->Size();

    QString focusAfterBox;
    script.Expect("Load a file to buffer", TypeFileName(hexFile));
    script.Expect("Load A File To Buffer", [](QWidget* window) {
        Retype(window, "bufferAddress", "3FFFFFFF");
        PressOk(window);
    });
    script.Expect("WKSZ9QU", [](QWidget* box) {
        EXPECT_EQ(qobject_cast<QMessageBox*>(box)->text(), "Value must be in the range 0h(0) to 3FFFFh(262143).");
        PressOk(box);
    });
    script.Again("Load A File To Buffer", [&focusAfterBox](QWidget* window) {
        if (QWidget* focus = window->focusWidget()) focusAfterBox = focus->objectName();
        QTest::keyClick(window, Qt::Key_Escape);
    });
    Press(Qt::Key_L);
    EXPECT_TRUE(script.Done()) << script.SeenText();
    EXPECT_EQ(focusAfterBox, "bufferAddress");
    EXPECT_EQ(OperationState.MainBuffer->Size(), sizeBefore);
    EXPECT_EQ(View().FileText(), "No File");
}

// The recent data files: a load adds its file at the top of File; choosing
// an older entry loads it (dialog 107 only) and moves it up; one that no
// longer loads stays where it is. A failed device change and a good one
// bring the entries back with the menus.
TEST_F(MainJobWindow, RecentDataFiles) {
    StartWithWindows();
    ModalScript script;
    ChooseSampleFlash(script);
    std::vector<std::filesystem::path> files;
    for (const char* name : {"a.hex", "b.hex", "c.hex"}) {
        files.push_back(DataFolder() / name);
        WriteIntelHex(files.back());
        script.Expect("Load a file to buffer", TypeFileName(files.back()));
        script.Expect("Load A File To Buffer", PressOk);
        Press(Qt::Key_L);
    }
    ASSERT_TRUE(script.Done());
    auto recentTexts = [this] {
        std::vector<std::string> texts;
        for (int i = 0; i < 4; ++i)
            if (QAction* action = Frame().Action(ID_RECENT_DATA_FILE_1 + i))
                texts.push_back(action->text().toStdString());
        return texts;
    };
    EXPECT_EQ(recentTexts(), (std::vector<std::string>{files[2].string(), files[1].string(), files[0].string()}));

    // Entry 3 (a.hex) loads through dialog 107 without the file dialog.
    script.Expect("Load A File To Buffer", PressOk);
    Frame().Action(ID_RECENT_DATA_FILE_1 + 2)->trigger();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(recentTexts(), (std::vector<std::string>{files[0].string(), files[2].string(), files[1].string()}));

    // b.hex is gone: the load fails and the entry keeps its place.
    std::filesystem::remove(files[1]);
    Frame().Action(ID_RECENT_DATA_FILE_1 + 2)->trigger();
    EXPECT_TRUE(Logged("Cannot not open file : " + files[1].string() + " !"));
    EXPECT_EQ(recentTexts(), (std::vector<std::string>{files[0].string(), files[2].string(), files[1].string()}));

    // A device whose family file is missing keeps the current device, and
    // its menus keep the recent files.
    script.Expect("Orbelin-Vantu", PressOk);
    app->ChangeDevice(DeviceSelectionRecord{});
    EXPECT_TRUE(script.Done());
    ASSERT_TRUE(app->CurrentGroup);
    EXPECT_EQ(recentTexts().size(), 3u);
    app->ChangeDevice(DeviceRecord(tools::SampleFlashName));
    EXPECT_EQ(recentTexts().size(), 3u);
}

// A device whose catalogue entry names a note, an adapter and an ID list:
// its notice is shown once when it is chosen, and the view shows the note,
// the adapter and the list's captions and codes.
TEST_F(MainJobWindow, NoteAdapterAndIdListOfTheDevice) {
    StartWithWindows();
    DeviceSelectionRecord record = DeviceRecord(tools::SampleFlashName);
    record.NoteIndex = 1;
    record.AdapterIndex = 2;
    record.IdNameIndex = 1;
    ModalScript script;
    script.Expect("Orbelin-Vantu", [](QWidget* box) {
        EXPECT_EQ(qobject_cast<QMessageBox*>(box)->text(),
                  "This device requires an adapter.Use the correct adapter (contact your supplier if necessary).");
        EXPECT_EQ(qobject_cast<QMessageBox*>(box)->icon(), QMessageBox::Information);
        PressOk(box);
    });
    app->ChangeDevice(record);
    EXPECT_TRUE(script.Done());
    ASSERT_TRUE(app->CurrentGroup);
    EXPECT_EQ(View().NoteText(), "This device requires an adapter.");
    EXPECT_EQ(View().AdapterText(), "AD-DIP40");
    EXPECT_EQ(View().ManufacturerCaptionShown(), "Man. ID : ");
    EXPECT_EQ(View().ManufacturerValueShown(), "005Ah");
    EXPECT_EQ(View().DeviceCaptionShown(), "Dev ID1 : ");
    EXPECT_EQ(View().DeviceValueShown(), "00B4h");
}

// Two units on the bus: "Select Machine" lists both with the first chosen,
// Esc does not close it, and the unit chosen is the one connected.
TEST_F(MainJobWindow, SelectMachineChoosesBetweenTwoUnits) {
    const std::filesystem::path simulation = folder.Path() / "two-units.sim";
    std::ofstream(simulation) << "unit KZ0123456790\n";
    QStringList lines;
    bool stillOpenAfterEsc = false;
    ModalScript script;
    script.Expect("Select Machine", [&](QWidget* window) {
        auto* list = window->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        EXPECT_EQ(list->currentRow(), 0);
        QTest::keyClick(window, Qt::Key_Escape);
        stillOpenAfterEsc = window->isVisible();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QTest::mouseClick(window->findChild<QPushButton*>(), Qt::LeftButton);
    });
    const std::string setting = "sim:" + simulation.string();
    StartWithWindows(setting.c_str());
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(lines, (QStringList{QStringLiteral("KZ0123456789"), QStringLiteral("KZ0123456790")}));
    EXPECT_TRUE(stillOpenAfterEsc);
    EXPECT_EQ(NoProgrammerIdentified, 0);
    EXPECT_EQ(Frame().windowTitle().toStdString(), "KZ0123456790 - Orbelin-Vantu");

    // The device operations go to the unit chosen.
    app->ChangeDevice(DeviceRecord(tools::SampleFlashName));
    Press(Qt::Key_R);
    EXPECT_TRUE(Logged("Read completed !"));
}

// The idle text of the status bar comes back after the operator went
// through a menu.
TEST_F(MainJobWindow, StatusBarSaysReadyAgainAfterAMenu) {
    StartWithWindows();
    auto shown = [this] {
        QStatusBar* bar = Frame().statusBar();
        if (!bar->currentMessage().isEmpty()) return bar->currentMessage();
        QStringList texts;
        for (QLabel* label : bar->findChildren<QLabel*>())
            if (label->isVisible() && label->isEnabled()) texts << label->text();
        return texts.join(QLatin1Char(' '));
    };
    EXPECT_EQ(shown(), "Ready");
    Press(Qt::Key_D);
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Escape);
    if (QWidget* still = QApplication::activePopupWidget()) QTest::keyClick(still, Qt::Key_Escape);
    QTest::keyClick(&Frame(), Qt::Key_Escape);
    EXPECT_EQ(shown(), "Ready");
}

// Help opens the operator's guide that ships in the program folder in the
// program's own window, with no desktop browser asked; without the guide the
// operator is told so and where it was looked for.
TEST_F(MainJobWindow, HelpOpensTheGuideInItsOwnWindow) {
    const std::filesystem::path shipped = testsupport::ProgramFolder() / "OrbelinU.html";
    ASSERT_TRUE(std::filesystem::exists(shipped));
    StartWithWindows();

    // No desktop browser: a request to one would end up here.
    QTextBrowser outside;
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &outside, "setSource");
    const std::filesystem::path guide = folder.Path() / "OrbelinU.html";
    ModalScript script;
    script.Expect("WKSZ9QU", [&guide](QWidget* box) {
        EXPECT_EQ(qobject_cast<QMessageBox*>(box)->text().toStdString(),
                  "Failed to launch help.\nThe guide " + guide.string() + " cannot be read.");
        PressOk(box);
    });
    Frame().Action(ID_HELP)->trigger();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(Frame().findChild<CHelpWindow*>(), nullptr);

    std::filesystem::copy_file(shipped, guide);
    Frame().Action(ID_HELP)->trigger();
    for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    EXPECT_TRUE(outside.source().isEmpty());
    auto* window = Frame().findChild<CHelpWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Orbelin-Vantu operator's guide");
    const QString text = window->Browser()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Choosing a device")));
    // The guide says where the logs, reports and the last state go.
    for (const char* words : {"Where the program writes", "message log", "self-test report", "last state"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(words))) << words;

    // Help again brings the same window forward.
    Frame().Action(ID_HELP)->trigger();
    EXPECT_EQ(Frame().findChildren<CHelpWindow*>().size(), 1);
}

// The Help button of a buffer operation's dialog opens the guide at the
// buffer editor, in a window the operator can use while the dialog waits.
TEST_F(MainJobWindow, HelpButtonOfAnEditorDialogOpensItsSection) {
    std::filesystem::copy_file(testsupport::ProgramFolder() / "OrbelinU.html", folder.Path() / "OrbelinU.html");
    StartWithWindows();
    ModalScript script;
    ChooseSampleFlash(script);

    QUrl shown;
    bool usable = false;
    bool sectionInSight = false;
    script.Expect("Buffer Edit", [](QWidget* editor) { PressButton(editor, "Fill"); });
    script.Expect("Buffer Fill", [&](QWidget* fill) {
        PressButton(fill, "Help");
        auto* help = fill->findChild<CHelpWindow*>();
        if (help != nullptr) {
            shown = help->Browser()->source();
            // A window the modal dialog owns is not shut out by it.
            usable = help->isVisible() && help->isEnabled() && help->parentWidget() == fill;
            const QTextCursor found = help->Browser()->document()->find(QStringLiteral("The buffer editor"), 0,
                                                                        QTextDocument::FindCaseSensitively);
            QApplication::processEvents();
            const QRect place = help->Browser()->cursorRect(found);
            sectionInSight = !found.isNull() && help->Browser()->viewport()->rect().intersects(place);
            PressButton(help, "Close");
        }
        QTest::keyClick(fill, Qt::Key_Escape);
    });
    script.Again("Buffer Edit", [](QWidget* editor) { QTest::keyClick(editor, Qt::Key_Escape); });
    Press(Qt::Key_E);
    EXPECT_TRUE(script.Done()) << script.SeenText();
    EXPECT_EQ(shown.fragment(), "editor");
    EXPECT_TRUE(usable);
    EXPECT_TRUE(sectionInSight);
}

// What the guide window over a window shows: the section it was opened at
// and whether the section's first words are in sight. Closes the guide.
struct GuideSeen {
    bool open = false;
    QString section;
    bool inSight = false;
};

GuideSeen LookAtGuideOver(QWidget* owner, const char* words) {
    GuideSeen seen;
    auto* help = owner->findChild<CHelpWindow*>();
    if (help == nullptr) return seen;
    seen.open = help->isVisible() && help->isEnabled();
    seen.section = help->Browser()->source().fragment();
    const QTextCursor found =
        help->Browser()->document()->find(QString::fromLatin1(words), 0, QTextDocument::FindCaseSensitively);
    QApplication::processEvents();
    seen.inSight =
        !found.isNull() && help->Browser()->viewport()->rect().intersects(help->Browser()->cursorRect(found));
    PressButton(help, "Close");
    return seen;
}

// F1 opens the guide at the section of the window in front: in the main
// window at the main window's, over a modal dialog (where no shortcut of the
// main window reaches) at the dialog's, in a window the dialog owns.
TEST_F(MainJobWindow, F1OpensTheGuideAtTheSectionOfTheWindowInFront) {
    std::filesystem::copy_file(testsupport::ProgramFolder() / "OrbelinU.html", folder.Path() / "OrbelinU.html");
    StartWithWindows();
    ModalScript script;
    ChooseSampleFlash(script);

    Press(Qt::Key_F1, Qt::NoModifier);
    const GuideSeen main = LookAtGuideOver(&Frame(), "The program drives");
    EXPECT_TRUE(main.open);
    EXPECT_EQ(main.section, "main-window");
    EXPECT_TRUE(main.inSight);

    struct Row {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* title;
        const char* section;
        const char* heading;
    };
    const Row rows[] = {
        {Qt::Key_F4, Qt::NoModifier, "Device Operation Option", "options", "Options and settings"},
        {Qt::Key_C, Qt::AltModifier, "Change Device", "device", "Choosing a device"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        GuideSeen seen;
        script.Expect(row.title, [&](QWidget* dialog) {
            // The key goes where the keyboard is: the dialog's field in focus.
            QTest::keyClick(dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog, Qt::Key_F1);
            seen = LookAtGuideOver(dialog, row.heading);
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        Press(row.key, row.modifiers);
        EXPECT_TRUE(script.Done()) << script.SeenText();
        EXPECT_TRUE(seen.open);
        EXPECT_EQ(seen.section, row.section);
        EXPECT_TRUE(seen.inSight);
    }
}

// Save File after a load: dialog 111 names the file about to be written, not
// the one loaded, and the closing box comes with the file whole under its
// own name and no temporary file beside it.
TEST_F(MainJobWindow, SaveNamesTheChosenFileAndClosesWithTheFileInPlace) {
    StartWithWindows();
    const std::filesystem::path hexFile = DataFolder() / "image.hex";
    WriteIntelHex(hexFile);
    ModalScript script;
    ChooseSampleFlash(script);
    script.Expect("Load a file to buffer", TypeFileName(hexFile));
    script.Expect("Load A File To Buffer", PressOk);
    Press(Qt::Key_L);
    ASSERT_TRUE(script.Done()) << script.SeenText();

    const std::filesystem::path binFile = DataFolder() / "copy.bin";
    QString shownName;
    std::uintmax_t sizeAtBox = 0;
    std::vector<std::string> folderAtBox;
    script.Expect("Save buffer to a file", TypeFileName(binFile));
    script.Expect("Save Buffer To A File", [&shownName](QWidget* window) {
        shownName = window->findChild<QLabel*>(QStringLiteral("fileName"))->text();
        Choose(window, "format", "Binary");
        PressOk(window);
    });
    script.ExpectBox([&](QWidget* box) {
        std::error_code error;
        sizeAtBox = std::filesystem::file_size(binFile, error);
        for (const auto& entry : std::filesystem::directory_iterator(DataFolder()))
            folderAtBox.push_back(entry.path().filename().string());
        EXPECT_EQ(qobject_cast<QMessageBox*>(box)->text(), "Write completed,262144 (40000) bytes written !");
        PressOk(box);
    });
    Press(Qt::Key_S);
    EXPECT_TRUE(script.Done()) << script.SeenText();
    EXPECT_EQ(shownName.toStdString(), binFile.string());
    EXPECT_EQ(sizeAtBox, 0x40000u);
    for (const std::string& name : folderAtBox) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    EXPECT_TRUE(Logged("Write file complete !"));
    EXPECT_EQ(View().FileText().toStdString(), binFile.string());

    // Cancel in dialog 111 leaves the file the device view names as it was.
    script.Expect("Save buffer to a file", TypeFileName(DataFolder() / "other.bin"));
    script.Expect("Save Buffer To A File", [&shownName](QWidget* window) {
        shownName = window->findChild<QLabel*>(QStringLiteral("fileName"))->text();
        QTest::keyClick(window, Qt::Key_Escape);
    });
    Press(Qt::Key_S);
    EXPECT_TRUE(script.Done()) << script.SeenText();
    EXPECT_EQ(shownName.toStdString(), (DataFolder() / "other.bin").string());
    EXPECT_FALSE(std::filesystem::exists(DataFolder() / "other.bin"));
    EXPECT_EQ(View().FileText().toStdString(), binFile.string());
}

}  // namespace
}  // namespace apptest
