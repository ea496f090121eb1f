#pragma once

#include <QString>

// The texts that the file rows of the batch and the mix windows show for a
// listed media file. Pure functions, any thread.
namespace TrackFormatting {

// Minutes and seconds, both two digits ("01:05"; minutes are not capped, so
// 3725 s read "62:05"). Fractions of a second are cut off.
QString formatterMinutes(double seconds);
// Hours, minutes and seconds, each two digits ("01:02:05").
QString formatterHours(double seconds);
// A listed file's duration: hours only above one hour (exactly 3600 s is
// "60:00"); "?" for a value that is no finite number of seconds from 0 on.
QString formattedDuration(double seconds);
// The size of the file at `path` in kilobytes, megabytes or gigabytes
// (powers of 1000, as file managers count); "?" when it cannot be read.
QString formattedSize(const QString& path);
// The size of `bytes` as `formattedSize` writes it.
QString formatByteCount(qint64 bytes);
// A remaining time as "%02d:%02d" of whole minutes and seconds, the
// fraction cut off ("62:05" for 3725.9 s).
QString formatTimeRemaining(double seconds);
// "59s" below a minute, else "m:ss" with no hour field ("62:05").
QString formatDuration(double seconds);

} // namespace TrackFormatting
