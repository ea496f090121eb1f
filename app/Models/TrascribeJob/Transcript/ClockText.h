#pragma once

#include <QString>

#include <algorithm>
#include <cstdint>

namespace Model {

// A position on the job's timeline as the transcript's texts write it:
// hours, minutes and seconds, two digits each ("00:01:05"); fractions of a
// second are cut off and a negative position reads as zero.
inline QString clockText(std::int64_t millis)
{
    const std::int64_t seconds = std::max<std::int64_t>(0, millis / 1000);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace Model
