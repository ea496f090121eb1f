#pragma once

#include "Utilities/Audio/AudioItem.h"

#include "Core/Channel.h"
#include "Core/Error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stop_token>

namespace Audio {

class AudioMap;

// An export that did not produce its file; the destination is untouched.
class ExportError : public Core::Error {
public:
    using Core::Error::Error;
};

// One back end of audio export. Both operations write an MPEG-4 audio file
// to a temporary file beside the destination and rename it into place only
// when it is complete. They block while they prepare (and, where a back end
// cannot report progress, while they export), so callers run them on a
// worker thread.
class ExportingStrategy {
public:
    virtual ~ExportingStrategy() = default;

    // Writes the audio tracks of `source` whose track identifiers are
    // `trackIds`, mixed at time zero, to `destination`.
    virtual void exportTracks(
        const QList<qint32>& trackIds, const QString& source, const QString& destination, std::stop_token stop = {})
        = 0;

    // Mixes every audio track of every source at time zero into
    // `destination`. The stream carries progress fractions and ends with the
    // export: finished once the file is in place, failed otherwise.
    // Cancelling it stops the export.
    virtual Core::Channel<float> exportCombined(
        const QStringList& sources, const QString& destination, std::stop_token stop = {})
        = 0;
};

// Audio export with the back end its factory built; made for one export.
class Exporter {
public:
    explicit Exporter(std::unique_ptr<ExportingStrategy> strategy);

    // The media files of the items, in order, combined into one file.
    Core::Channel<float> exportItems(
        const QStringList& binaries, const QString& destination, std::stop_token stop = {});
    // The chosen tracks of one item's media file.
    void exportTracks(
        const QString& binary, const QList<qint32>& trackIds, const QString& destination, std::stop_token stop = {});

    // The files of the audio map's items, in order, combined into one file.
    Core::Channel<float> exportItems(
        const QList<AudioItem>& items, const QString& destination, std::stop_token stop = {});
    // The given tracks of `item`, chosen by their identifiers.
    void exportTracks(
        const AudioItem& item, const QList<TrackItem>& tracks, const QString& destination, std::stop_token stop = {});

    // An exporter for a job's audio as its map stands now: the native back end
    // while every file's tracks could be read, the FFmpeg fallback otherwise.
    static Exporter forAudio(const AudioMap& audio);

private:
    std::unique_ptr<ExportingStrategy> m_strategy;
};

// Runs the `ffmpeg` program directly: combined export reports progress as it
// goes; tracks are chosen by their container track identifiers.
struct NativeExportingStrategyFactory {
    std::unique_ptr<ExportingStrategy> build() const;
};

// Mixes the sources through the transcoder's export, which reports no
// progress; single tracks cannot be exported this way.
struct FfmpegFallbackExportingStrategyFactory {
    // The transcoder's export: mixes the audio of `sources` into the file
    // `destination` (whose extension names the format), or throws.
    using TranscoderExport
        = std::function<void(const QStringList& sources, const QString& destination, std::stop_token stop)>;

    // `Transcoder::exportAudio`.
    static TranscoderExport transcoder();

    TranscoderExport transcoderExport = transcoder();

    std::unique_ptr<ExportingStrategy> build() const;
};

} // namespace Audio
