#include "Services/MediaPlayer/VideoDecoder.h"

#include "Utilities/Media/MediaInput.h"
#include "Services/MediaPlayer/MediaFile.h"

#include <QTransform>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace MediaPlayback {

namespace {

// Playing forward decodes on from the last frame up to this far; a longer
// jump is quicker from the key frame before the target.
constexpr double kDecodeOnLimit = 2.0;
constexpr double kEpsilon = 1e-6;

} // namespace

std::unique_ptr<VideoDecoder> VideoDecoder::open(const QString& path, QString* error)
{
    auto fail = [&](const QString& message) -> std::unique_ptr<VideoDecoder> {
        if (error)
            *error = message;
        return nullptr;
    };
    std::unique_ptr<VideoDecoder> decoder(new VideoDecoder);
    decoder->m_format = Media::openInput(path).release();
    if (!decoder->m_format)
        return fail(QStringLiteral("The file could not be read as media."));
    for (unsigned i = 0; i < decoder->m_format->nb_streams; ++i) {
        const AVStream* stream = decoder->m_format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            decoder->m_stream = static_cast<int>(i);
            break;
        }
    }
    if (decoder->m_stream < 0)
        return fail(QStringLiteral("The file holds no video."));
    AVStream* stream = decoder->m_format->streams[decoder->m_stream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    decoder->m_codec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder->m_codec || avcodec_parameters_to_context(decoder->m_codec, stream->codecpar) < 0)
        return fail(QStringLiteral("The file's video cannot be decoded."));
    decoder->m_codec->thread_count = 0;
    if (avcodec_open2(decoder->m_codec, codec, nullptr) < 0)
        return fail(QStringLiteral("The file's video cannot be decoded."));
    decoder->m_timeBase = av_q2d(stream->time_base);
    decoder->m_origin = MediaFile::originSeconds(decoder->m_format);
    size_t sideDataSize = 0;
    if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &sideDataSize);
        matrix && sideDataSize >= 9 * sizeof(int32_t)) {
        const double counterclockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        if (std::isfinite(counterclockwise))
            decoder->m_rotation = -counterclockwise;
    }
    decoder->m_packet = av_packet_alloc();
    decoder->m_decoded = av_frame_alloc();
    decoder->m_current = av_frame_alloc();
    decoder->m_ahead = av_frame_alloc();
    if (!decoder->m_packet || !decoder->m_decoded || !decoder->m_current || !decoder->m_ahead)
        return fail(QStringLiteral("Not enough memory to decode the video."));
    return decoder;
}

VideoDecoder::~VideoDecoder()
{
    sws_freeContext(m_scaler);
    av_frame_free(&m_ahead);
    av_frame_free(&m_current);
    av_frame_free(&m_decoded);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
}

void VideoDecoder::seekTo(double seconds)
{
    const auto target = static_cast<int64_t>((std::max(seconds, 0.0) + m_origin) / m_timeBase);
    avformat_seek_file(m_format, m_stream, INT64_MIN, target, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(m_codec);
    av_frame_unref(m_current);
    av_frame_unref(m_ahead);
    m_currentTime.reset();
    m_aheadTime.reset();
    m_demuxEnded = false;
    m_ended = false;
}

std::optional<double> VideoDecoder::decodeNext()
{
    while (!m_ended) {
        const int received = avcodec_receive_frame(m_codec, m_decoded);
        if (received == 0) {
            const int64_t pts = m_decoded->best_effort_timestamp;
            return pts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(pts) * m_timeBase - m_origin;
        }
        if (received == AVERROR_EOF || m_demuxEnded) {
            m_ended = true;
            break;
        }
        if (av_read_frame(m_format, m_packet) < 0) {
            // The decoder drains what it holds; EOF follows.
            m_demuxEnded = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_stream)
            avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
    }
    return std::nullopt;
}

std::optional<QImage> VideoDecoder::frameAt(double seconds)
{
    if (!m_currentTime || seconds + kEpsilon < *m_currentTime || seconds > *m_currentTime + kDecodeOnLimit)
        seekTo(seconds);
    for (;;) {
        if (m_aheadTime) {
            if (*m_aheadTime > seconds + kEpsilon)
                break;
            av_frame_unref(m_current);
            av_frame_move_ref(m_current, m_ahead);
            m_currentTime = m_aheadTime;
            m_aheadTime.reset();
            continue;
        }
        const auto next = decodeNext();
        if (!next)
            break;
        av_frame_unref(m_ahead);
        av_frame_move_ref(m_ahead, m_decoded);
        m_aheadTime = next;
    }
    if (!m_currentTime && m_aheadTime) {
        // Before the first frame: show the first frame.
        av_frame_unref(m_current);
        av_frame_move_ref(m_current, m_ahead);
        m_currentTime = m_aheadTime;
        m_aheadTime.reset();
    }
    if (!m_currentTime)
        return std::nullopt;
    if (m_convertedTime != m_currentTime || m_converted.isNull()) {
        m_converted = convert(m_current);
        m_convertedTime = m_currentTime;
    }
    if (m_converted.isNull())
        return std::nullopt;
    return m_converted;
}

QImage VideoDecoder::convert(const AVFrame* frame)
{
    if (frame->width <= 0 || frame->height <= 0)
        return {};
    m_scaler = sws_getCachedContext(m_scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
        frame->width, frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return {};
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
        return {};
    const double quarterTurns = std::round(m_rotation / 90.0);
    if (quarterTurns != 0 && std::abs(m_rotation - quarterTurns * 90.0) < 1.0)
        return image.transformed(QTransform().rotate(quarterTurns * 90.0));
    if (std::abs(m_rotation) >= 1.0)
        return image.transformed(QTransform().rotate(m_rotation), Qt::SmoothTransformation);
    return image;
}

} // namespace MediaPlayback
