#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <cstdint>

namespace Color {

// One colour of the palette: its name and its red, green and blue as 0xRRGGBB.
struct SystemColor {
    QString name;
    std::uint32_t rgb = 0;

    friend bool operator==(const SystemColor&, const SystemColor&) = default;
};

// The fixed palette speaker tags and prompts take their colours from, in
// turn: blue, purple, pink, red, orange, green, mint, teal, cyan, indigo,
// brown. The order matters; there is no gray.
QList<SystemColor> standard();

// The colour packed as 0xRRGGBBAA, the form in which speaker-tag colours are
// stored: each component of the colour in RGB, clamped to 0..1, times 255,
// truncated (never rounded), red in the top byte and opacity in the lowest.
// An invalid colour packs as 0.
std::uint32_t rgba(const QColor& color);

// The colour a packed 0xRRGGBBAA value stands for, each byte over 255.
QColor fromRgba(std::uint32_t packed);

} // namespace Color
