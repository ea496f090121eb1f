#include "Features/Recording/RecordButtonShape.h"

#include <algorithm>

namespace Recording {

QPainterPath RecordButtonShape::path(const QRectF& rect) const
{
    const double m = std::min(rect.right(), rect.bottom());
    const double h = m * 0.5 * 0.82 + m * shapeRadius * -0.22;
    const double o = h * 0.65 * distanceFromCardinal;
    const double x = rect.center().x();
    const double y = rect.center().y();
    const double p = h * b;
    const double q = h * c;

    QPainterPath outline;
    outline.moveTo(x + h, y - o);
    outline.cubicTo(x + q, y - p, x + p, y - q, x + o, y - h);
    outline.lineTo(x - o, y - h);
    outline.cubicTo(x - p, y - q, x - q, y - p, x - h, y - o);
    outline.lineTo(x - h, y + o);
    outline.cubicTo(x - q, y + p, x - p, y + q, x - o, y + h);
    outline.lineTo(x + o, y + h);
    outline.cubicTo(x + p, y + q, x + q, y + p, x + h, y + o);
    outline.lineTo(x + h, y - o);
    return outline;
}

} // namespace Recording
