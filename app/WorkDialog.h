#pragma once
// The progress dialog of a running step and the pieces the operation dialogs
// share: the socket picture of a module and the input gate that lets a running
// operation dispatch its dialog's input without opening the rest of the shell.

#include <QColor>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

#include "app/DisplayPace.h"
#include "foundation/ShellInterfaces.h"
#include "foundation/SystemSettings.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QTimer;
class QPushButton;

// The production counters a gang dialog shows under its modules: count,
// target, failures and the most failures allowed.
inline constexpr std::size_t CounterFieldCount = 4;
std::array<std::uint32_t, CounterFieldCount> CounterValues(const TProductionStatistics& counts);
// Adds each counter's caption and value to row; returns the value fields.
std::array<QLabel*, CounterFieldCount> AddCounterFields(QHBoxLayout* row, const TProductionStatistics& counts,
                                                        QWidget* parent);

// Colours of the system are given as 0x00BBGGRR words.
QColor ColourFromBgr(std::uint32_t bgr);

// Moves the dialog's frame to the centre of its owner's window (of the screen without one).
void CentreOver(QWidget* dialog, QWidget* owner);

// A module's socket: two rows of pins on a body, in the module state's colours.
class CSocketPicture final : public QWidget {
public:
    CSocketPicture(int pinCount, QWidget* parent);
    void SetColours(QColor pins, QColor body, bool enabled);
    QColor PinColour() const { return pins_; }
    QColor BodyColour() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int pinsPerRow_;
    QColor pins_{0x7F, 0x7F, 0x7F};
    QColor body_{0x7F, 0x7F, 0x7F};
};

// An operation runs inside a command handler with no event loop of its own;
// between blocks it lets its dialog take pending input. Qt cannot hand out a
// single message of one window, so Pump() runs the pending events once while
// this filter drops every input event (keys, mouse, wheel, touch, close) meant
// for any other window: the dialog stays painted and its buttons work, and the
// operator cannot reach menus or start a second command. Dropped input is not
// replayed after the operation. The filter also keeps the keyboard state that
// the loops poll: a key counts as down while held and once after a press that
// was released before the next poll.
//
// The loops pump at every block, far more often than a screen shows a new
// picture. The widgets the dialog names as its display take every new value
// at once but are painted at display rate: a pump paints them when
// DisplayIntervalMs passed since the last painting pump, and the dialog shown
// by ShowDialog is first painted at the first such tick. Input is taken at
// every pump: what Qt already holds at once, what the window system still
// holds at every display tick and whenever the caller waits; a key pressed
// during a step is seen within a tick. Once the pumps stop (the operation
// ended or waits in a message box) the dialog paints again as usual. A
// dialog that holds values back while paced (see app/DisplayPace.h) names
// what puts them on its widgets: it runs at every display tick, before the
// painting.
class COperationInputGate final : public QObject {
public:
    static constexpr int DisplayIntervalMs = CDisplayPace::DisplayIntervalMs;

    // keysForDialog: keys the polling reads; they are kept from the dialog's
    // own key handling so that a key does not act twice.
    explicit COperationInputGate(QWidget* dialog, QSet<int> keysForDialog = {});
    void PaceDisplay(std::initializer_list<QWidget*> widgets);
    void OnDisplayTick(std::function<void()> showHeldBack) { showHeldBack_ = std::move(showHeldBack); }
    // onScreenAtFirstTick: while a display pace is open (app/DisplayPace.h)
    // the window counts as shown at once but goes on screen only at its first
    // display tick, or before another window shows; a step that is over by
    // then never maps it, and the main window neither loses its focus nor
    // paints what the dialog covered.
    void ShowDialog(bool onScreenAtFirstTick = false);
    // Runs right before the window shows: onScreen is false while it waits
    // off screen for its first display tick, true before it goes on screen
    // and at every ShowDialog that finds it there. What only a window on
    // screen needs (its contents shown, its caption in the window system)
    // waits for true.
    void BeforeShow(std::function<void(bool onScreen)> work) { beforeShow_ = std::move(work); }
    // WaitForMoreEvents sleeps until input or a timer arrives instead of returning at once.
    void Pump(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
    // A pump from a wait on the programmer, which leaves time to ask the
    // window system every time: a key pressed during the wait is seen at once.
    void PumpWhileWaiting();
    bool KeyDown(int key) const;
    // Forgets every key, as a new gate knows none.
    void ForgetKeys();
    // Pressed anew since the last ForgetPresses, not only held.
    bool PressedSincePoll(int key) const { return pressedSincePoll_.contains(key); }
    void ForgetPresses();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool BelongsToDialog(QObject* watched) const;

    void EnableDisplay(bool on);
    void PutOnScreen();
    void PumpOnce(QEventLoop::ProcessEventsFlags flags, bool askSystem);

    QWidget* dialog_;
    std::vector<QPointer<QWidget>> display_;
    // The pumps read the clock once each: the times of the last painting
    // pump, of the last pump and of the last that asked the window system,
    // in ms of clock_, or none. The window system is asked at display rate
    // across steps, not from each step's start: the other views (the
    // message log, the device view) take their display ticks from it.
    static constexpr qint64 Never = -1;
    QElapsedTimer clock_;
    qint64 paintedAt_ = Never;
    qint64 pumpedAt_ = Never;
    qint64 askedAt_ = Never;
    QTimer* resume_ = nullptr;  // paints the display when the pumps stop
    std::function<void()> showHeldBack_;
    std::function<void(bool)> beforeShow_;
    bool displayOn_ = true;
    QSet<int> keysForDialog_;
    QSet<int> down_;
    QSet<int> pressedSincePoll_;
    bool pumping_ = false;
    bool offScreen_ = false;  // shown, waiting for its first display tick
};

// Progress module code of a ModuleStatus value.
std::uint8_t ProgressCodeForStatus(std::uint8_t status);

// While paced the dialog takes every value at once (PercentText, BarPosition
// and the module codes are always current) and puts it on its widgets at the
// display tick.
class CWorkDialog final : public QDialog, public shell::ProgressDialog {
    Q_OBJECT

public:
    CWorkDialog(const char* title, int pinCount, QWidget* owner);
    ~CWorkDialog() override;

    bool CreateDialogWindow(bool gangForm) override;
    void SetTitle(const char* title) override;
    void SetWorkProgress(int percent) override;
    bool EscapeKeyDown() override;
    void SetBreak() override { breakFlag_ = true; }
    bool BreakRequested() const override { return breakFlag_; }
    void DispatchOneMessage() override;
    void DispatchWhileWaiting() override;
    // Puts what was held back on screen.
    void ShowHeldBack();
    // The caption of the step. The window system gets it once the window is
    // on screen: a window that waits for its first display tick, and one
    // hidden between steps, take a new caption at no cost.
    QString windowTitle() const { return title_; }

    bool IsGangForm() const { return gangForm_; }
    int BarPosition() const;
    QString PercentText() const;  // field 1006
    QLabel* ModuleField(int module) const { return moduleFields_[static_cast<std::size_t>(module)]; }
    CSocketPicture* Socket(int module) const { return sockets_[static_cast<std::size_t>(module)]; }
    QPushButton* CancelButton() const { return cancel_; }

    // Forgets where the last gang dialog stood.
    static void ForgetPlacement();

    // A dialog kept for the next step of the same command: Retire hides it
    // (remembering the gang form's place as destruction does; during an
    // operation once events are next taken or the command ends), Renew readies
    // it for a new step under a new title, and CreateDialogWindow then shows
    // it exactly as it shows a new one.
    int PinCount() const { return pinCount_; }
    void Retire();
    void Renew(const char* title);

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void BuildGangForm();
    void BuildSingleForm();
    void PaintModules();
    void RememberPlacement();
    bool OnScreen() const { return isVisible() && !testAttribute(Qt::WA_DontShowOnScreen); }
    void ShowTitle();
    void BeforeShow(bool onScreen);
    void Place();

    QString title_;
    TProductionStatistics counts_;
    QWidget* owner_;
    int pinCount_;
    bool gangForm_ = false;
    bool breakFlag_ = false;
    bool retiring_ = false;  // kept, to be hidden unless a step takes it back
    QTimer* retireTimer_ = nullptr;
    int shownPercent_ = 1;
    int barValue_ = 0;
    QString percentText_;
    // Taken but not yet on the widgets.
    bool heldBack_ = false;
    bool percentHeldBack_ = false;
    bool firstPaint_ = true;
    std::array<std::uint8_t, ModuleCount> codes_{};
    std::array<std::uint8_t, ModuleCount> shownCodes_{};
    // The percentage each module's cell is to show and shows.
    static constexpr int NoPercent = -1000;
    std::array<int, ModuleCount> fieldPercents_{};
    std::array<int, ModuleCount> shownFieldPercents_{};
    QProgressBar* bar_ = nullptr;
    QLabel* singleField_ = nullptr;
    std::array<QLabel*, ModuleCount> moduleFields_{};
    std::array<CSocketPicture*, ModuleCount> sockets_{};
    std::array<QLabel*, CounterFieldCount> counterFields_{};
    QPushButton* cancel_ = nullptr;
    // Every widget of the form: hidden while the window waits off screen, so
    // that showing and hiding the window for a step that ends before the
    // first display tick touches no more than the window itself.
    QWidget* body_ = nullptr;
    COperationInputGate* gate_ = nullptr;
    bool built_ = false;
    // Sized and placed for the screen since the step began.
    bool placed_ = false;
};
