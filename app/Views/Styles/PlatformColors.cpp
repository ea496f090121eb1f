#include "Views/Styles/PlatformColors.h"

#include <QPalette>

#include <algorithm>

namespace Styles {

namespace {

struct Pair {
    QColor light;
    QColor dark;
};

Pair valuesOf(PlatformColor color)
{
    switch (color) {
    case PlatformColor::systemBlue:
        return {QColor(0x00, 0x7A, 0xFF), QColor(0x0A, 0x84, 0xFF)};
    case PlatformColor::systemGray:
        return {QColor(0x8E, 0x8E, 0x93), QColor(0x8E, 0x8E, 0x93)};
    case PlatformColor::systemRed:
        return {QColor(0xFF, 0x3B, 0x30), QColor(0xFF, 0x45, 0x3A)};
    case PlatformColor::white:
        return {QColor(Qt::white), QColor(Qt::white)};
    case PlatformColor::black:
        return {QColor(Qt::black), QColor(Qt::black)};
    case PlatformColor::clear:
        return {QColor(Qt::transparent), QColor(Qt::transparent)};
    case PlatformColor::label:
        return {QColor(0, 0, 0, 217), QColor(255, 255, 255, 217)};
    case PlatformColor::secondaryLabel:
        return {QColor(0, 0, 0, 128), QColor(255, 255, 255, 140)};
    case PlatformColor::textBackground:
        return {QColor(Qt::white), QColor(0x1E, 0x1E, 0x1E)};
    case PlatformColor::recordingOrange: {
        const QColor orange = QColor::fromRgbF(0.96f, 0.54f, 0.10f);
        return {orange, orange};
    }
    case PlatformColor::accent:
        break;
    }
    return {};
}

} // namespace

Appearance appearanceOf(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF()
        ? Appearance::dark
        : Appearance::light;
}

QColor Paint::resolve(Appearance appearance, const QPalette& palette) const
{
    QColor base;
    if (color == PlatformColor::accent) {
        base = palette.color(QPalette::Active, QPalette::Highlight);
    } else {
        const Pair pair = valuesOf(color);
        base = appearance == Appearance::light ? pair.light : pair.dark;
    }
    base.setAlphaF(static_cast<float>(base.alphaF() * std::clamp(opacity, 0.0, 1.0)));
    return base;
}

} // namespace Styles
