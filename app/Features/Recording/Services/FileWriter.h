#pragma once

#include "Core/Channel.h"
#include "Core/FreeSpace.h"
#include "Features/Recording/Models/Health.h"
#include "Features/Recording/Services/AudioChunk.h"
#include "Features/Recording/Services/TrackID.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Recording {

// The room a recording needs on the disk it is written to: to start, and to
// go on. What is free is asked through `freeSpace`.
struct RecordingRoom {
    static constexpr qint64 defaultToStart = qint64(64) << 20;
    // Far more than the last fragment and the end of the file take, so the
    // file is always completed whole.
    static constexpr qint64 defaultToGoOn = qint64(16) << 20;

    qint64 toStart = defaultToStart;
    qint64 toGoOn = defaultToGoOn;
    Core::FreeSpaceSource freeSpace = Core::freeSpace;
};

// Writes the audio of one recording into one fragmented MPEG-4 file with an
// AAC track per source. Fragments of one second are written whole, and a
// hidden marker beside the file says it is still being written, so a file
// left by a crash can be cut back to its last whole fragment by `recover`.
//
// All tracks share one time line whose zero is the capture time of the
// first chunk written. A track that falls behind it while the others have
// gone on arriving for a while (a silent source) is padded with silence, so
// the other track's fragments keep coming. Audio that merely arrives late,
// as the backlog of a stalled sound server does, one track's before the
// other's, is kept.
//
// A disk that fills ends the file early, and whole: once a second of
// recording the room left is looked at, and when it falls below what the
// writer needs to go on, or a write finds the disk full, the file is
// completed (or cut back to its last whole fragment) at once, its marker
// removed, and `Health::DiskFull` says why; what comes after is dropped, and
// `finish` answers the file.
//
// `write` comes from the drain threads, the rest from the session; one mutex
// serialises them.
class FileWriter {
public:
    using TrackID = Recording::TrackID;

    struct TrackConfig {
        int channels = 1;
        double sampleRate = 48000;
        int bitRate = 128000;
    };

    // `now` tells when each chunk arrives, on a monotonic clock.
    using Clock = std::function<std::chrono::nanoseconds()>;

    // Creates the file (`prefix`.mp4 in `directory`, or `prefix` n.mp4 when
    // taken) and its marker. Throws `RecordingError` when it cannot, also
    // when the disk has less room than a recording needs to start.
    FileWriter(const QString& directory, const QString& prefix,
        std::optional<Core::Channel<Health::Event>> health = std::nullopt, RecordingRoom room = {},
        Clock now = steadyNow);
    // A writer dropped without `finish` or `cancel` finishes its file, so
    // no audio already written is lost.
    ~FileWriter();

    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    QString outputPath() const;

    // Declares a track; the first declaration of an id holds. Throws once
    // writing has begun.
    void addTrack(const TrackID& id, const TrackConfig& config);

    // Writes a chunk to its track. Never throws: failures are logged and
    // reported as health events.
    void write(const AudioChunk& chunk);

    // The recording clock stands still between these two monotonic times.
    void pause(std::chrono::nanoseconds at);
    void resume(std::chrono::nanoseconds at);

    // Completes the file and returns its path. Throws "No audio was
    // recorded" (and removes the file) when nothing was written, and
    // "Writer finished with error" when writing failed otherwise than for a
    // full disk (the file then holds its whole fragments).
    QString finish();
    // Abandons the file: it and its marker are removed.
    void cancel();

    // Cuts every file in `folder` whose marker says it was left unfinished
    // back to its last whole fragment, or removes it when it has none. A
    // file kept is marked as recovered until `settleRecovered`.
    static void recover(const QString& folder);
    // The recovered files in `folder` that are not settled yet, by name.
    static QStringList recovered(const QString& folder);
    // The recovered file at `filePath` has reached its user.
    static void settleRecovered(const QString& filePath);

    // Where the marker of the file at `filePath` lies.
    static QString markerPath(const QString& filePath);
    static QString recoveredMarkerPath(const QString& filePath);

private:
    static std::chrono::nanoseconds steadyNow();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace Recording
