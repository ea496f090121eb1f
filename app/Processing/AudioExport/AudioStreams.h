#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace Audio {

// The audio streams of one media file, as ffmpeg numbers them.
struct AudioStreams {
    struct Stream {
        int index = 0; // position among all of the file's streams
        qint32 trackId = 0; // the container's own track identifier
    };
    QList<Stream> streams;
    double durationSeconds = 0; // 0 when the file tells none
};

// Nothing when `path` is not a regular file that libavformat can read.
std::optional<AudioStreams> probeAudioStreams(const QString& path);

} // namespace Audio
