#include "Processing/Transcoder/Transcoder.h"

#include "Processing/Media/FfmpegProgram.h"

#include <array>
#include <charconv>
#include <cmath>

namespace Cmd {

namespace {

QStringList head()
{
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-y")};
}

QStringList inputs(const QStringList& paths)
{
    QStringList arguments;
    for (const QString& path : paths)
        arguments << QStringLiteral("-i") << Media::ffmpegFileArgument(path);
    return arguments;
}

} // namespace

QString decimal(double value)
{
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QLatin1String(".0");
    return text;
}

QStringList samples(const QString& source, const QString& destination, int track)
{
    return head() + inputs({source})
        + QStringList{QStringLiteral("-map"), QStringLiteral("0:a:%1").arg(track), QStringLiteral("-ar"),
            QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"),
            QStringLiteral("pcm_s16le"), Media::ffmpegFileArgument(destination)};
}

QStringList chunk(const QString& source, const QString& destination, double fromSecond, double toSecond)
{
    return head() + inputs({source})
        + QStringList{QStringLiteral("-ss"), decimal(fromSecond), QStringLiteral("-to"), decimal(toSecond),
            QStringLiteral("-acodec"), QStringLiteral("copy"), QStringLiteral("-vcodec"), QStringLiteral("copy"),
            Media::ffmpegFileArgument(destination)};
}

QStringList exportAudio(const QList<Media::MixSource>& sources, const QString& output)
{
    return head() + Media::mixInputs(sources, Media::MixLayout::stereo())
        + QStringList{QStringLiteral("-vn"), Media::ffmpegFileArgument(output)};
}

QStringList repackDownloads(const QStringList& paths, const QString& output)
{
    return head() + inputs(paths)
        + QStringList{QStringLiteral("-c:v"), QStringLiteral("copy"), QStringLiteral("-c:a"), QStringLiteral("copy"),
            QStringLiteral("-movflags"), QStringLiteral("faststart"), Media::ffmpegFileArgument(output)};
}

namespace Silence {

QStringList detect(const QString& path, const QList<Transcoder::Config>& config)
{
    int noise = -50;
    if (!config.isEmpty())
        noise = std::get<Transcoder::NoiseSensitivity>(config.last()).value;
    // Without the pictures, which a video would otherwise have decoded for
    // nothing.
    return head() + inputs({path})
        + QStringList{QStringLiteral("-vn"), QStringLiteral("-af"),
            QStringLiteral("silencedetect=noise=%1dB:d=%2").arg(noise).arg(shortestSilenceSeconds),
            QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
}

} // namespace Silence

} // namespace Cmd
