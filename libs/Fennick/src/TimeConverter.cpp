#include "Fennick/TimeConverter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Fennick::TimeConverter {

std::int64_t toMillis(double seconds)
{
    const double millis = seconds * 1000.0;
    if (std::isnan(millis))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (millis >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (millis < -limit)
        return std::numeric_limits<std::int64_t>::min();
    // A whole millisecond stored as seconds (1.001) multiplies back to just
    // below itself (1000.9999…); truncating that would lose it on every
    // round trip. Within a few units in the last place it is that
    // millisecond; anything further off is a real fraction and truncates.
    const double nearest = std::nearbyint(millis);
    const double tolerance = std::max(1e-9, std::abs(millis) * 8 * std::numeric_limits<double>::epsilon());
    if (std::abs(millis - nearest) <= tolerance)
        return static_cast<std::int64_t>(nearest);
    return static_cast<std::int64_t>(std::trunc(millis));
}

double toInterval(std::int64_t millis)
{
    return static_cast<double>(millis) / 1000.0;
}

} // namespace Fennick::TimeConverter
