// What the operator sees at the end of a program and verify run in the USB
// program with its real windows: while the run goes the message log and the
// progress dialog paint at display rate, yet once the program takes events
// again every line of the run stands in the log exactly as the whole log
// drawn afresh, the newest in view, and no progress window is left open.

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "app/DisplayPace.h"
#include "app/MessageLogView.h"
#include "app/WorkDialog.h"
#include "foundation/TBuffer.h"
#include "tests/app/AppFixture.h"

namespace apptest {
namespace {

using OperationDisplayWindow = AppFixture;

TEST_F(OperationDisplayWindow, EveryLineOfARunIsOnScreenAtItsEnd) {
    StartWithWindows("sim");
    ChooseDevice(tools::SampleFlashName);
    if (HasFatalFailure()) return;
    auto* log = dynamic_cast<CMsgLog*>(Frame().Splitter()->widget(0));
    ASSERT_NE(log, nullptr);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const auto shownMatchesFresh = [&] {
        const QRect area(log->viewport()->mapTo(&Frame(), QPoint(0, 0)), log->viewport()->size());
        const QImage shown = screen->grabWindow(Frame().winId()).toImage().copy(area);
        const QImage fresh = log->viewport()->grab().toImage();
        return shown.convertToFormat(QImage::Format_RGB32) == fresh.convertToFormat(QImage::Format_RGB32);
    };

    // Two runs: the second one scrolls the first run's lines up.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        PressKey(Qt::Key_P, Qt::AltModifier);
        const auto texts = LogTexts();
        ASSERT_NE(std::find(texts.begin(), texts.end(), "Program completed !"), texts.end());
        for (const CWorkDialog* dialog : Frame().findChildren<CWorkDialog*>())
            EXPECT_FALSE(dialog->isVisible()) << dialog->windowTitle().toStdString();

        EXPECT_TRUE(QTest::qWaitFor(shownMatchesFresh, 10'000));
        // The newest line is the last one in view.
        const int lineHeight = log->verticalScrollBar()->singleStep();
        const int textHeight = static_cast<int>(log->Lines().size()) * lineHeight;
        const int top = log->verticalScrollBar()->value();
        EXPECT_GE(textHeight - lineHeight, top);
        EXPECT_LE(textHeight, top + log->viewport()->height());
    }
}

}  // namespace
}  // namespace apptest
