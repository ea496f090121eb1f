#pragma once

#include "Services/MediaPlayer/AudioDecoder.h"

#include <limits>
#include <memory>
#include <vector>

namespace MediaPlayback {

// One input placed on the common timeline. Its own time 0 falls at
// `offsetFrames`; it sounds for `durationFrames` and is silent elsewhere.
struct Track {
    std::unique_ptr<AudioDecoder> decoder; // none: the track is silent
    qint64 durationFrames = 0;
    qint64 offsetFrames = 0;
    // Where the decoder's data ran out, once known; silence after it.
    qint64 dataEndFrames = std::numeric_limits<qint64>::max();
};

// The mixer: sums every due track at its offset, so tracks are in step by
// construction. Not thread-safe; the engine serialises its use.
class Timeline {
public:
    Timeline() = default;
    explicit Timeline(std::vector<Track> tracks);

    qint64 durationFrames() const { return m_duration; }
    qint64 position() const { return m_position; }
    void seek(qint64 frame) { m_position = frame; }

    // Mixes `frames` frames from the position with every track scaled by
    // `gain` and the sum clipped to ±1, and moves on. Answers how many of
    // them lie before the end of the timeline (the rest are silence).
    qint64 mix(float* out, qint64 frames, float gain);

private:
    std::vector<Track> m_tracks;
    qint64 m_duration = 0;
    qint64 m_position = 0;
    std::vector<float> m_scratch;
};

} // namespace MediaPlayback
