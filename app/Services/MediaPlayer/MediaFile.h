#pragma once

#include <QString>

#include <optional>

struct AVFormatContext;

namespace MediaPlayback {

// What loading learns of one input before it becomes a track.
struct MediaFacts {
    // The length the container declares (for WAV, its header's data size).
    std::optional<double> declaredDuration;
    // The end of the last audio (or, without audio, video) packet.
    std::optional<double> measuredDuration;
    bool hasAudio = false;
    bool hasVideo = false;
};

namespace MediaFile {

// The time of the file's first sample or frame, in seconds, which every
// track position counts from.
double originSeconds(const AVFormatContext* format);

// Reads the container's declaration and every packet's time stamp. Nothing
// when the file cannot be opened as media.
std::optional<MediaFacts> inspect(const QString& path);

// The duration a track plays for: the measured one when the declared one is
// missing or exceeds it by more than half again (a header that overstates
// its data), else the declared one.
std::optional<double> chooseDuration(const MediaFacts& facts);

} // namespace MediaFile

} // namespace MediaPlayback
