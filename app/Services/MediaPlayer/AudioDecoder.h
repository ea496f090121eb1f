#pragma once

#include <QString>

#include <memory>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct SwrContext;
struct AVPacket;
struct AVFrame;

namespace MediaPlayback {

// Decodes the first audio stream of one file to 48 kHz stereo float frames.
// Positions are frames of that output from the file's time zero, and seeks
// land on the exact frame. Not thread-safe: one user at a time.
class AudioDecoder {
public:
    // Nothing (and `error` set) when the file holds no decodable audio.
    static std::unique_ptr<AudioDecoder> open(const QString& path, QString* error = nullptr);
    ~AudioDecoder();

    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Writes up to `frames` interleaved frames from the current position and
    // answers how many it wrote; fewer only at the end of the stream.
    qint64 read(float* out, qint64 frames);
    // Moves to output frame `frame`; the next read starts exactly there.
    void seek(qint64 frame);
    qint64 position() const { return m_position; }

private:
    AudioDecoder() = default;
    // Decodes until some frames are pending or the stream has ended.
    void decodeMore();
    void appendResampled(const AVFrame* frame);
    void appendAt(qint64 start, const float* data, qint64 frames);
    bool resetResampler();

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwrContext* m_resampler = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_stream = -1;
    double m_timeBase = 0;
    double m_origin = 0; // the file's time zero, in seconds of the stream's clock

    std::vector<float> m_pending; // decoded frames from m_position on
    size_t m_pendingStart = 0;   // index (in samples) of m_position inside m_pending
    qint64 m_position = 0;
    bool m_needBase = true; // the next decoded frame fixes where decoding stands
    bool m_demuxEnded = false;
    bool m_ended = false;
    std::vector<float> m_scratch;
};

} // namespace MediaPlayback
