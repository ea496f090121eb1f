#include "Views/Components/WindowDragArea.h"

#include <QMouseEvent>
#include <QWindow>

WindowDragArea::WindowDragArea(QWidget* parent, SystemMove systemMove)
    : QWidget(parent)
    , m_systemMove(systemMove ? std::move(systemMove) : SystemMove([](QWindow* w) { return w->startSystemMove(); }))
{
}

void WindowDragArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (QWindow* handle = window()->windowHandle())
        m_systemMove(handle);
    event->accept();
}
