#include "Processing/AudioExport/AudioStreams.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <memory>

namespace Audio {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

} // namespace

std::optional<AudioStreams> probeAudioStreams(const QString& path)
{
    // Only regular files: a pipe or a device could block the probe forever.
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    const QByteArray location = "file:" + QFile::encodeName(info.absoluteFilePath());
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, location.constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    const std::unique_ptr<AVFormatContext, InputCloser> context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0)
        return std::nullopt;

    AudioStreams result;
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        result.durationSeconds = static_cast<double>(context->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        result.streams.append({int(i), qint32(stream->id)});
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            result.durationSeconds
                = std::max(result.durationSeconds, static_cast<double>(stream->duration) * av_q2d(stream->time_base));
    }
    return result;
}

} // namespace Audio
