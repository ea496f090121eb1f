#pragma once

#include <QtGlobal>

#include <cmath>

namespace MediaPlayback {

// Every track is decoded to this one format, so mixing is a plain sum of
// frames and one frame count means the same time on every track.
inline constexpr int kSampleRate = 48000;
inline constexpr int kChannels = 2;

inline qint64 framesFromSeconds(double seconds)
{
    return static_cast<qint64>(std::llround(seconds * kSampleRate));
}

inline double secondsFromFrames(double frames)
{
    return frames / kSampleRate;
}

} // namespace MediaPlayback
