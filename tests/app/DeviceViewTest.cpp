// The device view as the core feeds it: checksum and file texts, the edited
// flag, the module cells by socket state, repaints and registration.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <cstring>
#include <memory>

#include "app/DeviceView.h"
#include "app/DisplayPace.h"
#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "tests/app/QtMain.h"
#include "tests/support/CoreFixture.h"

namespace {

// Drives one live device view through the core's free feed functions and the global
// SystemSettings, then reads back the texts, colours and cells it would show. The feed functions
// take no view argument, yet their effects appear on the view built in SetUp, so the view has to
// exist before a test feeds anything. Checksum and file name show in the getters straight after
// their feed call. Socket states, counts and the vector count are shared state that the view takes
// over when UpdateShownState runs.
class DeviceViewTest : public testsupport::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // Qt needs an application object before a widget is constructed, so this comes before the
        // view is made.
        apptest::TestApplication();
        view = std::make_unique<CDevView>();
        view->resize(640, 240);
    }
    void TearDown() override {
        // The view goes before the base fixture is torn down, so it never outlives what that
        // fixture set up. Resetting an already empty pointer does nothing, so a test may destroy
        // the view itself.
        view.reset();
        CoreFixture::TearDown();
    }

    static DeviceSelectionRecord Record() {
        // Value initialisation zeroes the fields not set below and leaves the names terminated.
        DeviceSelectionRecord record{};
        std::strcpy(record.VendorName, "Acme");
        std::strcpy(record.DeviceName, "X27C256");
        record.ManufacturerCode = 0x1F;
        record.DeviceIdCode = 0xA2B;
        record.Type = 1;
        record.AdapterIndex = 1;
        return record;
    }

    std::unique_ptr<CDevView> view;
};

TEST_F(DeviceViewTest, ChecksumFeedShowsEightHexDigits) {
    const struct {
        std::uint32_t sum;
        const char* text;
    } rows[] = {{0, "00000000h"}, {0x1A2B, "00001A2Bh"}, {0xFFFFFFFFu, "FFFFFFFFh"}};
    // Short sums are padded to eight upper-case digits, so 1A2Bh reads 00001A2Bh, and the largest
    // 32-bit value still fits.
    for (const auto& row : rows) {
        ShowChecksum(row.sum);
        EXPECT_EQ(view->ChecksumText().toStdString(), row.text);
        EXPECT_EQ(view->Checksum(), row.sum);
    }
}

TEST_F(DeviceViewTest, FileNameFeedReplacesTheFileText) {
    EXPECT_EQ(view->FileText().toStdString(), "No File");
    ShowFileName("/data/image.hex");
    EXPECT_EQ(view->FileText().toStdString(), "/data/image.hex");
}

TEST_F(DeviceViewTest, EditingWithoutAFileShowsUserInputInTheEditedColour) {
    ShowChecksum(0x55);
    // Nothing has been saved on this view yet, so a sum of 55h counts as an edit.
    EXPECT_TRUE(UpdateFileChanged());
    RefreshDeviceView();
    EXPECT_EQ(view->FileText().toStdString(), "User Input");
    EXPECT_EQ(view->FileColour(), ColorFromRef(CDevView::EditedFileColour));

    // Takes the current sum, 55h, as the saved one. The edited flag drops at once, before
    // UpdateFileChanged compares again.
    MarkChecksumSaved();
    EXPECT_FALSE(view->Edited());
    EXPECT_EQ(view->SavedChecksum(), 0x55u);
    EXPECT_FALSE(UpdateFileChanged());
    EXPECT_EQ(view->FileColour(), ColorFromRef(CDevView::ValueColour));
}

TEST_F(DeviceViewTest, EditingALoadedFileKeepsItsNameInTheEditedColour) {
    ShowFileName("a.bin");
    ShowChecksum(7);
    MarkChecksumSaved();
    ShowChecksum(8);
    EXPECT_TRUE(UpdateFileChanged());
    RefreshDeviceView();
    EXPECT_EQ(view->FileText().toStdString(), "a.bin");
    EXPECT_EQ(view->FileColour(), ColorFromRef(CDevView::EditedFileColour));
    // Back to the saved sum: no longer edited.
    ShowChecksum(7);
    // Edited means that the current sum differs from the saved one, not that an edit once
    // happened: after 7, 8 and 7 again the answer is false.
    EXPECT_FALSE(UpdateFileChanged());
}

TEST_F(DeviceViewTest, ModuleCellsFollowTheSocketStates) {
    // States 1 to 3 put their colour in the background and draw the text in this face colour with
    // a border. States 4 to 7 do the reverse, without a border. In this table the code is the
    // state plus 9, so state 4 gives 13.
    const QColor face = view->palette().color(QPalette::Button);
    const struct {
        std::uint8_t state;
        std::uint8_t code;
        QColor text;
        QColor background;
        bool border;
        bool enabled;
    } rows[] = {
        {1, 10, face, QColor(0, 255, 0), true, true},         {2, 11, face, QColor(255, 0, 0), true, true},
        {3, 12, face, QColor(0x5A, 0x5A, 0x6E), true, true},  {4, 13, QColor(0, 0, 255), face, false, true},
        {5, 14, QColor(0, 255, 0), face, false, true},        {6, 15, QColor(255, 0, 0), face, false, true},
        {7, 16, QColor(0x5A, 0x5A, 0x6E), face, false, true},
    };
    // All rows run on the same cell of one view, so each state must also undo what the one before
    // left: state 4 has to take off the border that state 3 drew.
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.state));
        SystemSettings.SocketState[3] = row.state;
        view->UpdateShownState();
        const CDevView::ModuleCell& cell = view->Cells()[3];
        // The update also writes the code back to SystemSettings, where it must agree with the
        // cell.
        EXPECT_EQ(SystemSettings.ViewModuleCodes[3], row.code);
        EXPECT_EQ(cell.code, row.code);
        EXPECT_EQ(cell.text, row.text);
        EXPECT_EQ(cell.background, row.background);
        EXPECT_EQ(cell.border, row.border);
        EXPECT_EQ(cell.enabled, row.enabled);
    }
}

TEST_F(DeviceViewTest, IdleMasterCellKeepsItsBorderAndInactiveCellKeepsItsTextColour) {
    SystemSettings.SocketState[0] = 1;  // passed: border added
    view->UpdateShownState();
    SystemSettings.SocketState[0] = 0;
    view->UpdateShownState();
    EXPECT_EQ(view->Cells()[0].code, 9);
    EXPECT_EQ(view->Cells()[0].background, QColor(0, 0, 255));
    // State 0 sets the code and the background but leaves the border alone, so the one from state
    // 1 is still there.
    EXPECT_TRUE(view->Cells()[0].border);

    SystemSettings.SocketState[0] = 4;  // border removed
    view->UpdateShownState();
    SystemSettings.SocketState[0] = 0;
    view->UpdateShownState();
    // The same state 0 now ends without a border, because state 4 had removed it.
    EXPECT_FALSE(view->Cells()[0].border);

    // 8 is the first value past the table's last state and FFh the largest a byte holds; both end
    // in code 17.
    for (const std::uint8_t state : {std::uint8_t{8}, std::uint8_t{0xFF}}) {
        SystemSettings.SocketState[5] = 6;  // red text
        view->UpdateShownState();
        SystemSettings.SocketState[5] = state;
        view->UpdateShownState();
        const CDevView::ModuleCell& cell = view->Cells()[5];
        EXPECT_EQ(cell.code, 17);
        EXPECT_FALSE(cell.enabled);
        EXPECT_FALSE(cell.border);
        // Red is left over from state 6: code 17 resets the background but not the text colour.
        EXPECT_EQ(cell.text, QColor(255, 0, 0));
        EXPECT_EQ(cell.background, view->palette().color(QPalette::Button));
    }
}

TEST_F(DeviceViewTest, RefreshDeviceViewRepaintsAtOnce) {
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const int before = view->PaintCount();
    RefreshDeviceView();
    // No events are processed between the two counts, so the paint must happen inside the call
    // itself.
    EXPECT_GT(view->PaintCount(), before);
}

// During an operation the view repaints only what changed (a count, a module
// cell, the checksum) at the display tick; once events are taken after it,
// the screen must show the whole view as it would be drawn afresh.
TEST_F(DeviceViewTest, PacedChangesLeaveTheScreenAsTheWholeViewDrawnAfresh) {
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Reads the pixels that reached the screen, cropped to the view. Both images are converted to
    // one format so that comparing them compares pixels.
    const auto shown = [&] {
        return screen->grabWindow(view->winId()).toImage().copy(view->rect()).convertToFormat(QImage::Format_RGB32);
    };
    // Renders the whole widget into an image of its own, independent of what partial repaints left
    // on screen.
    const auto fresh = [&] { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QImage before = shown();
    {
        // Lives only for this block, so pacing has ended before the images are compared.
        const CDisplayPace pace;
        for (int step = 0; step < 24; ++step) {
            SystemSettings.ProductionStatistics.CurrentCount += 8;
            SystemSettings.ProductionStatistics.CurrentFailures += step % 2;
            SystemSettings.SocketState[step % ModuleCount] = static_cast<std::uint8_t>(step % 5);
            if (step == 11) ShowChecksum(0x12345678);
            RefreshDeviceView();
            // Some changes meet a display tick, some wait for the next.
            if (step % 3 == 0) QCoreApplication::processEvents();
        }
    }
    // Keeps processing events until the images match, for at most ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == fresh(); }, 10'000));
    // Rules out a match that holds only because nothing was ever repainted.
    EXPECT_NE(shown(), before);
}

TEST_F(DeviceViewTest, DestroyedViewIsNoLongerFed) {
    ShowChecksum(3);
    EXPECT_TRUE(UpdateFileChanged());
    view.reset();
    // The sum is still 3, which counted as edited a moment ago; the answer is false because no
    // view is left.
    EXPECT_FALSE(UpdateFileChanged());
    // These calls have no result to check; the test passes if they return with no view to feed.
    ShowChecksum(4);
    ShowFileName("x");
    RefreshDeviceView();
}

TEST_F(DeviceViewTest, MemoryDeviceShowsItsCodesAndSupplies) {
    // Supplies are given in hundredths of a volt: 500 shows as 5.00V.
    const std::int32_t vcc = 500;
    const std::int32_t vpp = 0;
    view->ShowMemoryDevice(Record(), 28, 0x8000, 8, &vcc, &vpp);
    EXPECT_EQ(view->DeviceText().toStdString(), "Acme X27C256");
    EXPECT_EQ(view->TypeText().toStdString(), "EPROM");
    EXPECT_EQ(view->AdapterText().toStdString(), "Customer Adapter");
    EXPECT_EQ(view->SizeCaption().toStdString(), "Size : ");
    EXPECT_EQ(view->SizeText().toStdString(), "8000hX8");
    EXPECT_EQ(view->ManufacturerCaptionShown().toStdString(), "Manufacture Code : ");
    EXPECT_EQ(view->ManufacturerValueShown().toStdString(), "001Fh");
    EXPECT_EQ(view->DeviceCaptionShown().toStdString(), "Device Code : ");
    EXPECT_EQ(view->DeviceValueShown().toStdString(), "0A2Bh");
    EXPECT_EQ(view->VccCaptionShown().toStdString(), "VCC : ");
    EXPECT_EQ(view->VccValueShown().toStdString(), "5.00V");
    // A zero VPP hides its caption and value, whereas a zero VCC keeps the caption and reads None.
    EXPECT_TRUE(view->VppCaptionShown().isEmpty());
    EXPECT_TRUE(view->VppValueShown().isEmpty());
}

// The next device without a supply value must not show the 5.00V of the
// device before it.
TEST_F(DeviceViewTest, EachDeviceShowsItsOwnSupply) {
    const std::int32_t vcc = 500;
    const std::int32_t none = 0;
    view->ShowMemoryDevice(Record(), 28, 0x8000, 8, &vcc, &none);
    ASSERT_EQ(view->VccValueShown().toStdString(), "5.00V");
    view->ShowMemoryDevice(Record(), 28, 0x8000, 8, &none, &none);
    EXPECT_EQ(view->VccCaptionShown().toStdString(), "VCC : ");
    EXPECT_EQ(view->VccValueShown().toStdString(), "None");
}

TEST_F(DeviceViewTest, MemoryTestDeviceShowsDataSizeAndVectorCount) {
    view->ShowTestDevice(Record(), 16, 1024);
    EXPECT_EQ(view->SizeCaption().toStdString(), "DataSize : ");
    EXPECT_EQ(view->SizeText().toStdString(), "1024");
    // A test device reuses the manufacturer field for its vector count, shown in decimal.
    EXPECT_EQ(view->ManufacturerCaptionShown().toStdString(), "Vector : ");
    EXPECT_EQ(view->ManufacturerValueShown().toStdString(), "0");
    SetVectorCount(12);
    // The new count reaches the field through this update.
    view->UpdateShownState();
    EXPECT_EQ(view->ManufacturerValueShown().toStdString(), "12");
    EXPECT_TRUE(view->VccCaptionShown().isEmpty());
}

TEST_F(DeviceViewTest, CountsComeFromTheProductionStatistics) {
    SystemSettings.ProductionStatistics.CurrentCount = 42;
    SystemSettings.ProductionStatistics.CurrentFailures = 3;
    view->UpdateShownState();
    EXPECT_EQ(view->CountText().toStdString(), ": 42");
    EXPECT_EQ(view->FailureText().toStdString(), ": 3");
}

}  // namespace
