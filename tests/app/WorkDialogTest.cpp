// The progress dialog as the operation loops drive it through the core.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstring>

#include "app/DisplayPace.h"
#include "app/ShellDialogs.h"
#include "app/WorkDialog.h"
#include "app/WorkDialogReuse.h"
#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "tests/app/QtMain.h"

namespace {

// The main window of the test: counts the keys that reach it.
class KeyCountingWindow final : public QWidget {
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

class WorkDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::TestApplication();
        std::memcpy(savedStatus, SystemSettings.ModuleStatus, sizeof savedStatus);
        std::memset(SystemSettings.ModuleStatus, ModuleActive, sizeof SystemSettings.ModuleStatus);
        CWorkDialog::ForgetPlacement();
        window = new KeyCountingWindow;
        window->resize(800, 600);
        window->show();
        InstallShellWindows(window);
    }
    void TearDown() override {
        CloseProgressDialog();
        delete window;
        std::memcpy(SystemSettings.ModuleStatus, savedStatus, sizeof savedStatus);
    }
    CWorkDialog* Dialog() const { return window->findChild<CWorkDialog*>(); }

    KeyCountingWindow* window = nullptr;
    std::uint8_t savedStatus[ModuleCount]{};
};

TEST_F(WorkDialogTest, FormFollowsThePinCount) {
    ASSERT_TRUE(OpenProgressDialog("Reading", 0));
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_FALSE(Dialog()->IsGangForm());
    EXPECT_EQ(Dialog()->windowTitle(), "Reading");
    EXPECT_EQ(Dialog()->CancelButton(), nullptr);
    EXPECT_EQ(Dialog()->PercentText(), "0%");
    ASSERT_TRUE(OpenProgressDialog("Programming", 32));
    ASSERT_EQ(window->findChildren<CWorkDialog*>().size(), 1);
    EXPECT_TRUE(Dialog()->IsGangForm());
    EXPECT_NE(Dialog()->CancelButton(), nullptr);
}

TEST_F(WorkDialogTest, PercentOfTheRange) {
    struct Row {
        long total;
        long position;
        const char* text;
        int bar;
    };
    const Row rows[] = {
        {1000, 0, "0%", 0},  {1000, 505, "50%", 50}, {1000, 1000, "100%", 100}, {50, 1, "2%", 2},
        {50, 49, "98%", 98}, {50, 80, "100%", 100},  {0, 0, "100%", 100},
    };
    for (int pins : {0, 40}) {
        ASSERT_TRUE(OpenProgressDialog("Verify", pins));
        for (const Row& row : rows) {
            SetProgressRange(row.total, 1);
            SetProgressPosition(row.position);
            EXPECT_EQ(Dialog()->PercentText(), row.text) << row.total << " " << row.position << " pins " << pins;
            EXPECT_EQ(Dialog()->BarPosition(), row.bar) << row.total << " " << row.position;
        }
    }
}

TEST_F(WorkDialogTest, StepsMoveTheBar) {
    ASSERT_TRUE(OpenProgressDialog("Blank", 0));
    SetProgressRange(400, 8);
    StepProgress();
    StepProgress();
    EXPECT_EQ(Dialog()->PercentText(), "4%");
    AdvanceProgress(100);
    EXPECT_EQ(Dialog()->PercentText(), "29%");
}

TEST_F(WorkDialogTest, ModuleCellsFollowTheModuleStatus) {
    SystemSettings.ModuleStatus[3] = ModuleIdle;
    SystemSettings.ModuleStatus[4] = ModuleAbsent;
    SystemSettings.ModuleStatus[5] = ModuleSkipped;
    SystemSettings.ModuleStatus[6] = ModuleOverCurrent;
    ASSERT_TRUE(OpenProgressDialog("Programming", 32));
    SetProgressRange(100, 1);
    SetProgressPosition(10);
    SystemSettings.ModuleStatus[2] = ModuleFailed;
    SetProgressPosition(20);
    SetProgressPosition(30);

    struct Row {
        int module;
        std::uint8_t code;
        bool enabled;
        QColor colour;
        const char* text;
    };
    const QColor green(0, 0x80, 0);
    const QColor red(0xFF, 0, 0);
    const Row rows[] = {
        {0, ProgressWorking, true, green, "30%"}, {2, ProgressFailed, true, red, "10%"},
        {3, ProgressIdle, false, {}, nullptr},    {4, ProgressAbsent, false, {}, nullptr},
        {5, ProgressSkipped, false, {}, nullptr}, {6, ProgressFailed, true, red, nullptr},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SystemSettings.ProgressModuleCodes[row.module], row.code) << row.module;
        QLabel* field = Dialog()->ModuleField(row.module);
        EXPECT_EQ(field->isEnabled(), row.enabled) << row.module;
        CSocketPicture* socket = Dialog()->Socket(row.module);
        if (row.enabled) {
            EXPECT_EQ(field->palette().color(QPalette::WindowText), row.colour) << row.module;
            EXPECT_EQ(socket->PinColour(), row.colour) << row.module;
            EXPECT_EQ(socket->BodyColour(), QColor(255, 255, 255)) << row.module;
        } else {
            EXPECT_EQ(socket->PinColour(), QColor(0x7F, 0x7F, 0x7F)) << row.module;
            EXPECT_EQ(socket->BodyColour(), QColor(0x7F, 0x7F, 0x7F)) << row.module;
        }
        if (row.text != nullptr) {
            EXPECT_EQ(field->text(), row.text) << row.module;
        }
    }
}

// Counts the paintings of a widget.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A loop pumps at every block; the cells take every value at once but are
// painted at display rate, and as usual again once the pumps stop.
TEST_F(WorkDialogTest, CellsPaintAtDisplayRateWhileTheLoopPumps) {
    ASSERT_TRUE(OpenProgressDialog("Programming", 32));
    SetProgressRange(2000, 1);
    PumpMessages();
    PaintCounter field(Dialog()->ModuleField(0));
    PaintCounter socket(Dialog()->Socket(2));
    QElapsedTimer timer;
    timer.start();
    for (int block = 1; block <= 2000; ++block) {
        StepProgress();
        if (block == 1000) SystemSettings.ModuleStatus[2] = ModuleFailed;
        ASSERT_FALSE(PumpMessages());
    }
    const int displayFrames = 2 + static_cast<int>(timer.elapsed() / COperationInputGate::DisplayIntervalMs);
    EXPECT_LE(field.paints, displayFrames) << "the percentage changed 100 times";
    EXPECT_LE(socket.paints, displayFrames);
    EXPECT_EQ(Dialog()->ModuleField(0)->text(), "100%");
    EXPECT_EQ(Dialog()->Socket(2)->PinColour(), QColor(0xFF, 0, 0));

    field.paints = 0;
    socket.paints = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.paints >= 1 && socket.paints >= 1; }, 10'000))
        << "the cells were not painted once the pumps stopped";
}

TEST_F(WorkDialogTest, CancelBreaksTheGangForm) {
    ASSERT_TRUE(OpenProgressDialog("Programming", 32));
    EXPECT_FALSE(PumpMessages());
    Dialog()->CancelButton()->click();
    EXPECT_TRUE(PumpMessages());
}

TEST_F(WorkDialogTest, EscBreaksOnlyTheGangForm) {
    struct Row {
        int pins;
        bool breaks;
    };
    for (const Row row : {Row{32, true}, Row{0, false}}) {
        ASSERT_TRUE(OpenProgressDialog("Programming", row.pins));
        QCoreApplication::postEvent(Dialog(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        QCoreApplication::postEvent(Dialog(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
        PumpMessages();
        EXPECT_EQ(PumpMessages(), row.breaks) << row.pins;
        EXPECT_NE(Dialog(), nullptr) << "Esc must not close the dialog";
        EXPECT_TRUE(Dialog()->isVisible());
    }
}

TEST_F(WorkDialogTest, PumpKeepsInputFromTheMainWindow) {
    ASSERT_TRUE(OpenProgressDialog("Programming", 32));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_P, Qt::ControlModifier));
    PumpMessages();
    EXPECT_EQ(window->keys, 0);
    CloseProgressDialog();
    QTest::keyClick(window, Qt::Key_P);
    EXPECT_EQ(window->keys, 1);
}

// Esc on the main window, which has the keys while a short step's dialog is
// not on screen yet, still breaks the gang form, and at the pump that takes
// it: a step's last pump has no pump after it.
TEST_F(WorkDialogTest, EscOnTheMainWindowBreaksTheGangFormAtThePumpThatTakesIt) {
    ASSERT_TRUE(OpenProgressDialog("Programming", 32));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(PumpMessages());
    EXPECT_EQ(window->keys, 0);
}

TEST_F(WorkDialogTest, GangDialogReopensWhereTheOperatorLeftIt) {
    ASSERT_TRUE(OpenProgressDialog("Programming", 32));
    Dialog()->move(QPoint(123, 77));
    const QPoint left = Dialog()->geometry().topLeft();
    CloseProgressDialog();
    ASSERT_TRUE(OpenProgressDialog("Verify", 32));
    EXPECT_EQ(Dialog()->geometry().topLeft(), left);
}

// What the operator sees of a progress dialog: caption, bar, every text with
// its state and colour, the socket pictures, and the gang form's place.
struct DialogLook {
    QString title;
    int bar = -1;
    QRect geometry;
    QStringList labels;
    QList<QColor> sockets;
};

DialogLook LookOf(const CWorkDialog& dialog) {
    DialogLook look{
        dialog.windowTitle(), dialog.BarPosition(), dialog.IsGangForm() ? dialog.geometry() : QRect(), {}, {}};
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        look.labels << QStringLiteral("%1|%2|%3")
                           .arg(label->text())
                           .arg(label->isEnabled())
                           .arg(label->palette().color(QPalette::WindowText).name());
    }
    for (int m = 0; m < ModuleCount && dialog.IsGangForm(); ++m) {
        look.sockets << dialog.Socket(m)->PinColour() << dialog.Socket(m)->BodyColour();
    }
    return look;
}

// Within a command the steps share one window: the next step shows the kept
// window, which looks exactly as a new dialog of that step would, whatever the
// last step left in it (percentages, a failed module, a break, other counts).
TEST_F(WorkDialogTest, TheNextStepOfACommandShowsTheKeptWindowAsNew) {
    struct Row {
        const char* form;
        int pins;
    };
    const TProductionStatistics savedCounts = SystemSettings.ProductionStatistics;
    for (const Row row : {Row{"gang", 32}, Row{"single bar", 0}}) {
        SCOPED_TRACE(row.form);
        // The second step: module 2 is left out after failing the first.
        SystemSettings.ModuleStatus[2] = ModuleIdle;
        SystemSettings.ProductionStatistics = savedCounts;
        SystemSettings.ProductionStatistics.CurrentCount += 8;
        ASSERT_TRUE(OpenProgressDialog("Verifying", row.pins));
        const DialogLook fresh = LookOf(*Dialog());
        CloseProgressDialog();
        SystemSettings.ProductionStatistics = savedCounts;
        {
            const CWorkDialogReuse reuse;
            ASSERT_TRUE(OpenProgressDialog("Programming", row.pins));
            CWorkDialog* kept = Dialog();
            SystemSettings.ModuleStatus[2] = ModuleActive;
            SetProgressRange(100, 1);
            SetProgressPosition(40);
            SystemSettings.ModuleStatus[2] = ModuleFailed;
            SetProgressPosition(70);
            kept->SetBreak();
            CloseProgressDialog();
            EXPECT_FALSE(kept->isVisible());

            SystemSettings.ModuleStatus[2] = ModuleIdle;
            SystemSettings.ProductionStatistics.CurrentCount += 8;
            ASSERT_TRUE(OpenProgressDialog("Verifying", row.pins));
            ASSERT_EQ(Dialog(), kept) << "the window is shown again, not built anew";
            EXPECT_TRUE(kept->isVisible());
            const DialogLook reused = LookOf(*kept);
            EXPECT_EQ(reused.title, fresh.title);
            EXPECT_EQ(reused.bar, fresh.bar);
            EXPECT_EQ(reused.geometry, fresh.geometry);
            EXPECT_EQ(reused.labels, fresh.labels);
            EXPECT_EQ(reused.sockets, fresh.sockets);
            if (!kept->IsGangForm()) {
                // Centred over the owner again, now that its frame is known.
                const QPoint off = kept->frameGeometry().center() - window->frameGeometry().center();
                EXPECT_LE(off.manhattanLength(), 2);
            }
            EXPECT_FALSE(PumpMessages()) << "the last step's break is not the new step's";
            CloseProgressDialog();
        }
        EXPECT_EQ(Dialog(), nullptr) << "the end of the command frees the kept window";
    }
    SystemSettings.ProductionStatistics = savedCounts;
}

// During an operation the dialog takes every value at once and puts the
// latest on its cells at the display tick: nothing is lost on the way, a
// module that failed between two ticks included.
TEST_F(WorkDialogTest, PacedValuesReachTheCellsAtTheDisplayTick) {
    ASSERT_TRUE(OpenProgressDialog("Programming", 32));
    const CDisplayPace pace;
    SetProgressRange(100, 1);
    SetProgressPosition(40);
    SystemSettings.ModuleStatus[2] = ModuleFailed;
    SetProgressPosition(70);
    EXPECT_EQ(Dialog()->PercentText(), "70%");
    EXPECT_EQ(Dialog()->BarPosition(), 70);
    EXPECT_EQ(SystemSettings.ProgressModuleCodes[2], ProgressFailed);
    // The operation's pumps go on until a display tick has come, however
    // busy the machine; none of them may report a break.
    bool broke = false;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            broke = broke || PumpMessages();
            return Dialog()->ModuleField(0)->text() == "70%";
        },
        10'000));
    EXPECT_FALSE(broke);
    EXPECT_EQ(Dialog()->ModuleField(0)->text(), "70%");
    EXPECT_EQ(Dialog()->ModuleField(2)->text(), "40%");
    EXPECT_EQ(Dialog()->Socket(2)->PinColour(), QColor(0xFF, 0, 0));
}

// During an operation a step's window counts as shown at once but reaches the
// screen only at its first display tick: a step that is over sooner never
// shows, so the main window keeps its focus and its picture. A window that
// comes up meanwhile (a message box) finds it on screen already, under it.
TEST_F(WorkDialogTest, DuringAnOperationTheWindowReachesTheScreenAtItsFirstTick) {
    const auto onScreen = [](CWorkDialog* dialog) {
        return dialog->windowHandle() != nullptr && dialog->windowHandle()->isVisible();
    };
    {
        const CDisplayPace pace;
        ASSERT_TRUE(OpenProgressDialog("Programming", 32));
        CWorkDialog* dialog = Dialog();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(onScreen(dialog));
        bool broke = false;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                broke = broke || PumpMessages();
                return onScreen(dialog);
            },
            10'000));
        EXPECT_FALSE(broke);
        EXPECT_TRUE(dialog->isVisible());

        ASSERT_TRUE(OpenProgressDialog("Verifying", 0));
        CWorkDialog* single = Dialog();
        EXPECT_FALSE(onScreen(single));
        QWidget box(window, Qt::Dialog);
        box.show();
        EXPECT_TRUE(onScreen(single)) << "a window that shows meanwhile comes up over the progress window";
        EXPECT_EQ(single->windowTitle(), "Verifying");
    }
    // Outside an operation the window is on screen at once.
    ASSERT_TRUE(OpenProgressDialog("Reading", 0));
    EXPECT_TRUE(onScreen(Dialog()));
}

// A step's window that reaches the screen at its first display tick shows
// what a window shown at once shows: the whole form at the same size, under
// the caption of the step that runs, in the window system too, also when the
// kept window of an earlier step waited off screen under another caption.
TEST_F(WorkDialogTest, AWindowReachingTheScreenAtItsTickShowsTheWholeFormUnderTheStepsCaption) {
    const auto visibleWidgets = [](CWorkDialog* dialog) {
        int visible = 0;
        for (const QWidget* widget : dialog->findChildren<QWidget*>()) visible += widget->isVisible() ? 1 : 0;
        return visible;
    };
    for (const int pins : {32, 0}) {
        SCOPED_TRACE(pins);
        const CWorkDialogReuse reuse;
        ASSERT_TRUE(OpenProgressDialog("Erasing", pins));
        const QSize size = Dialog()->size();
        const int widgets = visibleWidgets(Dialog());
        ASSERT_GT(widgets, 0);
        CloseProgressDialog();
        {
            const CDisplayPace pace;
            ASSERT_TRUE(OpenProgressDialog("Programming", pins));
            CloseProgressDialog();
            ASSERT_TRUE(OpenProgressDialog("Verifying", pins));
            CWorkDialog* dialog = Dialog();
            bool broke = false;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    broke = broke || PumpMessages();
                    return dialog->windowHandle() != nullptr && dialog->windowHandle()->isVisible();
                },
                10'000));
            EXPECT_FALSE(broke);
            EXPECT_EQ(dialog->windowHandle()->title().toStdString(), "Verifying");
            EXPECT_EQ(dialog->size(), size);
            EXPECT_EQ(visibleWidgets(dialog), widgets);
            CloseProgressDialog();
        }
    }
}

// During an operation a step's kept window stays up for the next step as long
// as no event is taken in between; it goes as soon as events are taken (a
// message box between the steps) and at the end of the command.
TEST_F(WorkDialogTest, DuringAnOperationTheKeptWindowGoesOnlyWhenSeen) {
    const CWorkDialogReuse reuse;
    for (const bool eventsBetweenSteps : {false, true}) {
        SCOPED_TRACE(eventsBetweenSteps);
        CWorkDialog* kept = nullptr;
        {
            const CDisplayPace pace;
            ASSERT_TRUE(OpenProgressDialog("Programming", 32));
            kept = Dialog();
            CloseProgressDialog();
            if (eventsBetweenSteps) {
                QCoreApplication::processEvents();
                EXPECT_FALSE(kept->isVisible());
            }
            ASSERT_TRUE(OpenProgressDialog("Verifying", 32));
            ASSERT_EQ(Dialog(), kept);
            QCoreApplication::processEvents();
            EXPECT_TRUE(kept->isVisible());
            EXPECT_EQ(kept->windowTitle(), "Verifying");
            CloseProgressDialog();
        }
        EXPECT_FALSE(kept->isVisible());
    }
}

}  // namespace
