#pragma once

#include "Core/Channel.h"
#include "Features/Recording/Models/Health.h"
#include "Features/Recording/Services/AudioChunk.h"
#include "Features/Recording/Services/TrackID.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace Recording {

// Writes the audio of one recording into one fragmented MPEG-4 file with an
// AAC track per source. Fragments of one second are written whole, and a
// hidden marker beside the file says it is still being written, so a file
// left by a crash can be cut back to its last whole fragment by `recover`.
//
// All tracks share one time line whose zero is the capture time of the
// first chunk written. A track that falls behind it (a silent source) is
// padded with silence, so the other track's fragments keep coming.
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

    // Creates the file (`prefix`.mp4 in `directory`, or `prefix` n.mp4 when
    // taken) and its marker. Throws `RecordingError` when it cannot.
    FileWriter(const QString& directory, const QString& prefix,
        std::optional<Core::Channel<Health::Event>> health = std::nullopt);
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
    // recorded" (and removes the file) when nothing was written.
    QString finish();
    // Abandons the file: it and its marker are removed.
    void cancel();

    // Cuts every file in `folder` whose marker says it was left unfinished
    // back to its last whole fragment, or removes it when it has none.
    static void recover(const QString& folder);

    // Where the marker of the file at `filePath` lies.
    static QString markerPath(const QString& filePath);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace Recording
