#pragma once

#include "Utilities/Media/MediaInput.h"

#include <QString>

#include <optional>

namespace Media {

// The duration of the media file at `path` in seconds, probed with
// libavformat: the container's own duration, else the longest of its
// streams. Nothing when the file cannot be opened as media, carries no
// duration, or could not be probed within the default limits. Callable from
// any thread; reads only the file's headers (and, for containers that need
// it, a short stretch of packets).
std::optional<double> extractDuration(const QString& path);

// As `extractDuration` within `limits`; throws `ProbeLimitError` when
// probing was given up at them, so that the user learns why.
std::optional<double> measureDuration(const QString& path, const ProbeLimits& limits = {});

} // namespace Media
