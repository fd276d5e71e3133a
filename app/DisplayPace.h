#pragma once
// An operation feeds the message log and its progress dialog at every block,
// far more often than a screen shows a new picture, and painting each change
// at once costs more than a fast block itself. While a CDisplayPace lives (the
// frame opens one around every device command) those views take every line
// and value at once but put them on screen at display rate: what they hold
// back shows at their next display tick, at most DisplayIntervalMs later
// once events are taken (by the operation's pumps, a message box, or the
// program after the command). Outside a scope every change shows at once.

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
    // Repaints the widget at the next display tick.
    static void UpdateAtTick(QWidget* widget);
    // Runs once the outermost scope ends; at once when none is open.
    static void AtEnd(std::function<void()> work);
};
