#include "app/MessageLogView.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/SystemSettings.h"
#include "platform/Clock.h"

namespace {

// Local time when a log file is started, "%Y%m%d%H%M%S", read from the
// installed clock so that tests choose the time.
std::string TimeStamp() {
    const auto now = static_cast<std::time_t>(platform::CurrentClock().UnixSeconds());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

// The programmer serial comes from the unit: keep whatever it holds inside
// the data folder.
std::string PlainFileName(const char* name) {
    std::string plain = name != nullptr ? name : "";
    for (char& c : plain) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) {
            c = '_';
        }
    }
    return plain;
}

}  // namespace

CMsgLog::CMsgLog(QWidget* parent, bool parallelPortEdition) : QAbstractScrollArea(parent) {
    normalFont_ = QFont(QStringLiteral("Courier New"), 10, QFont::Normal);
    normalFont_.setStyleHint(QFont::TypeWriter);
    normalFont_.setFixedPitch(true);
    boldFont_ = normalFont_;
    boldFont_.setWeight(QFont::Bold);
    const QFontMetrics metrics(boldFont_);
    lineHeight_ = metrics.height() + metrics.leading();
    charWidth_ = metrics.averageCharWidth();
    logPath_ = std::string(SystemSettings.DataFolder) + "MessageZ9q";
    if (parallelPortEdition) {
        StartLogFile("MessageZ9q");
    }
    setFocusPolicy(Qt::StrongFocus);
    tick_ = new QTimer(this);
    tick_->setSingleShot(true);
    // Paced, the lines show when events are next taken: at the operation's
    // display tick, or at once in a message box or after the command.
    tick_->setInterval(0);
    connect(tick_, &QTimer::timeout, this, [this] { ShowHeldBack(); });
    UpdateScrollBars();
    shell::SetMessageSink(this);
}

CMsgLog::~CMsgLog() {
    shell::SetMessageSink(nullptr);
    // Lines still waiting for a file (no programmer search ever ran) are
    // kept; the window is going, so a failure is not told any more.
    WriteUnwritten(true);
}

QColor CMsgLog::LevelColour(MessageLevel level) {
    switch (level) {
        case MsgInfo:
            return QColor(0, 0, 0);
        case MsgResult:
            return QColor(50, 0, 50);
        case MsgWarning:
            return QColor(196, 0, 255);
        case MsgFileRead:
            return QColor(0, 0, 255);
        default:
            return QColor(196, 0, 0);
    }
}

bool CMsgLog::LevelIsBold(MessageLevel level) {
    return level != 1;
}

int CMsgLog::AddLine(MessageLevel level, const char* text) {
    std::string line = text != nullptr ? text : "";
    if (line.size() > LineTextSize - 1) {
        line.resize(LineTextSize - 1);
    }
    const bool onRecord = showingAgain_ && level == MsgInfo;
    lines_.emplace_back(level, std::move(line));
    if (!onRecord) {
        ++unwritten_;
        WriteUnwritten(false);
    }
    const bool spilled = lines_.size() > MaxLinesShown;
    if (spilled) {
        const std::size_t spill = lines_.size() - LinesKeptAfterSpill;
        // Lines leave the view only on record: before any programmer search
        // they start the file a search without programmer would.
        if (unwritten_ > LinesKeptAfterSpill) {
            WriteUnwritten(true);
        }
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(spill));
    }
    ++heldBackLines_;
    heldBackSpill_ = heldBackSpill_ || spilled;
    if (CDisplayPace::Active()) {
        if (!tick_->isActive()) tick_->start();
    } else {
        ShowHeldBack();
    }
    TellWriteFailure();
    return 1;
}

void CMsgLog::ShowHeldBack() {
    if (heldBackLines_ == 0 && !heldBackSpill_) return;
    tick_->stop();
    UpdateScrollBars();
    ScrollToNewest();
    // Only what changed is painted: the new lines and the one that lost the
    // newest mark, as scrolling moved the others; after a spill every line
    // on screen is another one. Outside an operation the lines show at once;
    // during one they join the main window's other changes of the display
    // tick (the device view), which reach the screen together.
    QRect changedArea = viewport()->rect();
    if (!heldBackSpill_) {
        const int h = LineHeight();
        const std::size_t changed = std::min(lines_.size(), heldBackLines_ + 1);
        const int top = static_cast<int>(lines_.size() - changed) * h - verticalScrollBar()->value();
        changedArea = QRect(0, top, viewport()->width(), static_cast<int>(changed) * h);
    }
    if (CDisplayPace::Active()) {
        viewport()->update(changedArea);
    } else {
        viewport()->repaint(changedArea);
    }
    heldBackLines_ = 0;
    heldBackSpill_ = false;
}

void CMsgLog::StartLogFile(const std::string& name) {
    const std::string path = std::string(SystemSettings.DataFolder) + name + "_" + TimeStamp() + ".log";
    // A second search within the same second names the same file: it goes
    // on after the lines the first one recorded instead of emptying it.
    if (fileStarted_ && path == logPath_) {
        return;
    }
    logPath_ = path;
    fileStarted_ = true;
    // A file that cannot be made now is tried again with the next line,
    // which tells the operator when it still fails.
    file_.Start(logPath_);
}

void CMsgLog::OpenLogFile(const char* name) {
    StartLogFile(PlainFileName(name));
    WriteUnwritten(false);
    TellWriteFailure();
}

void CMsgLog::WriteUnwritten(bool startIfNone) {
    if (unwritten_ == 0) {
        return;
    }
    if (!fileStarted_) {
        if (!startIfNone) {
            return;
        }
        StartLogFile("Message");
    }
    const std::size_t first = lines_.size() - std::min(unwritten_, lines_.size());
    unwritten_ = 0;
    for (std::size_t i = first; i < lines_.size(); ++i) {
        if (!file_.Append(lines_[i].text)) {
            if (!writeFailureTold_) {
                writeFailureTold_ = true;
                char text[LineTextSize];
                std::snprintf(text, sizeof text, "File %s write error : %s !", logPath_.c_str(),
                              std::strerror(file_.Reason()));
                failureToTell_ = text;
            }
            return;
        }
    }
    writeFailureTold_ = false;
}

void CMsgLog::TellWriteFailure() {
    if (failureToTell_.empty()) {
        return;
    }
    const std::string text = std::move(failureToTell_);
    failureToTell_.clear();
    AddLine(MsgError, text.c_str());
    ShowErrorBox("%s", text.c_str());
}

void CMsgLog::ShowAgain(const std::function<void()>& logAgain) {
    WriteUnwritten(true);
    showingAgain_ = true;
    logAgain();
    showingAgain_ = false;
    TellWriteFailure();
}

void CMsgLog::AddStatistics() {
    const TProductionStatistics& s = SystemSettings.ProductionStatistics;
    // Level 0 draws like an error line, which makes the counts stand out.
    constexpr MessageLevel level = 0;
    lines_.emplace_back(level);
    lines_.emplace_back(level, "\n");
    char text[64];
    std::snprintf(text, sizeof text, "Current Count: %d", static_cast<int>(s.CurrentCount));
    lines_.emplace_back(level, text);
    std::snprintf(text, sizeof text, "Current Failure: %d", static_cast<int>(s.CurrentFailures));
    lines_.emplace_back(level, text);
    std::snprintf(text, sizeof text, "Target Count: %d", static_cast<int>(s.TargetCount));
    lines_.emplace_back(level, text);
    std::snprintf(text, sizeof text, "Max Failure: %d", static_cast<int>(s.MaximumFailures));
    lines_.emplace_back(level, text);
    unwritten_ += 6;
    WriteUnwritten(false);
    UpdateScrollBars();
    viewport()->update();
    TellWriteFailure();
}

void CMsgLog::FlushToFile() {
    WriteUnwritten(true);
    lines_.clear();
    UpdateScrollBars();
    viewport()->update();
    TellWriteFailure();
}

int CMsgLog::LineHeight() const {
    return lineHeight_ > 0 ? lineHeight_ : 1;
}

void CMsgLog::UpdateScrollBars() {
    const int totalWidth = 196 * charWidth_;
    const int totalHeight = std::max<int>(100, static_cast<int>(lines_.size())) * LineHeight();
    const QSize client = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, totalWidth - client.width()));
    horizontalScrollBar()->setPageStep(client.width() > 0 ? client.width() : totalWidth / 10);
    horizontalScrollBar()->setSingleStep(std::max(1, charWidth_));
    const int textHeight = static_cast<int>(lines_.size()) * LineHeight();
    verticalScrollBar()->setRange(0, std::max(0, std::max(textHeight, totalHeight) - client.height()));
    const int page = client.height() - LineHeight();
    verticalScrollBar()->setPageStep(page > 0 ? page : totalHeight / 10);
    verticalScrollBar()->setSingleStep(LineHeight());
}

void CMsgLog::ScrollToNewest() {
    const int h = LineHeight();
    const int textHeight = static_cast<int>(lines_.size()) * h;
    const int top = verticalScrollBar()->value();
    const int clientHeight = viewport()->height();
    const int newestTop = textHeight - h;
    if (newestTop >= top && textHeight <= top + clientHeight) {
        return;
    }
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(std::max(0, textHeight - clientHeight));
}

void CMsgLog::paintEvent(QPaintEvent* event) {
    // Only the lines in the part to paint are drawn (and laid out).
    const QRect dirty = event->rect();
    QPainter painter(viewport());
    painter.setBackgroundMode(Qt::TransparentMode);
    const int h = LineHeight();
    const int dx = horizontalScrollBar()->value();
    const int dy = verticalScrollBar()->value();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const int y = static_cast<int>(i) * h - dy;
        if (y + h <= dirty.top() || y > dirty.bottom()) {
            continue;
        }
        CMsgLine& line = lines_[i];
        const bool newest = i + 1 == lines_.size();
        if (!line.drawnValid || line.drawnNewest != newest) {
            std::string shown = (newest ? ">>" : "  ") + line.text;
            while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) {
                shown.pop_back();
            }
            // One line: every white space shows as a blank.
            QString text = QString::fromLocal8Bit(shown.data(), static_cast<qsizetype>(shown.size()));
            for (QChar& c : text) {
                if (c.isSpace()) c = QLatin1Char(' ');
            }
            line.drawn.setText(text);
            line.drawn.setTextFormat(Qt::PlainText);
            line.drawn.prepare(QTransform(), LevelIsBold(line.kind) ? boldFont_ : normalFont_);
            line.drawnNewest = newest;
            line.drawnValid = true;
        }
        painter.setFont(LevelIsBold(line.kind) ? boldFont_ : normalFont_);
        painter.setPen(LevelColour(line.kind));
        painter.drawStaticText(QPoint(-dx, y), line.drawn);
    }
}

void CMsgLog::scrollContentsBy(int dx, int dy) {
    // The lines on screen move with the view; only the uncovered part is
    // painted anew.
    viewport()->scroll(dx, dy);
}

void CMsgLog::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void CMsgLog::keyPressEvent(QKeyEvent* event) {
    QScrollBar* v = verticalScrollBar();
    QScrollBar* hbar = horizontalScrollBar();
    switch (event->key()) {
        case Qt::Key_PageUp:
            v->triggerAction(QAbstractSlider::SliderPageStepSub);
            break;
        case Qt::Key_PageDown:
            v->triggerAction(QAbstractSlider::SliderPageStepAdd);
            break;
        case Qt::Key_Up:
            v->triggerAction(QAbstractSlider::SliderSingleStepSub);
            break;
        case Qt::Key_Down:
            v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            break;
        case Qt::Key_Left:
            hbar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            break;
        case Qt::Key_Right:
            hbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            break;
        case Qt::Key_Home:
            hbar->setValue(hbar->minimum());
            break;
        case Qt::Key_End:
            hbar->setValue(hbar->maximum());
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    viewport()->update();
}
