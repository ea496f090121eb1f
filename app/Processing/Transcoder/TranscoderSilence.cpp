#include "Processing/Transcoder/TranscoderSilence.h"

#include "Processing/Media/FfmpegProgram.h"
#include "Processing/Transcoder/TranscoderLogging.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <cmath>

namespace {

using QuietPlace = Transcoder::Silence::QuietPlace;

// The text between two positions of `message`, trimmed; nothing when the
// range is empty or reversed, or the text is blank.
std::optional<QString> between(const QString& message, qsizetype from, qsizetype to)
{
    if (from < 0 || to <= from)
        return std::nullopt;
    const QString text = message.mid(from, to - from).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> parseSilenceStart(const QString& message)
{
    if (!message.contains(QLatin1String("silence_start")))
        return std::nullopt;
    const qsizetype colon = message.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    return between(message, colon + 1, message.size());
}

std::optional<QString> parseSilenceEnd(const QString& message)
{
    if (!message.contains(QLatin1String("silence_end")))
        return std::nullopt;
    const qsizetype colon = message.indexOf(QLatin1Char(':'));
    const qsizetype bar = message.lastIndexOf(QLatin1Char('|'));
    if (colon < 0 || bar < 0)
        return std::nullopt;
    return between(message, colon + 1, bar);
}

std::optional<QString> parseSilenceDuration(const QString& message)
{
    if (!message.contains(QLatin1String("silence_duration")))
        return std::nullopt;
    const qsizetype colon = message.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    return between(message, colon + 1, message.size());
}

std::optional<double> number(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

void Transcoder::Silence::TrackerParser::track(const QString& message)
{
    if (const std::optional<double> start = number(parseSilenceStart(message))) {
        m_start = *start;
        return;
    }
    const std::optional<double> end = number(parseSilenceEnd(message));
    const std::optional<double> duration = number(parseSilenceDuration(message));
    if (end && duration && m_start) {
        m_segments.append(QuietPlace{*m_start - 0.1, *end + 0.1, *duration});
        return;
    }
    qCDebug(lcFfmpegSilence).noquote()
        << QStringLiteral("Message does not contain silence timestamps: %1").arg(message);
}

QList<QuietPlace> Transcoder::Silence::TrackerResult::activity() const
{
    QList<QuietPlace> spans;
    double position = 0;
    for (const QuietPlace& silence : m_segments) {
        if (silence.startSeconds - position > 0)
            spans.append(QuietPlace{position, silence.startSeconds, silence.startSeconds - position});
        position = silence.endSeconds;
    }
    if (spans.isEmpty())
        return spans;
    const double last = spans.last().endSeconds;
    if (m_properties.duration > std::trunc(last * 1000)) {
        const double end = m_properties.duration / 1000;
        spans.append(QuietPlace{last, end, end - last});
    }
    return spans;
}

std::unique_ptr<Transcoder::Silence::Tracker> Transcoder::Silence::detect(
    const QString& path, const QList<Transcoder::Config>& config, std::stop_token stop)
{
    MediaProperties properties;
    try {
        properties = Transcoder::probe(path);
    } catch (const TranscoderError&) {
        qCCritical(lcFfmpegSilence).noquote()
            << QStringLiteral("Unable to read media properties for %1").arg(QFileInfo(path).fileName());
        return std::make_unique<TrackerEmpty>();
    }
    TrackerParser parser(properties);
    if (stop.stop_requested())
        return std::make_unique<TrackerResult>(parser.properties(), parser.segments());

    Media::FfmpegCallbacks callbacks;
    callbacks.onLog = [&parser](const QString& line) { parser.track(line); };
    const Media::FfmpegOutcome outcome = Media::runFfmpeg(
        Cmd::Silence::detect(path, config), [&stop] { return stop.stop_requested(); }, callbacks);
    if (!outcome.succeeded()) {
        if (!outcome.log.isEmpty())
            qCDebug(lcFfmpegSilence).noquote() << outcome.log;
        qCCritical(lcFfmpegSilence).noquote()
            << QStringLiteral("unable to track silence: [state: %1]").arg(outcome.state());
    }
    return std::make_unique<TrackerResult>(parser.properties(), parser.segments());
}

Transcoder::Silence::Sound Transcoder::Silence::listen(
    const QString& path, const QList<Transcoder::Config>& config, std::chrono::milliseconds limit, std::stop_token stop)
{
    MediaProperties properties;
    try {
        properties = Transcoder::probe(path);
    } catch (const TranscoderError&) {
        return Sound::unknown;
    }
    // Sound shows as a silence that begins after the start or ends before
    // the end, or as none begun once the shortest reported one has passed.
    // The slack covers the encoder's padding at either end.
    constexpr double slack = 0.5;
    TrackerParser parser(properties);
    bool heard = false;
    const auto hear = [&parser, &heard, &properties] {
        if (parser.lastStart() && *parser.lastStart() > slack)
            heard = true;
        for (const QuietPlace& silence : parser.segments()) {
            if (silence.endSeconds - 0.1 < properties.durationSec - slack)
                heard = true;
        }
    };
    Media::FfmpegCallbacks callbacks;
    callbacks.onLog = [&parser, &hear](const QString& line) {
        parser.track(line);
        hear();
    };
    // Read where the log has caught up with the statistics: they come
    // through two pipes, and a report of a later time may be read before the
    // start of a silence logged earlier.
    double reached = 0;
    callbacks.onProgress = [&reached](double seconds) { reached = seconds; };
    const QDeadlineTimer deadline(limit);
    if (stop.stop_requested() || deadline.hasExpired())
        return Sound::unknown;
    const Media::FfmpegOutcome outcome = Media::runFfmpeg(
        Cmd::Silence::detect(path, config),
        [&] {
            if (!parser.lastStart() && reached > Cmd::Silence::shortestSilenceSeconds + slack)
                heard = true;
            return heard || stop.stop_requested() || deadline.hasExpired();
        },
        callbacks);
    if (heard)
        return Sound::heard;
    if (!outcome.succeeded())
        return Sound::unknown;
    return parser.segments().isEmpty() ? Sound::heard : Sound::none;
}
