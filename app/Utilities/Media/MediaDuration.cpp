#include "Utilities/Media/MediaDuration.h"

#include "Utilities/Media/MediaStreams.h"

namespace Media {

std::optional<double> extractDuration(const QString& path)
{
    const std::optional<StreamInventory> inventory = probeStreams(path);
    return inventory ? inventory->durationSeconds : std::nullopt;
}

std::optional<double> measureDuration(const QString& path, const ProbeLimits& limits)
{
    const std::optional<StreamInventory> inventory = probeStreamsWithin(path, limits);
    return inventory ? inventory->durationSeconds : std::nullopt;
}

} // namespace Media
