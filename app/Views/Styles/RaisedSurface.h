#pragma once

#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QRect>

namespace Styles {

// The fill of a window that stands over another (a sheet, a popup): the
// palette's base, which sets it apart from the window grey beneath.
inline QColor raisedSurfaceColor(const QPalette& palette)
{
    return palette.color(QPalette::Base);
}

// Paints such a window's whole `rect`: the raised fill, then an edge that
// reads as a border with a shadow below and to the right. Without a
// compositor nothing can be drawn outside a window, so the shadow lies
// inside its edge.
inline void paintRaisedSurface(QPainter& painter, const QRect& rect, const QPalette& palette)
{
    painter.fillRect(rect, raisedSurfaceColor(palette));
    QColor edge = palette.color(QPalette::Shadow);
    edge.setAlphaF(0.45f);
    QColor shade = palette.color(QPalette::Shadow);
    shade.setAlphaF(0.16f);
    painter.setPen(edge);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.setPen(shade);
    painter.drawLine(rect.left() + 2, rect.bottom() - 1, rect.right() - 1, rect.bottom() - 1);
    painter.drawLine(rect.right() - 1, rect.top() + 2, rect.right() - 1, rect.bottom() - 1);
}

} // namespace Styles
