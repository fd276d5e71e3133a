#pragma once
// The character-cell pane: a grid of fixed-pitch cells drawn by the program
// itself, with a caret on one cell. The buffer editor and its search dialog
// build their address, byte, text and pattern panes on it; each pane supplies
// what a key, a click, a character and a repaint do.

#include <QFont>
#include <QTimer>
#include <QWidget>

class CEditRect : public QWidget {
    Q_OBJECT
public:
    // columns or rows 0: as many as fit entirely into the pane.
    CEditRect(int columns, int rows, QWidget* parent = nullptr);

    void SetCaretCell(int column, int row);
    int CaretColumn() const { return caretColumn_; }
    int CaretRow() const { return caretRow_; }
    // Whether the caret is drawn now: only while the pane has the focus, and
    // then on and off every CaretBlinkMs.
    bool CaretShown() const { return hasFocus() && caretOn_; }
    static constexpr int CaretBlinkMs = 300;
    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    int HorizontalMargin() const { return horizontalMargin_; }
    int VerticalMargin() const { return verticalMargin_; }
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }

    // Cell of a point in pixels, clamped to the grid (column may be limited
    // further by the pane).
    int ColumnAt(QPoint point) const;
    int RowAt(QPoint point) const;

    QSize sizeHint() const override;

    // One key press as the pane takes it: the key first, and when the pane
    // does not handle the key, its character. False when neither was taken.
    bool PressKey(int key, Qt::KeyboardModifiers modifiers, const QString& text, int repeat = 1);

signals:
    // A key, a click or a character changed the pane: its dialog redraws.
    void CellsChanged();

protected:
    // Return true when the key was handled; a handled key takes no character.
    virtual bool OnCellKeyDown(int key, int repeat, Qt::KeyboardModifiers modifiers) = 0;
    virtual void OnCellClick(Qt::KeyboardModifiers modifiers, QPoint point) = 0;
    // Returns true when the pane took the character.
    virtual bool OnCellChar(char32_t character, int repeat);
    virtual void OnCellPaint(QPainter& painter) = 0;

    // Draws one cell's text at a grid position.
    void DrawCells(QPainter& painter, int column, int row, const QString& text, const QColor& foreground,
                   const QColor& background, bool bold);

    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    QFont normalFont_;
    QFont boldFont_;

private:
    void Measure();

    int presetColumns_;
    int presetRows_;
    int caretColumn_ = 0;
    int caretRow_ = 0;
    bool caretOn_ = true;
    QTimer blink_;
    int columns_ = 0;
    int rows_ = 0;
    int horizontalMargin_ = 0;
    int verticalMargin_ = 0;
    int cellWidth_ = 1;
    int cellHeight_ = 1;
};
