#include "Processing/Media/MediaDuration.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <memory>

namespace Media {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

} // namespace

std::optional<double> extractDuration(const QString& path)
{
    // Only regular files: a pipe or a device could block the probe forever.
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    // Named through the file protocol, so that no part of the name is taken
    // for another protocol or its options.
    const QByteArray location = "file:" + QFile::encodeName(info.absoluteFilePath());
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, location.constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    const std::unique_ptr<AVFormatContext, InputCloser> context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0)
        return std::nullopt;

    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        return static_cast<double>(context->duration) / AV_TIME_BASE;

    std::optional<double> longest;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
            continue;
        const double seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        if (!longest || seconds > *longest)
            longest = seconds;
    }
    return longest;
}

} // namespace Media
