#include "Services/MediaPlayer/Timeline.h"

#include "Services/MediaPlayer/AudioFormat.h"

#include <algorithm>

namespace MediaPlayback {

Timeline::Timeline(std::vector<Track> tracks)
    : m_tracks(std::move(tracks))
{
    for (const Track& track : m_tracks)
        m_duration = std::max(m_duration, track.offsetFrames + track.durationFrames);
}

qint64 Timeline::mix(float* out, qint64 frames, float gain)
{
    std::fill(out, out + frames * kChannels, 0.0f);
    const qint64 blockStart = m_position;
    const qint64 blockEnd = m_position + frames;
    for (Track& track : m_tracks) {
        if (!track.decoder)
            continue;
        const qint64 from = std::max(blockStart, track.offsetFrames);
        const qint64 to = std::min({blockEnd, track.offsetFrames + track.durationFrames,
            track.dataEndFrames == std::numeric_limits<qint64>::max() ? blockEnd : track.offsetFrames + track.dataEndFrames});
        if (from >= to)
            continue;
        const qint64 own = from - track.offsetFrames;
        if (track.decoder->position() != own)
            track.decoder->seek(own);
        const qint64 wanted = to - from;
        m_scratch.resize(static_cast<size_t>(wanted * kChannels));
        // A decoder that ends early leaves the rest of its span silent.
        const qint64 got = track.decoder->read(m_scratch.data(), wanted);
        if (got < wanted)
            track.dataEndFrames = own + got; // no seeking back to it on every block
        float* target = out + (from - blockStart) * kChannels;
        for (qint64 i = 0; i < got * kChannels; ++i)
            target[i] += m_scratch[static_cast<size_t>(i)] * gain;
    }
    for (qint64 i = 0; i < frames * kChannels; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    m_position = blockEnd;
    return std::clamp<qint64>(m_duration - blockStart, 0, frames);
}

} // namespace MediaPlayback
