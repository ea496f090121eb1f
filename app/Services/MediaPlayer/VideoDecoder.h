#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <optional>

struct AVFormatContext;
struct AVCodecContext;
struct SwsContext;
struct AVPacket;
struct AVFrame;

namespace MediaPlayback {

// Decodes the first video stream of one file to upright images (the
// stream's display-matrix rotation applied). Not thread-safe.
class VideoDecoder {
public:
    static std::unique_ptr<VideoDecoder> open(const QString& path, QString* error = nullptr);
    ~VideoDecoder();

    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // The frame on screen at `seconds` of the file's own time: the last one
    // that starts at or before it (the first frame before the first start).
    // Playing forward decodes on from the last answer; a jump back or far
    // ahead seeks and decodes from the key frame before it, so the answer is
    // exact either way. Nothing when no frame can be decoded.
    std::optional<QImage> frameAt(double seconds);

private:
    VideoDecoder() = default;
    void seekTo(double seconds);
    // The next decoded frame's time stamp, its picture in m_decoded; nothing
    // at the end of the stream.
    std::optional<double> decodeNext();
    QImage convert(const AVFrame* frame);

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwsContext* m_scaler = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_decoded = nullptr;
    AVFrame* m_current = nullptr; // the frame answered last
    AVFrame* m_ahead = nullptr;   // decoded, but later than the last answer
    int m_stream = -1;
    double m_timeBase = 0;
    double m_origin = 0;
    double m_rotation = 0; // degrees clockwise that make the picture upright
    std::optional<double> m_currentTime;
    std::optional<double> m_aheadTime;
    std::optional<double> m_convertedTime;
    QImage m_converted;
    bool m_demuxEnded = false;
    bool m_ended = false;
};

} // namespace MediaPlayback
