/*
 * Finds out whether a file has audio and video and how long it lasts. inspect gathers two lengths,
 * one declared by the header and one measured from packet time stamps, and chooseDuration settles
 * between them. originSeconds gives the start time that measured positions are counted from.
 */
#include "Services/MediaPlayer/MediaFile.h"

#include "Utilities/Media/MediaInput.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace MediaPlayback::MediaFile {

namespace {

// Cover art in a music file appears as a video stream; without this test such a file would count
// as having video.
bool isStillPicture(const AVStream* stream)
{
    return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// libavformat trims a WAV header's data size to the bytes the file holds, so
// an overstated header is read here, from the RIFF chunks themselves.
std::optional<double> wavDeclaredDuration(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;
    quint32 byteRate = 0;
    // At most 64 chunks are looked at, which bounds the work on a malformed file.
    for (int guard = 0; guard < 64; ++guard) {
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            return std::nullopt;
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        const QByteArray id = header.left(4);
        if (id == "fmt ") {
            const QByteArray format = file.read(std::min<quint32>(size, 16));
            if (format.size() < 16)
                return std::nullopt;
            // Bytes 8 to 11 of the format chunk hold the average number of bytes per second.
            byteRate = qFromLittleEndian<quint32>(format.constData() + 8);
            // Moves from the 16 bytes read to the end of the chunk: a size of 18 skips 2 more.
            // Chunks are padded to even length, hence the extra byte after an odd size.
            if (!file.seek(file.pos() - format.size() + size + (size & 1)))
                return std::nullopt;
        } else if (id == "data") {
            // Without a format chunk before the data there is no rate to divide by, and a size
            // with all bits set is taken as no declaration.
            if (byteRate == 0 || size == 0xFFFFFFFFu)
                return std::nullopt;
            // For example, 1920000 bytes at 192000 bytes per second are 10 seconds.
            return static_cast<double>(size) / byteRate;
        } else if (!file.seek(file.pos() + size + (size & 1))) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

double originSeconds(const AVFormatContext* format)
{
    if (format->start_time == AV_NOPTS_VALUE)
        return 0;
    // start_time counts microseconds, so 500000 becomes 0.5.
    return static_cast<double>(format->start_time) / AV_TIME_BASE;
}

std::optional<MediaFacts> inspect(const QString& path)
{
    const Media::Input format = Media::openInput(path);
    if (!format)
        return std::nullopt;
    MediaFacts facts;
    const int audio = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    int video = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !isStillPicture(stream)) {
            video = static_cast<int>(i);
            break;
        }
    }
    facts.hasAudio = audio >= 0;
    facts.hasVideo = video >= 0;

    // The WAV header goes first; libavformat's own duration fills in only when that gives nothing.
    facts.declaredDuration = wavDeclaredDuration(path);
    if (!facts.declaredDuration && format->duration != AV_NOPTS_VALUE && format->duration > 0)
        facts.declaredDuration = static_cast<double>(format->duration) / AV_TIME_BASE;

    const int measured = audio >= 0 ? audio : video;
    if (measured < 0)
        return facts;
    const AVStream* stream = format->streams[measured];
    const double timeBase = av_q2d(stream->time_base);
    const double origin = originSeconds(format.get());
    AVPacket* packet = av_packet_alloc();
    std::optional<double> end;
    // Walks through the whole file without decoding, so the time this takes grows with the file's
    // size.
    while (packet && av_read_frame(format.get(), packet) >= 0) {
        if (packet->stream_index == measured && packet->pts != AV_NOPTS_VALUE) {
            // With a time base of 1/1000, a packet at 9980 lasting 20 ends at 10 s, less the
            // origin. The maximum is kept because video packets need not arrive in display order.
            const double packetEnd = static_cast<double>(packet->pts + std::max<int64_t>(packet->duration, 0)) * timeBase - origin;
            if (!end || packetEnd > *end)
                end = packetEnd;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (end && *end > 0)
        facts.measuredDuration = end;
    return facts;
}

std::optional<double> chooseDuration(const MediaFacts& facts)
{
    const auto& declared = facts.declaredDuration;
    const auto& measured = facts.measuredDuration;
    if (!declared)
        return measured;
    // Declared 30 s against measured 10 s is a ratio of 3, so 10 is used; declared 14 s against 10
    // s is 1.4, so 14 stands.
    if (measured && *measured > 0 && *declared / *measured > 1.5)
        return measured;
    return declared;
}

} // namespace MediaPlayback::MediaFile
