#include "Features/Recording/Services/FileWriter.h"

#include "Features/Recording/Models/RecordingError.h"
#include "Features/Recording/Services/Mp4Fragments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <mutex>
#include <vector>

#include <sys/resource.h>

Q_LOGGING_CATEGORY(lcRecordingFileWriter, "Recording.FileWriter")

namespace Recording {

namespace {

    using std::chrono::nanoseconds;

    // A source this far behind the recording clock is padded, once it has
    // been silent for `silenceBeforePadding` while the others went on.
    constexpr nanoseconds lagBeforePadding = std::chrono::milliseconds(100);
    // Longer than a drain thread of a loaded machine is kept waiting.
    constexpr nanoseconds silenceBeforePadding = std::chrono::seconds(2);
    // The most one wait between two chunks counts toward a silence: a
    // stall holds every source alike, and the backlog the others then hand
    // over at once is no time at all.
    constexpr nanoseconds longestFlowStep = std::chrono::milliseconds(250);
    // How much recording passes between two looks at the room left.
    constexpr nanoseconds roomCheckInterval = std::chrono::seconds(1);
    constexpr auto markerSuffix = ".recording";
    // A recovered file nobody has opened or looked at yet.
    constexpr auto recoveredSuffix = ".recovered";

    QString hiddenBeside(const QString& filePath, const char* suffix)
    {
        const QFileInfo info(filePath);
        return info.dir().filePath(QLatin1Char('.') + info.fileName() + QLatin1String(suffix));
    }

    // The files named by the hidden markers with `suffix` in `dir`.
    QStringList markedFiles(const QDir& dir, const char* suffix)
    {
        QStringList files;
        const QStringList markers
            = dir.entryList({QStringLiteral(".*") + QLatin1String(suffix)}, QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& markerName : markers) {
            const QString name = markerName.mid(1, markerName.size() - 1 - int(qstrlen(suffix)));
            if (!name.isEmpty())
                files.append(dir.filePath(name));
        }
        return files;
    }

    QString averror(int code)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        return QString::fromUtf8(text);
    }

    std::exception_ptr ffmpegError(const QString& what, int code)
    {
        return std::make_exception_ptr(RecordingError(what + QStringLiteral(": ") + averror(code)));
    }

    int64_t samplesIn(nanoseconds time, int rate)
    {
        return av_rescale(time.count(), rate, 1'000'000'000);
    }

    // The file system takes no more: full, over the quota, or over the
    // largest file it allows this process.
    bool isOutOfRoom(int code)
    {
        return code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT) || code == AVERROR(EFBIG);
    }

    // Why the file system refused a write with `code`, one of those
    // `isOutOfRoom` names; each asks the user for a different remedy, so a
    // size limit is not passed off as a full disk.
    Health::DiskFull refusedWrite(const QString& folder, int code)
    {
        const QString where = QDir::toNativeSeparators(folder);
        if (code == AVERROR(EDQUOT)) {
            return {QStringLiteral("The recording was stopped because the disk quota for %1 is used up. Free some "
                                   "space before recording again.")
                        .arg(where),
                QStringLiteral("Disk quota used up")};
        }
        if (code != AVERROR(EFBIG)) {
            return {QStringLiteral("The recording was stopped because the disk holding %1 is full. Free some space "
                                   "before recording again.")
                        .arg(where)};
        }
        // The process's own limit, when it has one; otherwise the largest
        // file the file system can hold.
        rlimit limit {};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            return {QStringLiteral("The recording was stopped because its file reached %1, the largest file the "
                                   "system lets Orvanta write (its file size limit). Raise that limit before "
                                   "recording again.")
                        .arg(QLocale().formattedDataSize(qint64(limit.rlim_cur))),
                QStringLiteral("File size limit reached")};
        }
        return {QStringLiteral("The recording was stopped because its file reached the largest file the file system "
                               "holding %1 can store. Choose a recordings folder on another disk before recording "
                               "again.")
                    .arg(where),
            QStringLiteral("File size limit reached")};
    }

    QString almostFull(const QString& folder, qint64 free)
    {
        return QStringLiteral("The recording was stopped because the disk is almost full: only %1 is free in %2. Free "
                              "some space before recording again.")
            .arg(QLocale().formattedDataSize(free), QDir::toNativeSeparators(folder));
    }

    // Cuts the file at `path` back to its last whole fragment, or removes it
    // when it has none. Whether a file is left.
    bool cutBackToWholeFragments(const QString& path)
    {
        const Mp4FragmentScan scan = scanMp4Fragments(path);
        if (scan.fragments == 0) {
            qCInfo(lcRecordingFileWriter, "Removed %s: the recording ended before any audio was kept",
                qUtf8Printable(path));
            QFile::remove(path);
            return false;
        }
        if (scan.wholeLength < scan.fileLength)
            QFile::resize(path, scan.wholeLength);
        qCInfo(lcRecordingFileWriter, "Kept %d fragments of %s, %lld of %lld bytes", scan.fragments,
            qUtf8Printable(path), static_cast<long long>(scan.wholeLength), static_cast<long long>(scan.fileLength));
        return true;
    }

    struct Track {
        TrackID id;
        FileWriter::TrackConfig config;
        AVStream* stream = nullptr;
        AVCodecContext* encoder = nullptr;
        SwrContext* converter = nullptr;
        int converterChannels = 0;
        AVAudioFifo* fifo = nullptr;
        AVFrame* frame = nullptr;
        // Samples handed to the encoder so far: the track's time.
        int64_t samples = 0;
        int64_t encodedSamples = 0;
        bool heard = false;
        // How long the others have gone on arriving since this track's
        // latest chunk.
        nanoseconds silentFor { 0 };
        // Padded for falling behind the other track: its late audio, when it
        // comes, gives up what the silence already stands for.
        bool paddedAhead = false;

        int rate() const { return static_cast<int>(config.sampleRate); }
        nanoseconds time() const { return nanoseconds(av_rescale(samples, 1'000'000'000, rate())); }

        ~Track()
        {
            av_frame_free(&frame);
            av_audio_fifo_free(fifo);
            swr_free(&converter);
            avcodec_free_context(&encoder);
        }
    };

} // namespace

struct FileWriter::Impl {
    std::mutex mutex;
    QString folder;
    QString path;
    QString marker;
    RecordingRoom room;
    std::optional<Core::Channel<Health::Event>> health;
    FileWriter::Clock now;
    std::optional<nanoseconds> lastArrival;
    std::vector<std::unique_ptr<Track>> tracks;
    AVFormatContext* format = nullptr;
    bool frozen = false;
    bool started = false;
    bool failed = false;
    bool closed = false;
    // The file was ended early for want of room, and is whole.
    bool ended = false;
    nanoseconds nextRoomCheck { 0 };
    std::optional<nanoseconds> epoch;
    nanoseconds pausedTotal { 0 };
    std::optional<nanoseconds> pausedAt;
    // The end of the latest audio written, on the recording's time line.
    nanoseconds clock { 0 };

    Track* find(const TrackID& id)
    {
        for (auto& track : tracks) {
            if (track->id == id)
                return track.get();
        }
        return nullptr;
    }

    void report(std::exception_ptr error)
    {
        if (health)
            health->push(Health::WriterFailed { std::move(error) });
    }

    void removeFiles()
    {
        QFile::remove(path);
        QFile::remove(marker);
    }

    void releaseFormat()
    {
        if (!format)
            return;
        if (format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
        format = nullptr;
    }

    int openTrack(Track& track)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            return AVERROR_ENCODER_NOT_FOUND;
        track.encoder = avcodec_alloc_context3(codec);
        if (!track.encoder)
            return AVERROR(ENOMEM);
        AVCodecContext* encoder = track.encoder;
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder->sample_rate = track.rate();
        encoder->bit_rate = track.config.bitRate;
        av_channel_layout_default(&encoder->ch_layout, track.config.channels);
        encoder->time_base = AVRational { 1, track.rate() };
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int err = avcodec_open2(encoder, codec, nullptr); err < 0)
            return err;

        track.stream = avformat_new_stream(format, nullptr);
        if (!track.stream)
            return AVERROR(ENOMEM);
        track.stream->time_base = encoder->time_base;
        if (int err = avcodec_parameters_from_context(track.stream->codecpar, encoder); err < 0)
            return err;
        const QByteArray name = track.id.rawValue.toUtf8();
        av_dict_set(&track.stream->metadata, "handler_name", name.constData(), 0);
        av_dict_set(&track.stream->metadata, "title", name.constData(), 0);

        track.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, track.config.channels, encoder->frame_size * 4);
        track.frame = av_frame_alloc();
        if (!track.fifo || !track.frame)
            return AVERROR(ENOMEM);
        return 0;
    }

    // Opens the encoders and writes the file's header; false (reported)
    // when the file cannot be started, which then is removed.
    bool start()
    {
        int err = 0;
        for (auto& track : tracks) {
            if ((err = openTrack(*track)) < 0)
                break;
        }
        if (err >= 0) {
            AVDictionary* options = nullptr;
            // Whole fragments of one second behind an empty header: a crash
            // loses at most the fragment being written.
            av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
            av_dict_set(&options, "frag_duration", "1000000", 0);
            err = avformat_write_header(format, &options);
            av_dict_free(&options);
        }
        if (err < 0) {
            qCCritical(lcRecordingFileWriter, "Failed to start writing: %s", qUtf8Printable(averror(err)));
            report(ffmpegError(QStringLiteral("Writer failed to start"), err));
            failed = true;
            releaseFormat();
            removeFiles();
            return false;
        }
        avio_flush(format->pb);
        started = true;
        return true;
    }

    // A write failed: the file is cut back to its whole fragments at once,
    // so it is readable without waiting for the next start's recovery, and
    // nothing more is written. A full disk ends the recording.
    void fail(const Track& track, int err)
    {
        qCCritical(lcRecordingFileWriter, "Failed to append buffer to track %s: %s", qUtf8Printable(track.id.rawValue),
            qUtf8Printable(averror(err)));
        failed = true;
        releaseFormat();
        cutBackToWholeFragments(path);
        QFile::remove(marker);
        if (isOutOfRoom(err)) {
            ended = true;
            reportOutOfRoom(refusedWrite(folder, err));
        } else {
            report(ffmpegError(QStringLiteral("Could not write the recording file"), err));
        }
    }

    void reportOutOfRoom(Health::DiskFull why)
    {
        qCWarning(lcRecordingFileWriter, "%s", qUtf8Printable(why.message));
        if (health)
            health->push(std::move(why));
    }

    // The disk is almost full: the file is completed while it still can be.
    void endForRoom(qint64 free)
    {
        const int err = complete();
        releaseFormat();
        if (err < 0)
            cutBackToWholeFragments(path);
        QFile::remove(marker);
        ended = true;
        reportOutOfRoom(Health::DiskFull {almostFull(folder, free)});
    }

    // Sends one frame (or the end, for null) and writes what comes out.
    int encode(Track& track, AVFrame* frame)
    {
        int err = avcodec_send_frame(track.encoder, frame);
        if (err < 0)
            return err;
        AVPacket* packet = av_packet_alloc();
        if (!packet)
            return AVERROR(ENOMEM);
        while ((err = avcodec_receive_packet(track.encoder, packet)) >= 0) {
            av_packet_rescale_ts(packet, track.encoder->time_base, track.stream->time_base);
            packet->stream_index = track.stream->index;
            err = av_interleaved_write_frame(format, packet);
            if (err < 0)
                break;
        }
        av_packet_free(&packet);
        return err == AVERROR(EAGAIN) || err == AVERROR_EOF ? 0 : err;
    }

    // Encodes whole frames from the track's queue; at the end, the rest too.
    int encodeQueued(Track& track, bool all)
    {
        const int frameSize = track.encoder->frame_size;
        while (av_audio_fifo_size(track.fifo) >= frameSize || (all && av_audio_fifo_size(track.fifo) > 0)) {
            const int count = std::min(frameSize, av_audio_fifo_size(track.fifo));
            AVFrame* frame = track.frame;
            av_frame_unref(frame);
            frame->nb_samples = count;
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = track.rate();
            av_channel_layout_copy(&frame->ch_layout, &track.encoder->ch_layout);
            if (int err = av_frame_get_buffer(frame, 0); err < 0)
                return err;
            av_audio_fifo_read(track.fifo, reinterpret_cast<void**>(frame->data), count);
            frame->pts = track.encodedSamples;
            track.encodedSamples += count;
            if (int err = encode(track, frame); err < 0)
                return err;
        }
        return 0;
    }

    int pad(Track& track, nanoseconds until)
    {
        int64_t missing = samplesIn(until, track.rate()) - track.samples;
        if (missing <= 0)
            return 0;
        constexpr int block = 4096;
        std::vector<float> zeros(block, 0.0f);
        std::vector<void*> planes(track.config.channels, zeros.data());
        while (missing > 0) {
            const int count = static_cast<int>(std::min<int64_t>(missing, block));
            if (av_audio_fifo_write(track.fifo, planes.data(), count) < count)
                return AVERROR(ENOMEM);
            track.samples += count;
            missing -= count;
            if (int err = encodeQueued(track, false); err < 0)
                return err;
        }
        return 0;
    }

    int append(Track& track, const AudioChunk& chunk, int skipFrames)
    {
        if (!track.converter || track.converterChannels != chunk.channels) {
            swr_free(&track.converter);
            AVChannelLayout in {};
            av_channel_layout_default(&in, chunk.channels);
            int err = swr_alloc_set_opts2(&track.converter, &track.encoder->ch_layout, AV_SAMPLE_FMT_FLTP, track.rate(),
                &in, AV_SAMPLE_FMT_FLT, track.rate(), 0, nullptr);
            av_channel_layout_uninit(&in);
            if (err < 0 || (err = swr_init(track.converter)) < 0)
                return err;
            track.converterChannels = chunk.channels;
        }
        const int count = chunk.frameCount - skipFrames;
        const float* first = chunk.samples() + static_cast<std::ptrdiff_t>(skipFrames) * chunk.channels;
        std::vector<std::vector<float>> planar(track.config.channels, std::vector<float>(count));
        std::vector<uint8_t*> out(track.config.channels);
        for (int c = 0; c < track.config.channels; ++c)
            out[c] = reinterpret_cast<uint8_t*>(planar[c].data());
        const uint8_t* in = reinterpret_cast<const uint8_t*>(first);
        const int converted = swr_convert(track.converter, out.data(), count, &in, count);
        if (converted < 0)
            return converted;
        std::vector<void*> planes(out.begin(), out.end());
        if (av_audio_fifo_write(track.fifo, planes.data(), converted) < converted)
            return AVERROR(ENOMEM);
        track.samples += converted;
        return encodeQueued(track, false);
    }

    void write(const AudioChunk& chunk)
    {
        Track* track = find(chunk.track);
        if (!track) {
            qCCritical(lcRecordingFileWriter, "Write to unknown track: %s", qUtf8Printable(chunk.track.rawValue));
            return;
        }
        if (!frozen) {
            frozen = true;
            if (!start())
                return;
        }
        if (!started || failed || closed || ended || chunk.frameCount <= 0 || chunk.channels <= 0)
            return;
        // Audio captured once a pause began stays out of the file.
        if (pausedAt && chunk.captureTime >= *pausedAt)
            return;
        if (!epoch)
            epoch = chunk.captureTime;

        // Samples captured before the recording's zero are cut, so a source
        // that starts late cannot move the time line back.
        int skip = 0;
        if (chunk.captureTime < *epoch) {
            const int64_t early = samplesIn(*epoch - chunk.captureTime, track->rate());
            if (early >= chunk.frameCount)
                return;
            skip = static_cast<int>(early);
        }
        const nanoseconds start = std::max(nanoseconds(0), chunk.captureTime - *epoch - pausedTotal);
        if (track->paddedAhead && track->time() > start) {
            skip = static_cast<int>(std::max<int64_t>(skip, std::min<int64_t>(chunk.frameCount, samplesIn(track->time() - start, track->rate()))));
            if (skip >= chunk.frameCount)
                return;
        }
        track->paddedAhead = false;

        // A source that starts late starts in silence, and one that fell
        // silent for a while picks up where the clock is.
        int err = 0;
        if (!track->heard || start - track->time() > lagBeforePadding)
            err = pad(*track, start);
        track->heard = true;
        if (err >= 0)
            err = append(*track, chunk, skip);
        if (err < 0) {
            fail(*track, err);
            return;
        }
        clock = std::max(clock, track->time());

        // A silent source must not hold back the muxer's interleaving; a
        // late one must not lose what it still delivers.
        const nanoseconds arrived = now();
        const nanoseconds step = lastArrival ? std::clamp(arrived - *lastArrival, nanoseconds(0), longestFlowStep) : nanoseconds(0);
        lastArrival = arrived;
        track->silentFor = nanoseconds(0);
        for (auto& other : tracks) {
            if (other.get() == track)
                continue;
            other->silentFor += step;
            if (clock - other->time() > lagBeforePadding && other->silentFor >= silenceBeforePadding) {
                if ((err = pad(*other, clock)) < 0) {
                    fail(*other, err);
                    return;
                }
                other->paddedAhead = true;
            }
        }
        avio_flush(format->pb);
        if (format->pb->error < 0) {
            fail(*track, format->pb->error);
            return;
        }
        if (clock >= nextRoomCheck) {
            nextRoomCheck = clock + roomCheckInterval;
            const qint64 free = room.freeSpace ? room.freeSpace(folder) : -1;
            if (free >= 0 && free < room.toGoOn)
                endForRoom(free);
        }
    }

    // Pads every track to the clock, drains the encoders and completes the
    // file. Returns the first error.
    int complete()
    {
        int err = 0;
        for (auto& track : tracks) {
            if (err >= 0)
                err = pad(*track, clock);
            if (err >= 0)
                err = encodeQueued(*track, true);
            if (err >= 0)
                err = encode(*track, nullptr);
        }
        if (err >= 0)
            err = av_write_trailer(format);
        if (err >= 0)
            avio_flush(format->pb);
        return err;
    }

    bool anyAudio() const
    {
        return std::any_of(tracks.begin(), tracks.end(), [](const auto& track) { return track->samples > 0; });
    }

    QString finish()
    {
        if (closed)
            return path;
        closed = true;
        if (ended) {
            if (!QFile::exists(path))
                throw RecordingError(QStringLiteral("No audio was recorded"));
            return path;
        }
        if (!started || !anyAudio()) {
            releaseFormat();
            removeFiles();
            throw RecordingError(QStringLiteral("No audio was recorded"));
        }
        const int err = failed ? 0 : complete();
        releaseFormat();
        if (err < 0) {
            // Cut back now rather than at the next start: what was written
            // whole is readable at once.
            qCCritical(lcRecordingFileWriter, "Failed to finish %s: %s", qUtf8Printable(path), qUtf8Printable(averror(err)));
            cutBackToWholeFragments(path);
            QFile::remove(marker);
            throw RecordingError(QStringLiteral("Writer finished with error"), ffmpegError(QStringLiteral("Could not complete the recording file"), err));
        }
        if (failed) {
            throw RecordingError(QStringLiteral("Writer finished with error"));
        }
        QFile::remove(marker);
        return path;
    }

    void cancel()
    {
        if (closed)
            return;
        closed = true;
        releaseFormat();
        removeFiles();
    }
};

std::chrono::nanoseconds FileWriter::steadyNow()
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

FileWriter::FileWriter(const QString& directory, const QString& prefix,
    std::optional<Core::Channel<Health::Event>> health, RecordingRoom room, Clock now)
    : d(std::make_unique<Impl>())
{
    d->health = std::move(health);
    d->now = std::move(now);
    d->folder = directory;
    d->room = std::move(room);
    const QDir dir(directory);
    if (!dir.exists())
        throw RecordingError(QStringLiteral("The recordings folder %1 does not exist. Choose another folder in the settings.")
                                 .arg(QDir::toNativeSeparators(directory)));
    const qint64 free = d->room.freeSpace ? d->room.freeSpace(directory) : -1;
    if (free >= 0 && free < d->room.toStart) {
        const QLocale locale;
        throw RecordingError(
            QStringLiteral("There is not enough free space to record in %1: %2 is free, and a recording needs %3 to "
                           "start. Free some space and try again.")
                .arg(QDir::toNativeSeparators(directory), locale.formattedDataSize(free),
                    locale.formattedDataSize(d->room.toStart)));
    }

    // The name is taken by creating the file, so two writers never share it.
    for (int n = 0;; ++n) {
        const QString name = n == 0 ? prefix : QStringLiteral("%1 %2").arg(prefix).arg(n);
        const QString candidate = dir.filePath(name + QStringLiteral(".mp4"));
        if (QFile::exists(candidate))
            continue;
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            d->path = candidate;
            break;
        }
        if (QFile::exists(candidate))
            continue;
        throw RecordingError(QStringLiteral("Could not create the recording file %1: %2. Check that the folder is writable.")
                                 .arg(QDir::toNativeSeparators(candidate), file.errorString()));
    }
    d->marker = markerPath(d->path);

    QFile marker(d->marker);
    int err = marker.open(QIODevice::WriteOnly) ? 0 : AVERROR(EACCES);
    marker.close();
    if (err >= 0)
        err = avformat_alloc_output_context2(&d->format, nullptr, "mp4", QFile::encodeName(d->path).constData());
    if (err >= 0)
        err = avio_open(&d->format->pb, QFile::encodeName(d->path).constData(), AVIO_FLAG_WRITE);
    if (err < 0) {
        d->releaseFormat();
        d->removeFiles();
        throw RecordingError(QStringLiteral("Could not create the recording file %1. Check that the folder is writable.")
                                 .arg(QDir::toNativeSeparators(d->path)),
            ffmpegError(QStringLiteral("Could not open the file"), err));
    }
}

FileWriter::~FileWriter()
{
    try {
        std::lock_guard lock(d->mutex);
        d->finish();
    } catch (const std::exception&) {
        // Already logged, or there was nothing to keep.
    }
}

QString FileWriter::outputPath() const
{
    return d->path;
}

QString FileWriter::markerPath(const QString& filePath)
{
    return hiddenBeside(filePath, markerSuffix);
}

QString FileWriter::recoveredMarkerPath(const QString& filePath)
{
    return hiddenBeside(filePath, recoveredSuffix);
}

void FileWriter::addTrack(const TrackID& id, const TrackConfig& config)
{
    std::lock_guard lock(d->mutex);
    if (d->frozen)
        throw RecordingError(QStringLiteral("Cannot add track after writing has begun"));
    if (d->find(id))
        return;
    if (config.channels <= 0 || config.sampleRate <= 0 || config.bitRate <= 0) {
        qCCritical(lcRecordingFileWriter, "Cannot add track %s to writer", qUtf8Printable(id.rawValue));
        return;
    }
    auto track = std::make_unique<Track>();
    track->id = id;
    track->config = config;
    d->tracks.push_back(std::move(track));
}

void FileWriter::write(const AudioChunk& chunk)
{
    std::lock_guard lock(d->mutex);
    d->write(chunk);
}

void FileWriter::pause(std::chrono::nanoseconds at)
{
    std::lock_guard lock(d->mutex);
    if (!d->pausedAt)
        d->pausedAt = at;
}

void FileWriter::resume(std::chrono::nanoseconds at)
{
    std::lock_guard lock(d->mutex);
    if (!d->pausedAt)
        return;
    // A pause before the first chunk moves nothing: the clock starts later.
    if (d->epoch)
        d->pausedTotal += std::max(nanoseconds(0), at - std::max(*d->pausedAt, *d->epoch));
    d->pausedAt.reset();
}

QString FileWriter::finish()
{
    std::lock_guard lock(d->mutex);
    return d->finish();
}

void FileWriter::cancel()
{
    std::lock_guard lock(d->mutex);
    d->cancel();
}

void FileWriter::recover(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& path : markedFiles(dir, markerSuffix)) {
        const QString marker = markerPath(path);
        // The marker is renamed, not removed, so that a crash between the
        // two never loses the word that the file waits for its user.
        if (QFileInfo(path).isFile() && cutBackToWholeFragments(path)) {
            QFile::remove(recoveredMarkerPath(path));
            if (QFile::rename(marker, recoveredMarkerPath(path)))
                continue;
        }
        QFile::remove(marker);
    }
}

QStringList FileWriter::recovered(const QString& folder)
{
    QStringList files;
    for (const QString& path : markedFiles(QDir(folder), recoveredSuffix)) {
        if (QFileInfo(path).isFile())
            files.append(path);
        else
            QFile::remove(recoveredMarkerPath(path));
    }
    return files;
}

void FileWriter::settleRecovered(const QString& filePath)
{
    QFile::remove(recoveredMarkerPath(filePath));
}

} // namespace Recording
