#include "Views/Components/HoverableBackground.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

HoverableBackground::HoverableBackground(QWidget* target, double cornerRadius, QColor backgroundColor)
    : QObject(target)
    , m_target(target)
    , m_cornerRadius(cornerRadius)
    , m_backgroundColor(std::move(backgroundColor))
{
    target->setAttribute(Qt::WA_Hover);
    target->installEventFilter(this);
}

bool HoverableBackground::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_target)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        setHovering(true);
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
    case QEvent::Hide:
        setHovering(false);
        break;
    case QEvent::Paint:
        // Drawn first; the widget paints its own content over it.
        if (m_isHovering) {
            QPainter painter(m_target);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(m_target->rect()), m_cornerRadius, m_cornerRadius);
            painter.fillPath(shape, m_backgroundColor);
        }
        break;
    default:
        break;
    }
    return false;
}

void HoverableBackground::setHovering(bool hovering)
{
    if (hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    m_target->update();
}

HoverableBackground* hoverBackgroundEffect(QWidget* target, double cornerRadius, const QColor& backgroundColor)
{
    return new HoverableBackground(target, cornerRadius, backgroundColor);
}
