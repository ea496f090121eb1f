#pragma once

#include <QListView>

// The priority list's rows, reordered by dragging one row over another with
// the pointer. Rows never leave the list, so the move stays inside it: the
// list knows which row is carried, draws where it will land, and asks for
// one move when the button is released (Escape calls the drag off).
class PriorityListView : public QListView {
    Q_OBJECT

public:
    explicit PriorityListView(QWidget* parent = nullptr);

    // The row being dragged; -1 when none.
    int draggedRow() const { return m_draggedRow; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The dragged row `from` was dropped over row `to`.
    void rowDropped(int from, int to);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The row a drop at `position` lands on: the row under it, else the
    // nearest end of the list.
    int rowAt(const QPoint& position) const;
    void endDrag();

    int m_pressedRow = -1;
    QPoint m_pressedAt;
    int m_draggedRow = -1;
    int m_targetRow = -1;
};
