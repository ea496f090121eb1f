/*
 * Writes durations and file sizes as short texts, without any state. The two clock formatters
 * share one check of their input and return an empty string when it fails, which formattedDuration
 * turns into "?". The remaining-time and short-duration forms treat negative or non-finite input
 * as zero instead. A size by path only looks the file up and leaves the wording to
 * formatByteCount.
 */
#include "Models/Formatting/TrackFormatting.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace TrackFormatting {

namespace {

// Whole seconds of a duration, or nothing when it is no finite number of
// seconds from 0 on that the formatters can write.
std::optional<qint64> wholeSeconds(double seconds)
{
    // Checked before the cast, since NaN, infinity or a value too large for the integer would make
    // it undefined.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return static_cast<qint64>(seconds);
}

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString formatterMinutes(double seconds)
{
    const auto whole = wholeSeconds(seconds);
    if (!whole)
        return {};
    return twoDigits(*whole / 60) + u':' + twoDigits(*whole % 60);
}

QString formatterHours(double seconds)
{
    const auto whole = wholeSeconds(seconds);
    if (!whole)
        return {};
    return twoDigits(*whole / 3600) + u':' + twoDigits(*whole % 3600 / 60) + u':' + twoDigits(*whole % 60);
}

QString formattedDuration(double seconds)
{
    // The comparison uses the uncut value: 3600 gives "60:00", but 3600.5 already gives
    // "01:00:00".
    const QString text = seconds > 3600 ? formatterHours(seconds) : formatterMinutes(seconds);
    return text.isEmpty() ? QStringLiteral("?") : text;
}

QString formatByteCount(qint64 bytes)
{
    if (bytes < 0)
        return QStringLiteral("?");
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const double kilobytes = bytes / 1000.0;
    // A file that is not empty never shows 0: 200 bytes round to 0 and are raised to "1 KB", 1600
    // bytes give "2 KB".
    if (kilobytes < 1000)
        return QStringLiteral("%1 KB").arg(std::max<qint64>(1, std::llround(kilobytes)));
    const double megabytes = kilobytes / 1000.0;
    if (megabytes < 1000)
        return QStringLiteral("%1 MB").arg(QString::number(megabytes, 'f', 1));
    return QStringLiteral("%1 GB").arg(QString::number(megabytes / 1000.0, 'f', 2));
}

QString formattedSize(const QString& path)
{
    const QFileInfo info(path);
    // Folders are refused like missing files; an existing empty file passes and reads "Zero KB".
    if (!info.exists() || info.isDir())
        return QStringLiteral("?");
    return formatByteCount(info.size());
}

QString formatTimeRemaining(double seconds)
{
    // NaN fails the finite test, so it reads "00:00" like zero does.
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? static_cast<qint64>(seconds) : 0;
    return twoDigits(whole / 60) + u':' + twoDigits(whole % 60);
}

QString formatDuration(double seconds)
{
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? static_cast<qint64>(seconds) : 0;
    if (whole < 60)
        return QStringLiteral("%1s").arg(whole);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(twoDigits(whole % 60));
}

} // namespace TrackFormatting
