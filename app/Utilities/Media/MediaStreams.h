#pragma once

#include "Utilities/Media/MediaInput.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace Media {

// One audio stream of a media file, as ffmpeg numbers it.
struct AudioStream {
    // Position among all of the file's streams (ffmpeg's "0:N").
    int index = 0;
    // Position among the file's audio streams (ffmpeg's "0:a:N").
    int audioIndex = 0;
    // The container's own track identifier (the track number in MPEG-4),
    // unique among the file's audio streams; where the container gives none
    // or repeats one, the stream's position plus one.
    qint32 trackId = 0;
    // The stream's "title" tag, else its "handler_name" unless that is a
    // muxer's placeholder; empty when the stream names itself nowhere.
    QString name;
    // Every tag of the stream, in the container's order.
    QList<std::pair<QString, QString>> tags;
    // How many channels it carries (0: unknown), and the name ffmpeg's
    // filters know its layout by ("mono", "stereo", "5.1"; empty: unknown).
    int channels = 0;
    QString channelLayout;

    friend bool operator==(const AudioStream&, const AudioStream&) = default;
};

// What one probe of a file learns: its audio streams and its duration.
struct StreamInventory {
    QList<AudioStream> audio;
    // Seconds: the container's duration, else its longest stream's; nothing
    // when the file states neither.
    std::optional<double> durationSeconds;
};

// Probes `path` in-process (see `openInput`). Nothing when it is not a
// regular file that libavformat can read as media, or when probing it was
// given up at the default limits. Callable from any thread.
std::optional<StreamInventory> probeStreams(const QString& path);
// As `probeStreams` within `limits`, throwing `ProbeLimitError` when probing
// was given up at them.
std::optional<StreamInventory> probeStreamsWithin(const QString& path, const ProbeLimits& limits);

} // namespace Media
