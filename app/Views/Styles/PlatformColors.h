#pragma once

#include <QColor>

class QPalette;

namespace Styles {

// Whether a view is drawn light on dark or dark on light.
enum class Appearance { light, dark };

// Dark when the palette's window colour is darker than its text colour; the
// desktop gives no colour-scheme hint to ask instead.
Appearance appearanceOf(const QPalette& palette);

// The platform colours the styles are made of. Each has a light and a dark
// value, except `accent`, which is the palette's highlight.
enum class PlatformColor {
    systemBlue,
    systemGray,
    systemRed,
    white,
    black,
    clear,
    label,
    secondaryLabel,
    textBackground,
    accent,
    // The record button's fixed orange, the same in both appearances.
    recordingOrange,
};

// A platform colour at an opacity from 0 to 1, resolved only when drawn, so
// one value follows the appearance and the accent of whatever shows it.
struct Paint {
    PlatformColor color = PlatformColor::clear;
    double opacity = 1.0;

    Paint at(double newOpacity) const { return {color, newOpacity}; }
    QColor resolve(Appearance appearance, const QPalette& palette) const;

    friend bool operator==(const Paint&, const Paint&) = default;
};

inline constexpr Paint paint(PlatformColor color, double opacity = 1.0)
{
    return {color, opacity};
}

// A fill that is `light` in the light appearance and `dark` otherwise.
struct DynamicColorShapeStyle {
    QColor light;
    QColor dark;

    QColor resolve(Appearance appearance) const { return appearance == Appearance::light ? light : dark; }
};

} // namespace Styles
