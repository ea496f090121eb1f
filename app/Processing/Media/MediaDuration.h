#pragma once

#include <QString>

#include <optional>

namespace Media {

// The duration of the media file at `path` in seconds, probed with
// libavformat: the container's own duration, else the longest of its
// streams. Nothing when the file cannot be opened as media or carries no
// duration. Callable from any thread; reads only the file's headers (and, for
// containers that need it, a short stretch of packets).
std::optional<double> extractDuration(const QString& path);

} // namespace Media
