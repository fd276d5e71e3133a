#pragma once
// The message log view: the upper pane of the main window. Every line the
// system prints arrives here with its level, is drawn in that level's font and
// colour, the newest one marked ">>". Every line also goes into the log file
// in the data folder as it comes, so that a whole production run stays on
// record whatever ends the program; the view itself keeps at most 100 lines.
// While an operation runs the view paces its painting (see app/DisplayPace.h).

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QStaticText>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "app/DisplayPace.h"
#include "app/core/MessageLogFile.h"
#include "foundation/CoreServices.h"
#include "foundation/ShellInterfaces.h"

// One line of the log: its level and its text.
struct CMsgLine {
    CMsgLine() = default;
    explicit CMsgLine(MessageLevel level) : kind(level), text(32, '-') {}
    CMsgLine(MessageLevel level, std::string lineText) : kind(level), text(std::move(lineText)) {}

    MessageLevel kind = MsgInfo;
    std::string text;
    // The line as last drawn (marker and text, laid out once): a line is
    // laid out again only when it stops being the newest.
    QStaticText drawn;
    bool drawnNewest = false;
    bool drawnValid = false;
};

class QTimer;

class CMsgLog final : public QAbstractScrollArea, public shell::MessageSink {
    Q_OBJECT

public:
    static constexpr std::size_t MaxLinesShown = 100;
    static constexpr std::size_t LinesKeptAfterSpill = 50;
    static constexpr std::size_t LineTextSize = 512;  // including the terminator

    // The USB edition starts its log file at the first programmer search; the
    // parallel-port edition starts "MessageZ9q_<time>.log" at once. The view
    // registers itself as the core's message sink while it exists.
    explicit CMsgLog(QWidget* parent = nullptr, bool parallelPortEdition = false);
    ~CMsgLog() override;

    int AddLine(MessageLevel level, const char* text) override;
    // Starts DataFolder + name + "_<time>.log", empty. A name that tries to
    // reach another folder has its separators replaced: the file stays in the
    // data folder. Lines logged before the first file go into it.
    void OpenLogFile(const char* name) override;
    void AddStatistics() override;
    // Empties the view; its lines are in the file already.
    void FlushToFile() override;
    // The lines of a repeat that `logAgain` logs at level 1 come back on
    // screen without being recorded a second time; any other line it logs
    // is news and goes into the file.
    void ShowAgain(const std::function<void()>& logAgain);
    // Puts what was held back on screen.
    void ShowHeldBack();

    const std::vector<CMsgLine>& Lines() const { return lines_; }
    const std::string& LogPath() const { return logPath_; }
    static QColor LevelColour(MessageLevel level);
    static bool LevelIsBold(MessageLevel level);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void StartLogFile(const std::string& name);
    // Writes the newest lines that are not in the file yet; with no file
    // started they wait, unless `startIfNone` starts the "Message" file.
    void WriteUnwritten(bool startIfNone);
    // A line that could not be written is told once, in a box and in the
    // view, until a line reaches the file again.
    void TellWriteFailure();
    void UpdateScrollBars();
    void ScrollToNewest();
    int LineHeight() const;

    std::vector<CMsgLine> lines_;
    QFont normalFont_;
    QFont boldFont_;
    int charWidth_ = 0;
    int lineHeight_ = 0;
    std::string logPath_;
    bool fileStarted_ = false;
    MessageLogFile file_;
    // The newest lines of the view that are not in the file yet: only while
    // no file was started.
    std::size_t unwritten_ = 0;
    bool showingAgain_ = false;
    bool writeFailureTold_ = false;
    std::string failureToTell_;
    // Lines taken since the screen last showed the newest, and whether a
    // spill moved every line meanwhile.
    std::size_t heldBackLines_ = 0;
    bool heldBackSpill_ = false;
    QTimer* tick_ = nullptr;
};
