#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace Audio {

// Leads from a track to the media file that holds it; every track of one
// item shares it.
struct TracksHelper {
    // The absolute path of the media file.
    QString path;

    friend bool operator==(const TracksHelper&, const TracksHelper&) = default;
};

// One audio track of a media file. Tracks are the same track when their
// identifiers are equal; identifiers are unique within one file only.
struct TrackItem {
    // The file's own identifier of the track (the track number in MPEG-4),
    // which per-track audio export chooses tracks by.
    qint32 id = 0;
    // The track's name: its "title" tag, else its "handler_name"; empty when
    // the track names itself nowhere.
    QString description;
    TracksHelper helper;
    // Position among the file's audio streams: the track number a conversion
    // of this track asks ffmpeg for.
    int audioIndex = 0;

    friend bool operator==(const TrackItem& a, const TrackItem& b) { return a.id == b.id; }
};

inline size_t qHash(const TrackItem& track, size_t seed = 0) noexcept
{
    return ::qHash(track.id, seed);
}

// One media file of a job with its audio tracks. Items are the same item
// when they name the same file.
struct AudioItem {
    QString name;
    QString ext;
    // The absolute path of the media file.
    QString binary;
    // False when the file's audio tracks could not be read.
    bool isCompatible = true;
    // In the file's stream order; empty for an incompatible item.
    QList<TrackItem> tracks;

    // The item of the file at `binary`, probed in-process; blocks while it
    // reads the file's headers.
    static AudioItem probe(const QString& name, const QString& ext, const QString& binary);

    friend bool operator==(const AudioItem& a, const AudioItem& b) { return a.binary == b.binary; }
};

inline size_t qHash(const AudioItem& item, size_t seed = 0) noexcept
{
    return ::qHash(item.binary, seed);
}

} // namespace Audio
