#pragma once

#include <QDateTime>

#include <cstdint>
#include <optional>

// Dates as property lists hold them: seconds from 2001-01-01 00:00 UTC in an
// eight-byte real.
namespace PropertyList {

// Milliseconds from the Unix epoch to the format's reference date.
inline constexpr std::int64_t referenceDateMsecs = 978307200000LL;

// The seconds a date is written as; nothing for an invalid date or one
// further from the reference date than readers accept (about three million
// years). Within that range a real keeps milliseconds apart for any date up
// to the year 287000.
std::optional<double> secondsFromReferenceDate(const QDateTime& date);

// The date that `seconds` from the reference date stand for, to the
// millisecond; nothing for a value no date of the format can have.
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);

// Whether `date` can be written and read back unchanged.
inline bool canHoldDate(const QDateTime& date)
{
    return secondsFromReferenceDate(date).has_value();
}

} // namespace PropertyList
