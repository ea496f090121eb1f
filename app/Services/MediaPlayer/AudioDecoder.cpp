/*
 * Turns a file's compressed audio into 48 kHz stereo float frames on demand. read empties
 * m_pending and, when it runs dry, calls decodeMore, which moves packets through the codec;
 * appendResampled converts each decoded frame and appendAt places the result on the timeline. The
 * methods share one invariant: the sample at m_pendingStart in m_pending belongs to output frame
 * m_position, so the two advance together. seek either skips within m_pending or restarts the
 * demuxer, codec and resampler.
 */
#include "Services/MediaPlayer/AudioDecoder.h"

#include "Utilities/Media/MediaInput.h"
#include "Services/MediaPlayer/AudioFormat.h"
#include "Services/MediaPlayer/MediaFile.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace MediaPlayback {

namespace {

// A gap before the first decoded frame is filled with silence, but never more
// than this, so a broken time stamp cannot ask for gigabytes of zeros.
constexpr qint64 kMaximumGapFrames = qint64(kSampleRate) * 60 * 60;

} // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::open(const QString& path, QString* error)
{
    auto fail = [&](const QString& message) -> std::unique_ptr<AudioDecoder> {
        if (error)
            *error = message;
        return nullptr;
    };
    // The decoder owns each piece from the moment it is stored, so an early return frees a
    // half-built one through the destructor; the libraries' free functions accept null.
    std::unique_ptr<AudioDecoder> decoder(new AudioDecoder);
    decoder->m_format = Media::openInput(path).release();
    if (!decoder->m_format)
        return fail(QStringLiteral("The file could not be read as media."));
    const AVCodec* codec = nullptr;
    // With several audio streams, the one libavformat ranks best is decoded. The call also finds
    // the decoder for it.
    decoder->m_stream = av_find_best_stream(decoder->m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (decoder->m_stream < 0 || !codec)
        return fail(QStringLiteral("The file holds no audio that can be played."));
    AVStream* stream = decoder->m_format->streams[decoder->m_stream];
    decoder->m_codec = avcodec_alloc_context3(codec);
    if (!decoder->m_codec || avcodec_parameters_to_context(decoder->m_codec, stream->codecpar) < 0
        || avcodec_open2(decoder->m_codec, codec, nullptr) < 0)
        return fail(QStringLiteral("The file's audio cannot be decoded."));
    decoder->m_timeBase = av_q2d(stream->time_base);
    decoder->m_origin = MediaFile::originSeconds(decoder->m_format);
    decoder->m_packet = av_packet_alloc();
    decoder->m_frame = av_frame_alloc();
    // The resampler comes last because it is set up from the sample format and rate of the opened
    // codec.
    if (!decoder->m_packet || !decoder->m_frame || !decoder->resetResampler())
        return fail(QStringLiteral("The file's audio cannot be converted for playback."));
    return decoder;
}

AudioDecoder::~AudioDecoder()
{
    swr_free(&m_resampler);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
}

// Builds a new resampler from the codec's format. seek calls it as well, because the old one may
// still hold samples from before the jump.
bool AudioDecoder::resetResampler()
{
    swr_free(&m_resampler);
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, kChannels);
    AVChannelLayout input;
    if (m_codec->ch_layout.nb_channels > 0)
        av_channel_layout_copy(&input, &m_codec->ch_layout);
    else
        av_channel_layout_default(&input, 1);
    const int status = swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_FLT, kSampleRate, &input,
        m_codec->sample_fmt, m_codec->sample_rate, 0, nullptr);
    // Taken before the uninit below, which zeroes the layout.
    const bool mono = input.nb_channels == 1;
    av_channel_layout_uninit(&input);
    av_channel_layout_uninit(&stereo);
    if (status < 0)
        return false;
    if (mono) {
        // A mono recording sounds at its own level on both sides, not 3 dB down.
        const double toBothSides[2] = {1.0, 1.0};
        // The matrix has to be set before swr_init. Its stride is 1 because each output channel
        // has one coefficient, for the single input channel.
        swr_set_matrix(m_resampler, toBothSides, 1);
    }
    return swr_init(m_resampler) >= 0;
}

qint64 AudioDecoder::read(float* out, qint64 frames)
{
    qint64 written = 0;
    while (written < frames) {
        // m_pending counts samples, positions count frames: 2048 samples with 48 already taken
        // leave 2000, which is 1000 frames.
        const qint64 pending = static_cast<qint64>(m_pending.size() - m_pendingStart) / kChannels;
        if (pending > 0) {
            const qint64 take = std::min(pending, frames - written);
            std::memcpy(out + written * kChannels, m_pending.data() + m_pendingStart,
                sizeof(float) * static_cast<size_t>(take * kChannels));
            m_pendingStart += static_cast<size_t>(take * kChannels);
            written += take;
            m_position += take;
            continue;
        }
        m_pending.clear();
        m_pendingStart = 0;
        // Checked only once m_pending is empty, so the last frames, decoded in the same call that
        // set m_ended, are still handed out.
        if (m_ended)
            break;
        decodeMore();
    }
    return written;
}

void AudioDecoder::seek(qint64 frame)
{
    frame = std::max<qint64>(frame, 0);
    const qint64 pending = static_cast<qint64>(m_pending.size() - m_pendingStart) / kChannels;
    // With m_position 1000 and 500 frames pending, a seek to 1200 moves m_pendingStart on by 400
    // samples; a seek to 1500 or to 999 takes the full path below.
    if (frame >= m_position && frame < m_position + pending) {
        // Already decoded: skip ahead inside what is pending.
        m_pendingStart += static_cast<size_t>((frame - m_position) * kChannels);
        m_position = frame;
        return;
    }
    // From output frames to the stream's own clock: frame 96000 is 2 s, an origin of 0.5 s makes
    // it 2.5 s, and a time base of 1/1000 gives a target of 2500.
    const double seconds = secondsFromFrames(frame) + m_origin;
    const auto target = static_cast<int64_t>(seconds / m_timeBase);
    // The target is also the upper bound, so the demuxer may land before it but not after it.
    avformat_seek_file(m_format, m_stream, INT64_MIN, target, target, AVSEEK_FLAG_BACKWARD);
    // Needed even after the end of the stream: a drained codec keeps answering end-of-file until
    // it is flushed.
    avcodec_flush_buffers(m_codec);
    resetResampler();
    m_pending.clear();
    m_pendingStart = 0;
    m_position = frame;
    m_needBase = true;
    m_demuxEnded = false;
    m_ended = false;
}

// Asks the codec for a frame first and feeds it a packet only when it has none ready, so one
// packet may yield several frames.
void AudioDecoder::decodeMore()
{
    while (m_pending.size() == m_pendingStart && !m_ended) {
        const int received = avcodec_receive_frame(m_codec, m_frame);
        if (received == 0) {
            appendResampled(m_frame);
            av_frame_unref(m_frame);
            continue;
        }
        if (received == AVERROR_EOF) {
            // Whatever the resampler still holds ends the stream.
            appendResampled(nullptr);
            m_ended = true;
            break;
        }
        // The codec gave neither a frame nor end-of-file although no packets are left; stopping
        // here keeps the loop from spinning forever.
        if (m_demuxEnded) {
            m_ended = true;
            break;
        }
        const int status = av_read_frame(m_format, m_packet);
        // A read error is treated like the end of the file. The null packet makes the codec
        // release the frames it still holds, after which it answers end-of-file.
        if (status < 0) {
            m_demuxEnded = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_stream)
            avcodec_send_packet(m_codec, m_packet); // a damaged packet is skipped
        av_packet_unref(m_packet);
    }
}

// A null frame drains the resampler instead of feeding it.
void AudioDecoder::appendResampled(const AVFrame* frame)
{
    const int inputSamples = frame ? frame->nb_samples : 0;
    // An upper bound that includes samples the resampler has buffered; produced tells how many
    // frames really came out.
    const int capacity = swr_get_out_samples(m_resampler, inputSamples);
    if (capacity <= 0)
        return;
    m_scratch.resize(static_cast<size_t>(capacity) * kChannels);
    auto* outputPlanes = reinterpret_cast<uint8_t*>(m_scratch.data());
    const int produced = swr_convert(m_resampler, &outputPlanes, capacity,
        frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inputSamples);
    if (produced <= 0)
        return;

    // By default new frames follow directly on the pending ones, so small irregularities in later
    // time stamps open no gaps.
    qint64 start = m_position + static_cast<qint64>(m_pending.size() - m_pendingStart) / kChannels;
    if (m_needBase && frame) {
        const int64_t pts = frame->best_effort_timestamp;
        // A time stamp of 2400 at a time base of 1/1000 is 2.4 s; less an origin of 0.4 s that is
        // 2 s, or frame 96000.
        if (pts != AV_NOPTS_VALUE)
            start = framesFromSeconds(static_cast<double>(pts) * m_timeBase - m_origin);
        m_needBase = false;
    }
    appendAt(start, m_scratch.data(), produced);
}

void AudioDecoder::appendAt(qint64 start, const float* data, qint64 frames)
{
    const qint64 end = m_position + static_cast<qint64>(m_pending.size() - m_pendingStart) / kChannels;
    // If nothing is pending at position 0 and the first block starts at frame 1024, 1024 silent
    // frames go in ahead of it.
    if (start > end) {
        // Silence up to where the decoded frames begin.
        const qint64 gap = std::min(start - end, kMaximumGapFrames);
        m_pending.insert(m_pending.end(), static_cast<size_t>(gap * kChannels), 0.0f);
    } else if (start < end) {
        // Frames before the position asked for (a seek lands on the packet
        // before it) are dropped.
        const qint64 drop = std::min(end - start, frames);
        data += drop * kChannels;
        frames -= drop;
    }
    m_pending.insert(m_pending.end(), data, data + frames * kChannels);
}

} // namespace MediaPlayback
