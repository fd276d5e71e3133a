// What the device view and the log tell the operator in the running USB
// program, checked against what is so: a long file name in the view, the
// file and the module results after a device change, and the failure lines
// of a verify that finds a chip holding something else.

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <fstream>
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

class DeviceViewWindow : public AppFixture {
protected:
    CDevView& View() { return *Frame().findChild<CDevView*>(); }
    sim::Chip& ChipOf(int module) { return *bus->Bench()->Stations().front().core->ChipAt(module); }

    std::filesystem::path DataFolder() const {
        return std::filesystem::path(SystemSettings.DataFolder).lexically_normal().parent_path();
    }

    // Alt+L with the whole path typed into the file dialog, and OK in dialog 107.
    void LoadFile(const std::filesystem::path& file) {
        ModalScript script;
        script.Expect("Load a file to buffer",
                      [file](QWidget* window) { AcceptFileName(window, QString::fromStdString(file.string())); });
        script.Expect("Load A File To Buffer", PressOk);
        script.AnswerOtherBoxes(QMessageBox::Ok);  // a binary file's closing box
        PressKey(Qt::Key_L, Qt::AltModifier);
        EXPECT_TRUE(script.Done()) << script.SeenText();
    }

    // The view painted as the operator sees it now.
    void Paint() {
        View().repaint();
        QApplication::processEvents();
    }

    // The tool tip the view shows when the mouse rests at that point.
    QString ToolTipAt(QPoint point) {
        QToolTip::hideText();
        QHelpEvent event(QEvent::ToolTip, point, View().mapToGlobal(point));
        QApplication::sendEvent(&View(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    void FillBuffer(std::uint32_t count) {
        std::vector<std::uint8_t> bytes(count);
        for (std::uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 0x39);
        OperationState.MainBuffer->Write(bytes.data(), 0, bytes.size());
    }

    // The log lines from the last one that starts with this text on.
    std::vector<std::string> LogFrom(const std::string& start) {
        const std::vector<std::string> all = LogTexts();
        auto from = std::find_if(all.rbegin(), all.rend(), [&](const std::string& t) { return t.starts_with(start); });
        if (from == all.rend()) return {};
        return std::vector<std::string>(from.base() - 1, all.end());
    }
};

// A file name of 200 characters is never cut at a fixed width: the File
// field shows it whole or without its middle, with the whole name as its
// tool tip, and a maximised window shows at least as much of it.
TEST_F(DeviceViewWindow, LongFileNameShowsWholeOrElidedInTheMiddle) {
    StartWithWindows();
    ChooseDevice(tools::SampleFlashName);
    std::filesystem::path folder = DataFolder();
    while (folder.string().size() < 185) folder /= "a-rather-long-folder-name-for-the-job";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "final-image.bin";
    std::ofstream(file, std::ios::binary) << std::string(64, '\x5A');
    const QString whole = QString::fromStdString(file.string());
    ASSERT_GE(whole.size(), 200);

    LoadFile(file);
    ASSERT_EQ(View().FileText(), whole);

    int shownBefore = 0;
    for (bool maximised : {false, true}) {
        SCOPED_TRACE(maximised ? "maximised" : "normal");
        if (maximised) {
            Frame().showMaximized();
            QApplication::processEvents();
        }
        Paint();
        const CDevView::ShownField* field = View().FieldShown(QStringLiteral("File : "));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text, whole);
        EXPECT_LE(View().fontMetrics().horizontalAdvance(field->shown), field->box.width());
        if (field->shown != whole) {
            const qsizetype cut = field->shown.indexOf(QChar(0x2026));
            ASSERT_GT(cut, 0) << field->shown.toStdString();
            EXPECT_TRUE(whole.startsWith(field->shown.left(cut))) << field->shown.toStdString();
            EXPECT_TRUE(whole.endsWith(field->shown.mid(cut + 1))) << field->shown.toStdString();
            EXPECT_TRUE(field->shown.endsWith(QStringLiteral("final-image.bin")));
            EXPECT_EQ(ToolTipAt(field->box.center()), whole);
        }
        EXPECT_GE(field->shown.size(), shownBefore);
        shownBefore = static_cast<int>(field->shown.size());
    }
}

// After a device change the view names no file of the previous device, and
// the module cells no longer show the previous device's passes and failures.
TEST_F(DeviceViewWindow, DeviceChangeLeavesNoFileAndNoResultsOfThePreviousDevice) {
    StartWithWindowsOn("fault fail 2\n");
    ChooseDevice(tools::SampleFlashName);
    const std::filesystem::path file = DataFolder() / "image.bin";
    std::ofstream(file, std::ios::binary) << std::string(256, '\x12');
    LoadFile(file);
    PressKey(Qt::Key_P, Qt::AltModifier);
    Paint();
    // Module 0 is the master and passed; module 2 failed, the others passed.
    EXPECT_EQ(View().Cells()[0].code, 10);
    EXPECT_EQ(View().Cells()[2].code, 15);
    EXPECT_EQ(View().Cells()[5].code, 14);
    ASSERT_EQ(View().FileText().toStdString(), file.string());

    ChooseDevice("OV28C64");
    Paint();
    EXPECT_EQ(View().FileText(), "No File");
    EXPECT_FALSE(View().Edited());
    EXPECT_EQ(View().Cells()[0].code, 9);
    for (int module = 1; module < 8; ++module) EXPECT_EQ(View().Cells()[module].code, 13) << module;
}

// Verify finds cells that hold something else: the lines give the failing
// address, the byte expected and each failing module's own byte there.
TEST_F(DeviceViewWindow, VerifyMismatchNamesTheAddressAndTheDevicesByte) {
    StartWithWindows();
    ChooseDevice(tools::SampleFlashName);
    FillBuffer(0x2000);
    const std::uint8_t expected = OperationState.MainBuffer->GetByte(0x1234);
    ASSERT_NE(expected, 0x5A);
    PressKey(Qt::Key_P, Qt::AltModifier);
    // The chip in module 3 loses its cell 1234h after programming.
    ChipOf(3).SetDefect(0x1234, 0x5A);
    PressKey(Qt::Key_V, Qt::AltModifier);
    char expectText[32];
    std::snprintf(expectText, sizeof expectText, "Expect Data %02Xh", expected);
    std::vector<std::string> lines = LogFrom("Buffer Address");
    ASSERT_GE(lines.size(), 4u) << ::testing::PrintToString(LogTexts());
    lines.resize(4);
    EXPECT_EQ(lines, (std::vector<std::string>{"Buffer Address 1234h", "Device Address 1234h", expectText,
                                               "Module 3 Device Data 5Ah"}));
    EXPECT_EQ(LogTexts().back(), "Verify error found !");
    EXPECT_EQ(ChipOf(3).Read(0x1234), 0x5A);
}

// A microcontroller locked by Memory Prot reads back 00h through its pins:
// a verify afterwards reports that byte for every module, not the byte the
// buffer holds.
TEST_F(DeviceViewWindow, VerifyOfALockedChipReportsWhatTheChipShows) {
    StartWithWindowsOn("socket all OV87C11\n");
    ChooseDevice("OV87C11");
    FillBuffer(0x400);
    PressKey(Qt::Key_P, Qt::AltModifier);
    PressKey(Qt::Key_Y, Qt::AltModifier);
    ASSERT_TRUE(ChipOf(0).Protected());
    PressKey(Qt::Key_V, Qt::AltModifier);
    const std::vector<std::string> lines = LogFrom("Buffer Address");
    ASSERT_GE(lines.size(), 4u) << ::testing::PrintToString(LogTexts());
    EXPECT_EQ(lines[0], "Buffer Address 0h");
    EXPECT_EQ(lines[2], "Expect Data 39h");
    for (int module = 0; module < 8; ++module)
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Module " + std::to_string(module) + " Device Data 00h"),
                  lines.end())
            << module;
}

}  // namespace
}  // namespace apptest
