#pragma once
// An operation feeds the message log and its progress dialog at every block,
// far more often than a screen shows a new picture, and painting each change
// at once costs more than a fast block itself. While a CDisplayPace lives (the
// frame opens one around every device command) those views take every line
// and value at once but put them on screen at display rate: what they hold
// back shows when events are next taken, which the operation's pumps do once
// every DisplayIntervalMs (see app/WorkDialog.h), and a message box or the
// program after the command at once. Outside a scope every change shows at
// once.

#include <QRegion>
#include <functional>

class QWidget;

class CDisplayPace {
public:
    static constexpr int DisplayIntervalMs = 16;

    CDisplayPace();
    ~CDisplayPace();
    CDisplayPace(const CDisplayPace&) = delete;
    CDisplayPace& operator=(const CDisplayPace&) = delete;

    static bool Active();
    // Repaints the widget (the part given, else the whole) when events are
    // next taken.
    static void UpdateAtTick(QWidget* widget, const QRegion& part = {});
    // Runs once the outermost scope ends; at once when none is open.
    static void AtEnd(std::function<void()> work);
};
