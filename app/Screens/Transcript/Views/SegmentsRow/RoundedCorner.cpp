#include "Screens/Transcript/Views/SegmentsRow/RoundedCorner.h"

namespace TranscriptView {

QPainterPath RoundedCorner::path(const QRectF& rect) const
{
    const double r = radius;
    const double d = 2 * r;
    QPainterPath path;
    path.moveTo(corners & topLeft ? QPointF(rect.left() + r, rect.top()) : rect.topLeft());
    if (corners & topRight) {
        path.lineTo(rect.right() - r, rect.top());
        path.arcTo(QRectF(rect.right() - d, rect.top(), d, d), 90, -90);
    } else {
        path.lineTo(rect.topRight());
    }
    if (corners & bottomRight) {
        path.lineTo(rect.right(), rect.bottom() - r);
        path.arcTo(QRectF(rect.right() - d, rect.bottom() - d, d, d), 0, -90);
    } else {
        path.lineTo(rect.bottomRight());
    }
    if (corners & bottomLeft) {
        path.lineTo(rect.left() + r, rect.bottom());
        path.arcTo(QRectF(rect.left(), rect.bottom() - d, d, d), 270, -90);
    } else {
        path.lineTo(rect.bottomLeft());
    }
    if (corners & topLeft) {
        path.lineTo(rect.left(), rect.top() + r);
        path.arcTo(QRectF(rect.left(), rect.top(), d, d), 180, -90);
    } else {
        path.lineTo(rect.topLeft());
    }
    path.closeSubpath();
    return path;
}

} // namespace TranscriptView
