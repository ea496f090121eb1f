#pragma once

#include <QPainterPath>
#include <QRectF>

namespace TranscriptView {

// A rectangle with a chosen set of rounded corners; the connector bar's ends.
struct RoundedCorner {
    enum Corner { topLeft = 1, topRight = 2, bottomLeft = 4, bottomRight = 8 };

    double radius = 0;
    int corners = 0;

    // The radius is not limited to the rectangle's size: callers pass one
    // that fits.
    QPainterPath path(const QRectF& rect) const;
};

} // namespace TranscriptView
