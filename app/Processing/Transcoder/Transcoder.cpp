#include "Processing/Transcoder/Transcoder.h"

#include "Processing/Media/FfmpegProgram.h"
#include "Utilities/Media/MediaDuration.h"
#include "Utilities/Media/MediaStreams.h"
#include "Processing/Transcoder/TranscoderLogging.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <thread>

Q_LOGGING_CATEGORY(lcFfmpegGeneral, "ffmpeg.general")
Q_LOGGING_CATEGORY(lcFfmpegTranscoder, "ffmpeg.transcoder")
Q_LOGGING_CATEGORY(lcFfmpegSilence, "ffmpeg.silence")

namespace {

QString notStarted(const Media::FfmpegOutcome& outcome)
{
    return QStringLiteral("The ffmpeg program could not be started (%1). Install the ffmpeg package and try again.")
        .arg(outcome.startError);
}

// Runs one command to its end, the way cutting, combining and mixing do.
void runCommand(const QStringList& command, std::stop_token stop, const char* failure)
{
    if (stop.stop_requested())
        throw Core::CancelledError();
    const Media::FfmpegOutcome outcome = Media::runFfmpeg(command, [&stop] { return stop.stop_requested(); });
    if (outcome.succeeded())
        return;
    if (outcome.end == Media::FfmpegOutcome::End::NotStarted)
        throw TranscoderError(TranscoderError::Code::sessionFail, notStarted(outcome));
    if (!outcome.log.isEmpty())
        qCDebug(lcFfmpegGeneral).noquote() << outcome.log;
    qCCritical(lcFfmpegGeneral).noquote()
        << QStringLiteral("%1: [state: %2]").arg(QLatin1String(failure), outcome.state());
    throw TranscoderError(TranscoderError::Code::sessionFail, outcome.lastLogLine());
}

void convert(Core::Channel<TranscoderProgress> channel, const QString& source, const QString& destination, int track)
{
    qCInfo(lcFfmpegTranscoder).noquote()
        << QStringLiteral("Transcode starting: source=%1 destination=%2").arg(source, destination);
    if (channel.isCancelled())
        return;
    MediaProperties properties;
    try {
        properties = Transcoder::probe(source);
    } catch (const TranscoderError& error) {
        qCCritical(lcFfmpegTranscoder).noquote()
            << QStringLiteral("Unable to probe input %1: %2").arg(source, error.userMessage());
        channel.fail(error);
        return;
    }
    if (channel.isCancelled())
        return;

    const auto report = [&](qint8 percent, bool done) {
        return TranscoderProgress{properties.name, source, destination, percent, done};
    };
    Transcoder::ProgressSteps steps(properties.duration);
    Media::FfmpegCallbacks callbacks;
    callbacks.onProgress = [&](double seconds) {
        if (const std::optional<qint8> percent = steps.next(seconds * 1000))
            channel.push(report(*percent, false));
    };
    const Media::FfmpegOutcome outcome = Media::runFfmpeg(
        Cmd::samples(source, destination, track), [&channel] { return channel.isCancelled(); }, callbacks);
    if (outcome.end == Media::FfmpegOutcome::End::Cancelled)
        return; // the consumer has gone
    qCDebug(lcFfmpegTranscoder).noquote() << QStringLiteral("transcode completed: [state: %1]").arg(outcome.state());

    if (outcome.end == Media::FfmpegOutcome::End::NotStarted) {
        channel.fail(TranscoderError(TranscoderError::Code::transcodeFail, notStarted(outcome)));
        return;
    }
    // A run that failed, or wrote nothing, is no conversion: what is at the
    // destination cannot be transcribed.
    const QFileInfo written(destination);
    if (!outcome.succeeded() || !written.isFile() || written.size() == 0) {
        if (!outcome.log.isEmpty())
            qCDebug(lcFfmpegTranscoder).noquote() << outcome.log;
        qCCritical(lcFfmpegTranscoder).noquote()
            << QStringLiteral("unable to transcode %1: [state: %2]").arg(source, outcome.state());
        QString detail = outcome.succeeded() ? QStringLiteral("FFmpeg wrote no audio.") : outcome.lastLogLine();
        const TranscoderError error(TranscoderError::Code::transcodeFail, detail);
        qCInfo(lcFfmpegTranscoder).noquote() << QStringLiteral("Finished transcoding: %1").arg(error.userMessage());
        channel.fail(error);
        return;
    }

    const qint8 last = outcome.lastSeconds ? steps.percentAt(*outcome.lastSeconds * 1000)
                                           : (properties.duration > 0 ? qint8(100) : qint8(0));
    channel.push(report(last, true));
    qCInfo(lcFfmpegTranscoder) << "Finished transcoding";
    channel.finish();
}

} // namespace

qint8 Transcoder::ProgressSteps::percentAt(double milliseconds) const
{
    if (!(m_duration > 0) || !std::isfinite(milliseconds))
        return 0;
    // A container that understates its duration would carry the value past
    // 100, out of what a percentage means.
    return qint8(std::clamp(std::trunc(milliseconds * 100 / m_duration), 0.0, 100.0));
}

std::optional<qint8> Transcoder::ProgressSteps::next(double milliseconds)
{
    const qint8 percent = percentAt(milliseconds);
    if (m_last && *m_last == percent)
        return std::nullopt;
    if (percent % 7 != 0)
        return std::nullopt;
    m_last = percent;
    return percent;
}

MediaProperties Transcoder::probe(const QString& path)
{
    const std::optional<double> seconds = Media::extractDuration(path);
    if (!seconds || !std::isfinite(*seconds))
        throw TranscoderError(TranscoderError::Code::probeFail);
    return MediaProperties{*seconds * 1000, *seconds, QFileInfo(path).fileName()};
}

Transcoder::Conversion Transcoder::transcode(const QString& source, const QString& destination)
{
    if (QFileInfo::exists(destination) && !QFile::remove(destination))
        qCWarning(lcFfmpegTranscoder).noquote()
            << QStringLiteral("unable to delete previous result: %1").arg(destination);
    return transcode(source, destination, 0);
}

Transcoder::Conversion Transcoder::transcode(const QString& source, const QString& destination, int track)
{
    Core::Channel<TranscoderProgress> channel;
    const QString name = QFileInfo(source).fileName();
    channel.onTermination([name](Core::Termination how) {
        if (how == Core::Termination::Cancelled)
            qCWarning(lcFfmpegTranscoder).noquote() << QStringLiteral("Cancelling transcoding of %1").arg(name);
    });
    std::thread(convert, channel, source, destination, track).detach();
    return Conversion{channel, destination};
}

QString Transcoder::chunk(
    const QString& source, const QString& destination, double fromSecond, double toSecond, std::stop_token stop)
{
    runCommand(
        Cmd::chunk(source, destination, fromSecond, toSecond), std::move(stop), "unable to cut out a chunk from input");
    return destination;
}

void Transcoder::combineAudioVideo(const QStringList& inputs, const QString& output, std::stop_token stop)
{
    runCommand(Cmd::repackDownloads(inputs, output), std::move(stop), "unable to combine audio and video");
}

void Transcoder::exportAudio(const QStringList& inputs, const QString& output, std::stop_token stop)
{
    QList<Media::MixSource> sources;
    for (const QString& input : inputs) {
        const std::optional<Media::StreamInventory> streams = Media::probeStreams(input);
        if (!streams) {
            sources.append({input, {}});
            continue;
        }
        for (const Media::AudioStream& stream : streams->audio)
            sources.append({input, stream});
    }
    if (sources.isEmpty() && !stop.stop_requested())
        throw TranscoderError(TranscoderError::Code::sessionFail,
            QStringLiteral("There is no audio to mix: none of the files holds an audio track."));
    runCommand(Cmd::exportAudio(sources, output), std::move(stop), "unable to export audio");
}
