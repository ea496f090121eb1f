#pragma once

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

} // namespace Color
