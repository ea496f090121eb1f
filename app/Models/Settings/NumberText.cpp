/*
 * Writes a number as text: NaN and infinities as words, the rest through `std::to_chars`, which
 * without a precision gives the shortest digits that read back the same.
 */
#include "Models/Settings/NumberText.h"

#include <charconv>
#include <cmath>

namespace NumberText {

QString shortest(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // Plain decimals between 1e-4 and 2^53, exponents outside.
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude <= 9007199254740992.0);
    // Large enough because extreme values use exponents; 1e300 in plain form would need 301
    // digits.
    char buffer[64];
    const auto result = std::to_chars(
        buffer, buffer + sizeof buffer, value, plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (plain && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace NumberText
