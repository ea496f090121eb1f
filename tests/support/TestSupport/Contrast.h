#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <set>

// How legible a picture or a text is on what lies behind it, as a reader's
// eye judges it: the relative luminance and contrast ratio of WCAG 2.
namespace TestSupport {

inline double luminance(const QColor& colour)
{
    const auto channel = [](double value) {
        value /= 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

// From 1 (the same) to 21 (black on white); text wants 4.5, a symbol 3.
inline double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colours a picture is drawn in where it is opaque, outside `leftOut`.
inline std::set<QRgb> opaqueColours(const QPixmap& pixmap, const QRect& leftOut = {})
{
    std::set<QRgb> colours;
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (leftOut.contains(x, y))
                continue;
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255)
                colours.insert(pixel & 0xffffff);
        }
    }
    return colours;
}

// The best contrast any opaque pixel of `pixmap` makes with `background`;
// 1 for a picture with no opaque pixel.
inline double bestContrast(const QPixmap& pixmap, const QColor& background)
{
    double best = 1.0;
    for (const QRgb colour : opaqueColours(pixmap))
        best = std::max(best, contrast(QColor(colour), background));
    return best;
}

} // namespace TestSupport
