#pragma once

#include <QString>

namespace Recording {

// Names one track of a recording file: "voice" or "system". Written into the
// file as the track's handler name and title.
struct TrackID {
    QString rawValue;

    friend bool operator==(const TrackID&, const TrackID&) = default;
};

} // namespace Recording
