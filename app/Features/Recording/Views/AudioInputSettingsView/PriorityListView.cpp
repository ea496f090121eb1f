/*
 * Lets the user reorder rows with the pointer, without Qt's drag and drop. A press remembers a
 * row, moving far enough turns it into a drag, and further moves track the target that the paint
 * step marks with a line. Release or Escape ends the drag through one common reset, and only a
 * release over a different row emits the signal. The view leaves the model untouched; whoever
 * receives the signal performs the move.
 */
#include "Features/Recording/Views/AudioInputSettingsView/PriorityListView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

PriorityListView::PriorityListView(QWidget* parent)
    : QListView(parent)
{
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
}

QSize PriorityListView::sizeHint() const
{
    // The whole list shows; the page scrolls, not the list.
    int height = 0;
    // With three rows of 36 pixels and no frame the height is 108. The vertical size policy is
    // Fixed, so the layout gives the list exactly this height.
    if (model()) {
        for (int row = 0; row < model()->rowCount(rootIndex()); ++row)
            height += sizeHintForRow(row);
    }
    return QSize(QListView::sizeHint().width(), height + 2 * frameWidth());
}

int PriorityListView::rowAt(const QPoint& position) const
{
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (rows == 0)
        return -1;
    const QModelIndex over = indexAt(position);
    if (over.isValid())
        return over.row();
    // Reached for a point on no row: above the first row it gives 0, anywhere else the last row,
    // so 3 in a list of four.
    return position.y() < visualRect(model()->index(0, 0, rootIndex())).top() ? 0 : rows - 1;
}

void PriorityListView::mousePressEvent(QMouseEvent* event)
{
    QListView::mousePressEvent(event);
    const QModelIndex pressed = indexAt(event->position().toPoint());
    // Only a left press on a row can start a drag; any other press clears the remembered row.
    m_pressedRow = event->button() == Qt::LeftButton && pressed.isValid() ? pressed.row() : -1;
    m_pressedAt = event->position().toPoint();
}

void PriorityListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    // Waiting for the platform's drag distance keeps a click with a slight tremble from becoming a
    // drag.
    if (m_draggedRow < 0 && m_pressedRow >= 0 && (event->buttons() & Qt::LeftButton)
        && (position - m_pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
        m_draggedRow = m_pressedRow;
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    if (m_draggedRow < 0) {
        QListView::mouseMoveEvent(event);
        return;
    }
    const int target = rowAt(position);
    // Moves within the same target row need no repaint, since the line would not change.
    if (target != m_targetRow) {
        m_targetRow = target;
        viewport()->update();
    }
    event->accept();
}

void PriorityListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_draggedRow < 0) {
        m_pressedRow = -1;
        QListView::mouseReleaseEvent(event);
        return;
    }
    const int from = m_draggedRow;
    const int to = rowAt(event->position().toPoint());
    // `from` is copied before this call resets it, and the signal goes out after it, so a receiver
    // that changes the model finds no drag in progress.
    endDrag();
    event->accept();
    if (to >= 0 && to != from)
        Q_EMIT rowDropped(from, to);
}

void PriorityListView::keyPressEvent(QKeyEvent* event)
{
    if (m_draggedRow >= 0 && event->key() == Qt::Key_Escape) {
        endDrag();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void PriorityListView::endDrag()
{
    m_pressedRow = -1;
    m_draggedRow = -1;
    m_targetRow = -1;
    viewport()->unsetCursor();
    viewport()->update();
}

void PriorityListView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    if (m_draggedRow < 0 || m_targetRow < 0 || m_targetRow == m_draggedRow || !model())
        return;
    // A line where the carried row will land: above the target when it
    // moves up, below it when it moves down.
    const QRect target = visualRect(model()->index(m_targetRow, 0, rootIndex()));
    const int y = m_targetRow < m_draggedRow ? target.top() : target.bottom();
    QPainter painter(viewport());
    painter.setPen(QPen(palette().highlight().color(), 2));
    painter.drawLine(target.left() + 4, y, target.right() - 4, y);
}
