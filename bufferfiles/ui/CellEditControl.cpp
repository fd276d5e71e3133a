/*
 * Measures a fixed-pitch grid inside the widget, draws text into its cells, keeps a blinking caret
 * on one of them and passes keys and clicks to the derived pane's handlers. A key goes to
 * OnCellKeyDown first, and its character to OnCellChar only when the key was refused. A repaint
 * fills the background, lets the pane draw its cells and place the caret, then draws the caret on
 * top. Drawing and hit testing share the cell sizes and margins that Measure computes, so both
 * agree on where a cell lies.
 */
#include "bufferfiles/ui/CellEditControl.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

CEditRect::CEditRect(int columns, int rows, QWidget* parent)
    : QWidget(parent), presetColumns_(columns), presetRows_(rows), columns_(columns), rows_(rows) {
    normalFont_ = QFont(QStringLiteral("Courier New"), 10, QFont::Normal);
    normalFont_.setStyleHint(QFont::TypeWriter);
    normalFont_.setFixedPitch(true);
    boldFont_ = normalFont_;
    boldFont_.setBold(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // A child of the pane, named, so that a test can find it and make it
    // tick without waiting out the blink time.
    blink_.setParent(this);
    blink_.setObjectName(QStringLiteral("caretBlink"));
    blink_.setInterval(CaretBlinkMs);
    connect(&blink_, &QTimer::timeout, this, [this] {
        caretOn_ = !caretOn_;
        update();
    });
    Measure();
}

void CEditRect::Measure() {
    // The bold "W" is the widest cell either font draws.
    const QFontMetrics metrics(boldFont_);
    cellWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('W')));
    cellHeight_ = std::max(1, metrics.height());
    // A preset of 0 fits whole cells: 170 pixels at 8 per cell give 21 columns, and the 2 pixels
    // left over make a left margin of 1.
    columns_ = presetColumns_ > 0 ? presetColumns_ : width() / cellWidth_;
    rows_ = presetRows_ > 0 ? presetRows_ : height() / cellHeight_;
    horizontalMargin_ = std::max(0, (width() - columns_ * cellWidth_) / 2);
    verticalMargin_ = std::max(0, (height() - rows_ * cellHeight_) / 2);
}

QSize CEditRect::sizeHint() const {
    const int columns = presetColumns_ > 0 ? presetColumns_ : 16;
    const int rows = presetRows_ > 0 ? presetRows_ : 1;
    return {columns * cellWidth_ + 4, rows * cellHeight_ + 4};
}

void CEditRect::SetCaretCell(int column, int row) {
    // Painting places the caret again on its cell; only a caret that moves
    // shows at once and blinks on from there.
    if (column == caretColumn_ && row == caretRow_) return;
    caretColumn_ = column;
    caretRow_ = row;
    caretOn_ = true;
    // Restarting gives the moved caret a full blink period; a stopped timer stays stopped, so a
    // pane without focus does not begin to blink.
    if (blink_.isActive()) blink_.start();
    update();
}

int CEditRect::ColumnAt(QPoint point) const {
    const int column = (point.x() - horizontalMargin_) / cellWidth_;
    // Points in the margins land on the nearest edge cell. The inner max keeps the upper bound at
    // 0 when no column fits, as std::clamp needs ordered bounds.
    return std::clamp(column, 0, std::max(0, columns_ - 1));
}

int CEditRect::RowAt(QPoint point) const {
    const int row = (point.y() - verticalMargin_) / cellHeight_;
    return std::clamp(row, 0, std::max(0, rows_ - 1));
}

bool CEditRect::OnCellChar(char32_t, int) {
    return false;
}

void CEditRect::DrawCells(QPainter& painter, int column, int row, const QString& text, const QColor& foreground,
                          const QColor& background, bool bold) {
    const QRect cell(horizontalMargin_ + column * cellWidth_, verticalMargin_ + row * cellHeight_,
                     cellWidth_ * static_cast<int>(text.size()), cellHeight_);
    painter.fillRect(cell, background);
    painter.setFont(bold ? boldFont_ : normalFont_);
    painter.setPen(foreground);
    for (int i = 0; i < text.size(); ++i) {
        // Each character gets its own cell rectangle, so the narrower advance of the normal font
        // cannot shift later characters off the grid.
        const QRect one(cell.left() + i * cellWidth_, cell.top(), cellWidth_, cellHeight_);
        painter.drawText(one, Qt::AlignLeft | Qt::AlignVCenter, text.mid(i, 1));
    }
}

bool CEditRect::PressKey(int key, Qt::KeyboardModifiers modifiers, const QString& text, int repeat) {
    if (OnCellKeyDown(key, repeat, modifiers)) {
        // Only a handled key is announced here; a pane that takes a character emits CellsChanged
        // from its own OnCellChar.
        emit CellsChanged();
        return true;
    }
    // Control characters (Enter, Esc) stay with the dialog.
    if (!text.isEmpty() && text.at(0).unicode() >= 32 && (modifiers & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
        return OnCellChar(text.at(0).unicode(), repeat);
    }
    return false;
}

void CEditRect::keyPressEvent(QKeyEvent* event) {
    const int repeat = event->isAutoRepeat() ? 1 : std::max(1, event->count());
    if (!PressKey(event->key(), event->modifiers(), event->text(), repeat)) {
        // An ignored event travels on to the parent, which is how Enter and Esc reach the dialog.
        event->ignore();
    }
}

void CEditRect::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    OnCellClick(event->modifiers(), event->position().toPoint());
}

void CEditRect::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(192, 192, 192));
    // Must run before the caret is drawn, since a pane may call SetCaretCell while painting its
    // cells.
    OnCellPaint(painter);
    if (CaretShown()) {
        // The caret: a bar on the lower third of the caret's cell.
        const int height = (cellHeight_ + 1) / 3;
        const QRect caret(horizontalMargin_ + caretColumn_ * cellWidth_,
                          verticalMargin_ + (caretRow_ + 1) * cellHeight_ - height, std::max(1, cellWidth_ - 1),
                          height);
        painter.fillRect(caret, Qt::black);
    }
}

void CEditRect::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Measure();
}

void CEditRect::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Starts with the caret visible, so focus shows at once instead of after a blink interval.
    caretOn_ = true;
    blink_.start();
    update();
    emit CellsChanged();
}

void CEditRect::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    blink_.stop();
    update();
    emit CellsChanged();
}
