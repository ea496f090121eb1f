#include "Sonari/AVFileSampler.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace Sonari {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The value of sample `i` of the first channel, as a float.
float firstChannelSample(const AVFrame* frame, AVSampleFormat format, int channels, int i)
{
    const bool planar = av_sample_fmt_is_planar(format);
    const int index = planar ? i : i * channels;
    const std::uint8_t* data = frame->extended_data[0];
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        return (float(data[index]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16:
        return float(reinterpret_cast<const std::int16_t*>(data)[index]) / 32768.0f;
    case AV_SAMPLE_FMT_S32:
        return float(double(reinterpret_cast<const std::int32_t*>(data)[index]) / 2147483648.0);
    case AV_SAMPLE_FMT_S64:
        return float(double(reinterpret_cast<const std::int64_t*>(data)[index]) / 9223372036854775808.0);
    case AV_SAMPLE_FMT_FLT:
        return reinterpret_cast<const float*>(data)[index];
    case AV_SAMPLE_FMT_DBL:
        return float(reinterpret_cast<const double*>(data)[index]);
    default:
        return 0.0f;
    }
}

// The file opened and its streams probed; throws `AVFileSampler::Error`.
std::unique_ptr<AVFormatContext, InputCloser> openInput(const QString& input)
{
    const auto fail = [&input](const QString& reason) {
        throw AVFileSampler::Error(
            QStringLiteral("Unable to read the audio of “%1”: %2").arg(QFileInfo(input).fileName(), reason));
    };
    const QFileInfo info(input);
    if (!info.exists())
        fail(QStringLiteral("the file does not exist."));
    // A pipe or a device could block the reader forever.
    if (!info.isFile())
        fail(QStringLiteral("it is not a regular file."));
    // Through the file protocol, so no part of the name is taken for another
    // protocol or its options.
    const QByteArray location = "file:" + QFile::encodeName(info.absoluteFilePath());
    AVFormatContext* raw = nullptr;
    if (const int code = avformat_open_input(&raw, location.constData(), nullptr, nullptr); code < 0)
        fail(avError(code));
    std::unique_ptr<AVFormatContext, InputCloser> format(raw);
    if (const int code = avformat_find_stream_info(format.get(), nullptr); code < 0)
        fail(avError(code));
    return format;
}

} // namespace

std::optional<double> AVFileSampler::durationSeconds() const
{
    try {
        const std::unique_ptr<AVFormatContext, InputCloser> format = openInput(input);
        const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (streamIndex >= 0) {
            const AVStream* stream = format->streams[streamIndex];
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                return double(stream->duration) * av_q2d(stream->time_base);
        }
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            return double(format->duration) / AV_TIME_BASE;
    } catch (const Error&) {
    }
    return std::nullopt;
}

std::vector<float> AVFileSampler::readSamples(std::stop_token stop) const
{
    return read(0, std::move(stop));
}

std::vector<float> AVFileSampler::readSamples(int sampleRate, std::stop_token stop) const
{
    return read(sampleRate, std::move(stop));
}

std::vector<float> AVFileSampler::read(int targetRate, std::stop_token stop) const
{
    const auto checkCancelled = [&stop] {
        if (stop.stop_requested())
            throw Core::CancelledError();
    };
    const auto fail = [this](const QString& reason) {
        throw Error(QStringLiteral("Unable to read the audio of “%1”: %2").arg(QFileInfo(input).fileName(), reason));
    };

    checkCancelled();
    const std::unique_ptr<AVFormatContext, InputCloser> format = openInput(input);
    checkCancelled();

    const AVCodec* codec = nullptr;
    const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec)
        fail(QStringLiteral("the file holds no audio that can be decoded."));
    const AVStream* stream = format->streams[streamIndex];

    const std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        fail(QStringLiteral("out of memory."));
    if (const int code = avcodec_parameters_to_context(decoder.get(), stream->codecpar); code < 0)
        fail(avError(code));
    if (const int code = avcodec_open2(decoder.get(), codec, nullptr); code < 0)
        fail(avError(code));
    const int fileRate = decoder->sample_rate;
    if (fileRate <= 0)
        fail(QStringLiteral("the audio has no sample rate."));

    std::unique_ptr<SwrContext, ResamplerFreer> resampler;
    if (targetRate > 0 && targetRate != fileRate) {
        SwrContext* context = swr_alloc();
        if (!context)
            fail(QStringLiteral("out of memory."));
        resampler.reset(context);
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_opt_set_chlayout(context, "in_chlayout", &mono, 0);
        av_opt_set_chlayout(context, "out_chlayout", &mono, 0);
        av_opt_set_int(context, "in_sample_rate", fileRate, 0);
        av_opt_set_int(context, "out_sample_rate", targetRate, 0);
        av_opt_set_sample_fmt(context, "in_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
        av_opt_set_sample_fmt(context, "out_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
        if (const int code = swr_init(context); code < 0)
            fail(avError(code));
    }

    // A count the engines' 32-bit frame counts can hold.
    constexpr std::size_t maxSamples = std::numeric_limits<std::uint32_t>::max();
    std::vector<float> samples;
    std::vector<float> frameSamples;
    const auto append = [&](const float* data, int count) {
        if (count <= 0)
            return;
        if (samples.size() + std::size_t(count) > maxSamples)
            fail(QStringLiteral("the audio is too long to be transcribed in one piece."));
        if (!resampler) {
            samples.insert(samples.end(), data, data + count);
            return;
        }
        const int room = swr_get_out_samples(resampler.get(), count);
        std::vector<float> out(std::size_t(std::max(room, 0)));
        auto* outData = reinterpret_cast<std::uint8_t*>(out.data());
        const auto* inData = reinterpret_cast<const std::uint8_t*>(data);
        const int made = swr_convert(resampler.get(), &outData, room, data ? &inData : nullptr, count);
        if (made < 0)
            fail(avError(made));
        samples.insert(samples.end(), out.begin(), out.begin() + made);
    };

    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        fail(QStringLiteral("out of memory."));

    const auto drain = [&] {
        for (;;) {
            const int code = avcodec_receive_frame(decoder.get(), frame.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            if (code < 0)
                fail(avError(code));
            const auto sampleFormat = static_cast<AVSampleFormat>(frame->format);
            const int channels = std::max(frame->ch_layout.nb_channels, 1);
            frameSamples.resize(std::size_t(frame->nb_samples));
            for (int i = 0; i < frame->nb_samples; ++i)
                frameSamples[std::size_t(i)] = firstChannelSample(frame.get(), sampleFormat, channels, i);
            append(frameSamples.data(), frame->nb_samples);
            av_frame_unref(frame.get());
        }
    };

    for (;;) {
        checkCancelled();
        const int code = av_read_frame(format.get(), packet.get());
        if (code == AVERROR_EOF)
            break;
        if (code < 0)
            fail(avError(code));
        if (packet->stream_index == streamIndex) {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                fail(avError(sent));
            drain();
        } else {
            av_packet_unref(packet.get());
        }
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    if (resampler) {
        // What the resampler still holds.
        const int room = swr_get_out_samples(resampler.get(), 0);
        if (room > 0) {
            std::vector<float> out(static_cast<std::size_t>(room));
            auto* outData = reinterpret_cast<std::uint8_t*>(out.data());
            const int made = swr_convert(resampler.get(), &outData, room, nullptr, 0);
            if (made > 0)
                samples.insert(samples.end(), out.begin(), out.begin() + made);
        }
    }
    return samples;
}

} // namespace Sonari
