#include "Utilities/PropertyList/Dates.h"

#include <cmath>

namespace PropertyList {

namespace {

// About three million years either way: far beyond any date a person sets.
// Readers refuse anything further as damage, so whatever is read can be
// written again.
constexpr double kLimitSeconds = 1e14;

} // namespace

std::optional<double> secondsFromReferenceDate(const QDateTime& date)
{
    if (!date.isValid())
        return std::nullopt;
    std::int64_t msecs = 0;
    if (__builtin_sub_overflow(date.toMSecsSinceEpoch(), referenceDateMsecs, &msecs))
        return std::nullopt;
    const double seconds = static_cast<double>(msecs) / 1000.0;
    if (std::fabs(seconds) > kLimitSeconds)
        return std::nullopt;
    return seconds;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLimitSeconds)
        return std::nullopt;
    const auto msecs = static_cast<std::int64_t>(std::llround(seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(referenceDateMsecs + msecs, Qt::UTC);
}

} // namespace PropertyList
