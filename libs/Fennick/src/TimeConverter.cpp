#include "Fennick/TimeConverter.h"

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
    return static_cast<std::int64_t>(std::trunc(millis));
}

double toInterval(std::int64_t millis)
{
    return static_cast<double>(millis) / 1000.0;
}

} // namespace Fennick::TimeConverter
