#include "Processing/AudioExport/AudioExporter.h"

#include "Processing/Media/FfmpegProgram.h"
#include "Utilities/Media/MediaStreams.h"
#include "Processing/Transcoder/Transcoder.h"
#include "Utilities/Audio/AudioMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

Q_LOGGING_CATEGORY(lcAudioExport, "orvanta.audio-export")

namespace Audio {

namespace {

const QString kNoFallbackTracks = QStringLiteral("per track export is not supported in FFMpeg fallback");

// The temporary file an export writes, beside its destination so the final
// rename stays on one file system; removed unless the export committed it.
class ExportTarget {
public:
    explicit ExportTarget(const QString& destination)
        : m_destination(QFileInfo(destination).absoluteFilePath())
    {
        const QFileInfo info(m_destination);
        QTemporaryFile file(
            info.absoluteDir().filePath(QLatin1Char('.') + info.completeBaseName() + QLatin1String(".XXXXXX.m4a")));
        file.setAutoRemove(false);
        if (!file.open())
            throw ExportError(QStringLiteral(
                "The audio cannot be saved in “%1”: %2. Choose a folder that exists and can be written to.")
                                  .arg(QDir::toNativeSeparators(info.absolutePath()), file.errorString()));
        m_temporary = file.fileName();
    }

    ~ExportTarget()
    {
        if (!m_committed)
            QFile::remove(m_temporary);
    }

    ExportTarget(const ExportTarget&) = delete;
    ExportTarget& operator=(const ExportTarget&) = delete;

    const QString& temporaryPath() const { return m_temporary; }

    void commit()
    {
        if (QFileInfo(m_temporary).size() <= 0)
            throw ExportError(QStringLiteral("The audio export produced an empty file. Try the export again."));
        if (std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_destination).constData()) != 0)
            throw ExportError(
                QStringLiteral("The audio file could not be saved as “%1”: %2.")
                    .arg(QDir::toNativeSeparators(m_destination), QString::fromLocal8Bit(std::strerror(errno))));
        m_committed = true;
    }

private:
    QString m_destination;
    QString m_temporary;
    bool m_committed = false;
};

// The layout of the stream with the most channels: a mix keeps every
// channel of its widest source.
std::optional<Media::MixLayout> widest(const QList<Media::MixSource>& sources)
{
    std::optional<Media::MixLayout> found;
    for (const Media::MixSource& source : sources) {
        const Media::AudioStream& stream = source.stream;
        if (!stream.channelLayout.isEmpty() && (!found || stream.channels > found->channels))
            found = Media::MixLayout{stream.channelLayout, stream.channels};
    }
    return found;
}

// The ffmpeg arguments that mix the given streams into AAC in an MPEG-4
// audio file, each at its own level, in the layout of the widest source.
QStringList mixArguments(const QList<Media::MixSource>& sources, const QString& output)
{
    return QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
               QStringLiteral("-nostats"), QStringLiteral("-y")}
    + Media::mixInputs(sources, widest(sources))
        + QStringList{QStringLiteral("-vn"), QStringLiteral("-sn"), QStringLiteral("-dn"), QStringLiteral("-c:a"),
            QStringLiteral("aac"), QStringLiteral("-f"), QStringLiteral("ipod"), Media::ffmpegFileArgument(output)};
}

Media::StreamInventory probe(const QString& path)
{
    std::optional<Media::StreamInventory> streams = Media::probeStreams(path);
    if (!streams)
        throw ExportError(QStringLiteral("“%1” cannot be read as a media file. Check that it still exists.")
                              .arg(QDir::toNativeSeparators(path)));
    return *streams;
}

// Runs ffmpeg to its end. `onProgress` receives the seconds written so far,
// `onTick` runs every 100 ms; `cancelled` is checked as often and stops the
// run (the process is killed and reaped before CancelledError is thrown).
void runFfmpeg(const QStringList& arguments, const std::function<bool()>& cancelled,
    const std::function<void(double)>& onProgress, const std::function<void()>& onTick)
{
    const Media::FfmpegOutcome outcome = Media::runFfmpeg(arguments, cancelled, {onProgress, {}, onTick});
    switch (outcome.end) {
    case Media::FfmpegOutcome::End::NotStarted:
        throw ExportError(QStringLiteral("The audio could not be exported: ffmpeg did not start (%1). Install the "
                                         "ffmpeg package and try again.")
                              .arg(outcome.startError));
    case Media::FfmpegOutcome::End::Cancelled:
        throw Core::CancelledError();
    case Media::FfmpegOutcome::End::Exited:
    case Media::FfmpegOutcome::End::Crashed:
        break;
    }
    if (!outcome.succeeded()) {
        const QString detail = outcome.lastLogLine();
        throw ExportError(QStringLiteral("The audio could not be exported: %1")
                              .arg(detail.isEmpty() ? QStringLiteral("ffmpeg stopped with an error.") : detail));
    }
}

class NativeExportingStrategy final : public ExportingStrategy {
public:
    void exportTracks(
        const QList<qint32>& trackIds, const QString& source, const QString& destination, std::stop_token stop) override
    {
        if (trackIds.isEmpty())
            throw ExportError(QStringLiteral("No audio track was chosen for export."));
        const Media::StreamInventory streams = probe(source);
        QList<Media::MixSource> chosen;
        for (const qint32 id : trackIds) {
            const auto found = std::find_if(streams.audio.begin(), streams.audio.end(),
                [id](const Media::AudioStream& stream) { return stream.trackId == id; });
            if (found == streams.audio.end())
                throw ExportError(QStringLiteral("“%1” has no audio track %2; nothing was exported.")
                                      .arg(QDir::toNativeSeparators(source))
                                      .arg(id));
            chosen.append({source, *found});
        }
        ExportTarget target(destination);
        runFfmpeg(mixArguments(chosen, target.temporaryPath()), [&stop] { return stop.stop_requested(); }, {}, {});
        target.commit();
    }

    Core::Channel<float> exportCombined(
        const QStringList& sources, const QString& destination, std::stop_token stop) override
    {
        QList<Media::MixSource> inputs;
        double longest = 0;
        for (const QString& source : sources) {
            const Media::StreamInventory streams = probe(source);
            // an item without audio adds nothing to the mix
            for (const Media::AudioStream& stream : streams.audio)
                inputs.append({source, stream});
            if (!streams.audio.isEmpty())
                longest = std::max(longest, streams.durationSeconds.value_or(0));
        }
        if (inputs.isEmpty())
            throw ExportError(QStringLiteral("There is no audio to export: none of the files holds an audio track."));
        if (stop.stop_requested())
            throw Core::CancelledError();

        auto target = std::make_shared<ExportTarget>(destination);
        const QStringList arguments = mixArguments(inputs, target->temporaryPath());
        Core::Channel<float> channel;
        channel.push(0.0f);
        std::thread([channel, arguments, target, longest, stop]() mutable {
            float progress = 0;
            try {
                runFfmpeg(
                    arguments, [&] { return channel.isCancelled() || stop.stop_requested(); },
                    [&](double seconds) {
                        if (longest > 0)
                            progress = std::max(progress, float(std::clamp(seconds / longest, 0.0, 1.0)));
                    },
                    [&] { channel.push(progress); });
                target->commit();
                qCInfo(lcAudioExport) << "Finished exporting";
                channel.finish();
            } catch (...) {
                channel.fail(std::current_exception());
            }
            target.reset(); // the temporary file goes before the thread ends
        }).detach();
        return channel;
    }
};

class FfmpegFallbackExportingStrategy final : public ExportingStrategy {
public:
    explicit FfmpegFallbackExportingStrategy(FfmpegFallbackExportingStrategyFactory::TranscoderExport transcoderExport)
        : m_transcoderExport(std::move(transcoderExport))
    {
    }

    void exportTracks(const QList<qint32>&, const QString&, const QString&, std::stop_token) override
    {
        throw ExportError(kNoFallbackTracks);
    }

    Core::Channel<float> exportCombined(
        const QStringList& sources, const QString& destination, std::stop_token stop) override
    {
        if (!m_transcoderExport)
            throw ExportError(QStringLiteral("The audio cannot be exported: no converter is available."));
        ExportTarget target(destination);
        m_transcoderExport(sources, target.temporaryPath(), stop);
        target.commit();
        Core::Channel<float> channel;
        channel.finish();
        return channel;
    }

private:
    FfmpegFallbackExportingStrategyFactory::TranscoderExport m_transcoderExport;
};

} // namespace

Exporter::Exporter(std::unique_ptr<ExportingStrategy> strategy)
    : m_strategy(std::move(strategy))
{
}

Core::Channel<float> Exporter::exportItems(
    const QStringList& binaries, const QString& destination, std::stop_token stop)
{
    return m_strategy->exportCombined(binaries, destination, std::move(stop));
}

void Exporter::exportTracks(
    const QString& binary, const QList<qint32>& trackIds, const QString& destination, std::stop_token stop)
{
    m_strategy->exportTracks(trackIds, binary, destination, std::move(stop));
}

Core::Channel<float> Exporter::exportItems(
    const QList<AudioItem>& items, const QString& destination, std::stop_token stop)
{
    QStringList binaries;
    for (const AudioItem& item : items)
        binaries.append(item.binary);
    return exportItems(binaries, destination, std::move(stop));
}

void Exporter::exportTracks(
    const AudioItem& item, const QList<TrackItem>& tracks, const QString& destination, std::stop_token stop)
{
    QList<qint32> ids;
    for (const TrackItem& track : tracks)
        ids.append(track.id);
    exportTracks(item.binary, ids, destination, std::move(stop));
}

Exporter Exporter::forAudio(const AudioMap& audio)
{
    if (audio.isCompatible()) {
        qCDebug(lcAudioExport) << "Supported audio: using native exporter";
        return Exporter(NativeExportingStrategyFactory().build());
    }
    qCDebug(lcAudioExport) << "Unsupported audio: using FFmpeg exporter";
    return Exporter(FfmpegFallbackExportingStrategyFactory().build());
}

std::unique_ptr<ExportingStrategy> NativeExportingStrategyFactory::build() const
{
    return std::make_unique<NativeExportingStrategy>();
}

FfmpegFallbackExportingStrategyFactory::TranscoderExport FfmpegFallbackExportingStrategyFactory::transcoder()
{
    return [](const QStringList& sources, const QString& destination, std::stop_token stop) {
        Transcoder::exportAudio(sources, destination, std::move(stop));
    };
}

std::unique_ptr<ExportingStrategy> FfmpegFallbackExportingStrategyFactory::build() const
{
    return std::make_unique<FfmpegFallbackExportingStrategy>(transcoderExport);
}

} // namespace Audio
