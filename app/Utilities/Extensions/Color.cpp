/*
 * Holds the fixed palette and converts colours to and from one packed 32-bit number. rgba() takes
 * extended-range colours through floats, which need clamping, and the others through 16-bit
 * integers, so a colour made by fromRgba() packs to the same number again.
 */
#include "Utilities/Extensions/Color.h"

#include <QRgba64>

#include <algorithm>
#include <cmath>

namespace Color {

// These values carry no opacity byte, so they are not input for fromRgba(): it would take the 0x2F
// of blue as green.
QList<SystemColor> standard()
{
    return {
        {QStringLiteral("blue"), 0x2F6FDB},
        {QStringLiteral("purple"), 0x8E4FC9},
        {QStringLiteral("pink"), 0xE0457B},
        {QStringLiteral("red"), 0xD93A30},
        {QStringLiteral("orange"), 0xF08A24},
        {QStringLiteral("green"), 0x3FA34D},
        {QStringLiteral("mint"), 0x36C2A8},
        {QStringLiteral("teal"), 0x2B9BA8},
        {QStringLiteral("cyan"), 0x33B6E0},
        {QStringLiteral("indigo"), 0x5A55C9},
        {QStringLiteral("brown"), 0x9A6B45},
    };
}

namespace {

// A 16-bit component (0..65535) times 255 over 65535, truncated. Integer
// arithmetic keeps an 8-bit value v, held as v * 257, exactly v.
std::uint32_t byteOf(quint16 component)
{
    // For example 128 is held as 32896, and 32896 * 255 / 65535 is 128 again. The largest product,
    // 65535 * 255, fits 32 bits.
    return (std::uint32_t(component) * 255U) / 65535U;
}

// A component that may lie outside 0..1 (extended range), clamped first.
std::uint32_t byteOfFloat(float component)
{
    // Positive infinity becomes 1; negative infinity and NaN, which fails the comparison, become
    // 0.
    if (!std::isfinite(component))
        component = component > 0 ? 1.0f : 0.0f;
    const double clamped = std::clamp(double(component), 0.0, 1.0);
    // Truncates: 0.5 gives 127.5 and so 127.
    return std::min<std::uint32_t>(255U, std::uint32_t(clamped * 255.0));
}

} // namespace

std::uint32_t rgba(const QColor& color)
{
    // Fully transparent black packs as 0 too, so the result alone does not tell the two apart.
    if (!color.isValid())
        return 0;
    std::uint32_t r, g, b, a;
    if (color.spec() == QColor::ExtendedRgb) {
        r = byteOfFloat(color.redF());
        g = byteOfFloat(color.greenF());
        b = byteOfFloat(color.blueF());
        a = byteOfFloat(color.alphaF());
    } else {
        const QRgba64 wide = color.toRgb().rgba64();
        r = byteOf(wide.red());
        g = byteOf(wide.green());
        b = byteOf(wide.blue());
        a = byteOf(wide.alpha());
    }
    return (r << 24) | (g << 16) | (b << 8) | a;
}

QColor fromRgba(std::uint32_t packed)
{
    return QColor(
        int((packed >> 24) & 0xFF), int((packed >> 16) & 0xFF), int((packed >> 8) & 0xFF), int(packed & 0xFF));
}

} // namespace Color
