#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

namespace Recording {

// The record button's dot: four corner curves with straight parts between
// them. With the button's values it is a circle of 0.41 times the button's
// side; a larger `shapeRadius` shrinks it and a larger
// `distanceFromCardinal` stretches the straight parts.
struct RecordButtonShape {
    double shapeRadius = 0;
    double distanceFromCardinal = 0;
    // The corner curves' control-point factors.
    double b = 0.553;
    double c = 0.999;

    // The outline in `rect` (y grows downwards), centred on its middle and
    // sized by the smaller of its right and bottom edges.
    QPainterPath path(const QRectF& rect) const;

    // The button's side in a space of `size`, and what is drawn from it.
    static double side(const QSizeF& size) { return std::min(size.width(), size.height()); }
    static double ringWidth(double side) { return side * 0.05; }
    static double pauseSize(double side) { return side * 0.5; }
};

} // namespace Recording
