/*
 * Plays several inputs together on one timeline counted in seconds. open inspects them on a pool
 * thread and applyLoad, back on the main thread, gives the tracks to the engine; play, pause and
 * moveTo then start and stop the output. While the output runs, the position comes from the frames
 * it reports as heard; otherwise m_pausedAt holds it. The clock timer drives video and catches the
 * end, while the progress timer publishes time to observers. m_generation marks the current load,
 * so late results of an older one are dropped.
 */
#include "Services/MediaPlayer/MediaPlayer.h"

#include "Utilities/Media/MediaDuration.h"
#include "Services/MediaPlayer/AudioDecoder.h"
#include "Services/MediaPlayer/AudioFormat.h"
#include "Services/MediaPlayer/DeviceAudioOutput.h"
#include "Services/MediaPlayer/MediaFile.h"
#include "Services/MediaPlayer/MprisService.h"
#include "Services/MediaPlayer/PlaybackEngine.h"
#include "Services/MediaPlayer/VideoFrameCapture.h"
#include "Services/MediaPlayer/VideoPresenter.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Utilities/LogCollector/Clipboard.h"

#include <Core/Error.h>
#include <Core/MainThread.h>

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

using namespace MediaPlayback;

Q_LOGGING_CATEGORY(lcMediaPlayer, "MediaPlayer")

namespace {

// The clock is read this often while sound plays, so the end of the
// timeline is caught within its 0.05-second margin and video stays on time.
constexpr int kClockTickMs = 20;
constexpr int kProgressTickMs = 500;
// This close to the end counts as the end: the clock tick pauses there, play starts over from 0,
// and the progress tick reports 1.
constexpr double kEndMargin = 0.05;

} // namespace

// Carries one input from the pool thread to the main thread. Empty facts mean it could not be
// read; a null decoder means it has no audio or none that can be decoded.
struct MediaPlayer::LoadedInput {
    QString path;
    std::optional<MediaFacts> facts;
    std::unique_ptr<AudioDecoder> decoder;
};

MediaPlayer::MediaPlayer(std::unique_ptr<AudioOutput> output, const QString& mediaKeysName, QObject* parent)
    : QObject(parent)
    , m_output(output ? std::move(output) : std::make_unique<DeviceAudioOutput>())
    , m_engine(std::make_unique<PlaybackEngine>())
{
    MprisService::Handlers handlers;
    handlers.play = [this] { play(); };
    handlers.pause = [this] { pause(); };
    handlers.playPause = [this] { m_isPlaying ? pause() : play(); };
    handlers.raise = [this] { Q_EMIT raiseRequested(); };
    m_mpris = std::make_unique<MprisService>(std::move(handlers), mediaKeysName);

    // The timers are only set up here. The clock timer runs along with the output, the progress
    // timer from a load until stop.
    m_progressTimer.setInterval(kProgressTickMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &MediaPlayer::publishProgressTick);
    m_clockTimer.setInterval(kClockTickMs);
    connect(&m_clockTimer, &QTimer::timeout, this, &MediaPlayer::onClockTick);
}

MediaPlayer::~MediaPlayer()
{
    // The output goes first: its render function holds a plain pointer to the engine, which must
    // not be destroyed while frames are still pulled.
    stopOutput();
    m_video.reset();
}

bool MediaPlayer::servesMediaKeys() const
{
    return m_mpris->isEnabled();
}

void MediaPlayer::setShowSubtitles(bool show)
{
    if (m_showSubtitles == show)
        return;
    m_showSubtitles = show;
    Q_EMIT showSubtitlesChanged();
}

void MediaPlayer::setVolume(float volume)
{
    // The engine gets the clamped gain while m_volume keeps the value asked for: 2.0 plays at 1.5
    // but reads back as 2.0.
    m_engine->setGain(std::clamp(volume, 0.0f, 1.5f));
    if (m_volume == volume)
        return;
    m_volume = volume;
    Q_EMIT volumeChanged();
}

void MediaPlayer::assignRate(float rate)
{
    if (m_rate == rate)
        return;
    m_rate = rate;
    Q_EMIT rateChanged();
}

double MediaPlayer::position() const
{
    // The flag decides which source is valid: the heard count belongs to the current run and says
    // nothing once the output has stopped.
    if (!m_outputRunning)
        return m_pausedAt;
    return secondsFromFrames(m_engine->timelineFrameAt(m_output->heardFrames()));
}

void MediaPlayer::reset()
{
    // Stopping comes before the engine is emptied, so no render call is using the tracks. It also
    // stores a position in m_pausedAt, which is why that is zeroed afterwards.
    stop();
    // Voids a load still on the pool thread and video frames already posted to the main thread.
    ++m_generation;
    m_engine->load({});
    m_video.reset();
    m_videoTrack.reset();
    m_hasTracks = false;
    m_pausedAt = 0;
    m_appliedRate = 1.0f;

    // Assigns and signals only on a real change, so resetting a fresh player stays quiet.
    auto publish = [this](auto& field, auto value, auto signal) {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*signal)();
    };
    publish(m_currentProgress, 0.0, &MediaPlayer::currentProgressChanged);
    publish(m_currentTime, 0.0, &MediaPlayer::currentTimeChanged);
    if (m_duration) {
        m_duration.reset();
        Q_EMIT durationChanged();
    }
    publish(m_isPlaying, false, &MediaPlayer::isPlayingChanged);
    setError(QString());
    setVolume(1.0f);
    assignRate(1.0f);
    publish(m_isReady, false, &MediaPlayer::isReadyChanged);
    publish(m_hasVideo, false, &MediaPlayer::hasVideoChanged);
    if (!m_videoFrame.isNull()) {
        m_videoFrame = QImage();
        Q_EMIT videoFrameChanged();
    }
    qCInfo(lcMediaPlayer) << "MediaPlayer reset completed";
}

void MediaPlayer::open(const QList<QUrl>& inputs, bool trailingAlignment, const std::vector<double>& offsets)
{
    const quint64 generation = ++m_generation;
    QStringList paths;
    for (const QUrl& input : inputs)
        paths << (input.isLocalFile() ? input.toLocalFile() : input.toString());
    // The player may be gone before the load is done; the pointer is tested on the main thread,
    // not on the pool thread.
    const QPointer<MediaPlayer> guard(this);
    QThreadPool::globalInstance()->start([guard, generation, paths, trailingAlignment, offsets] {
        // Shared because the decoders inside cannot be copied along with the lambda.
        auto loaded = std::make_shared<std::vector<LoadedInput>>();
        for (const QString& path : paths) {
            LoadedInput input;
            input.path = path;
            input.facts = MediaFile::inspect(path);
            if (input.facts && input.facts->hasAudio)
                input.decoder = AudioDecoder::open(path);
            loaded->push_back(std::move(input));
        }
        Core::postToMain([guard, generation, trailingAlignment, offsets, loaded] {
            // A reset or a newer open since this load began voids it.
            if (!guard || guard->m_generation != generation)
                return;
            guard->applyLoad(trailingAlignment, offsets, std::move(*loaded));
        });
    });
}

void MediaPlayer::applyLoad(bool trailingAlignment, const std::vector<double>& offsets, std::vector<LoadedInput> loaded)
{
    std::vector<double> durations;
    double longest = 0;
    for (const LoadedInput& input : loaded) {
        std::optional<double> duration;
        if (input.facts)
            duration = MediaFile::chooseDuration(*input.facts);
        // An unreadable input stays in the list as a track of length 0, so the indexes still match
        // offsets. With several such inputs, the error names the last one.
        if (!duration) {
            const QString name = QFileInfo(input.path).fileName();
            qCWarning(lcMediaPlayer) << "Can't extract track duration of" << name;
            setError(QStringLiteral("“%1” could not be read as media. Check that the file exists and plays in other applications.")
                         .arg(name));
        }
        durations.push_back(duration.value_or(0.0));
        longest = std::max(longest, durations.back());
    }
    // Offsets apply only when there is one for each input; otherwise they are ignored and
    // trailingAlignment decides.
    const bool explicitOffsets = !offsets.empty() && offsets.size() == loaded.size();

    std::vector<Track> tracks;
    double timelineEnd = 0;
    std::optional<VideoTrack> video;
    for (size_t i = 0; i < loaded.size(); ++i) {
        double offset = 0;
        // Explicit offsets win over trailing alignment. With the latter, lengths of 10 and 7
        // seconds get offsets 0 and 3, so both end at 10.
        if (explicitOffsets)
            offset = std::isfinite(offsets[i]) ? offsets[i] : 0.0;
        else if (trailingAlignment)
            offset = longest - durations[i];
        timelineEnd = std::max(timelineEnd, offset + durations[i]);
        // Only the first input with video is shown; later ones contribute just their sound.
        if (!video && loaded[i].facts && loaded[i].facts->hasVideo)
            video = VideoTrack{loaded[i].path, offset};
        Track track;
        track.decoder = std::move(loaded[i].decoder);
        track.durationFrames = framesFromSeconds(durations[i]);
        track.offsetFrames = framesFromSeconds(offset);
        tracks.push_back(std::move(track));
    }
    m_engine->load(std::move(tracks));
    m_engine->setGain(std::clamp(m_volume, 0.0f, 1.5f));
    m_hasTracks = !loaded.empty();
    m_duration = timelineEnd;
    Q_EMIT durationChanged();

    m_videoTrack = video;
    if (video) {
        const QPointer<MediaPlayer> guard(this);
        const quint64 generation = m_generation;
        // The image is posted to the main thread before it touches the player. The generation test
        // drops a frame that arrives after a reset or a newer open.
        m_video = std::make_unique<VideoPresenter>(video->path, [guard, generation](const QImage& image) {
            Core::postToMain([guard, generation, image] {
                if (!guard || guard->m_generation != generation)
                    return;
                guard->m_videoFrame = image;
                Q_EMIT guard->videoFrameChanged();
            });
        });
        // Puts up a picture for the current position before anything plays.
        showVideoAt(m_pausedAt);
    }
    if (m_hasVideo != video.has_value()) {
        m_hasVideo = video.has_value();
        Q_EMIT hasVideoChanged();
    }

    m_observing = true;
    m_progressTimer.start();
    m_mpris->enable();
    m_isReady = true;
    Q_EMIT isReadyChanged();
}

void MediaPlayer::startOutput()
{
    if (m_outputRunning)
        return;
    // The engine must know its first frame and rate before the output starts, since pulling may
    // begin at once on another thread. A paused time of 2.5 s is frame 120000.
    m_engine->begin(framesFromSeconds(m_pausedAt), m_appliedRate);
    // The render function captures the engine alone, so the pulling thread does not touch the
    // player's own state.
    PlaybackEngine* engine = m_engine.get();
    m_output->start([engine](float* frames, qint64 count) { engine->render(frames, count); });
    m_outputRunning = true;
    m_clockTimer.start();
    // Read after start, because that is when the output settles its notice.
    const QString notice = m_output->notice();
    if (notice != m_outputNotice) {
        m_outputNotice = notice;
        Q_EMIT outputNoticeChanged();
    }
}

void MediaPlayer::stopOutput()
{
    if (!m_outputRunning)
        return;
    // The order matters: position() reads the heard count only while m_outputRunning is set, so it
    // has to be asked before the output stops and the flag is cleared.
    m_pausedAt = position();
    m_output->stop();
    m_outputRunning = false;
    m_clockTimer.stop();
}

void MediaPlayer::setPlaying(bool playing, const QString& status)
{
    // Sent even when m_isPlaying stays the same, because "Paused" and "Stopped" both mean not
    // playing.
    m_mpris->setPlaybackStatus(status);
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    Q_EMIT isPlayingChanged();
}

void MediaPlayer::setError(const QString& error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void MediaPlayer::play()
{
    if (m_isPlaying)
        return;
    // At the end of the timeline, play starts over: with a duration of 60, a published time of
    // 59.96 leaves 0.04 and moves to 0.
    if (m_duration && *m_duration - m_currentTime < kEndMargin)
        moveTo(0);
    // stop turned the progress ticks off, so playing again has to bring them back.
    if (!m_observing && m_isReady) {
        m_observing = true;
        m_progressTimer.start();
    }
    setPlaying(true, QStringLiteral("Playing"));
    // Without tracks, or past the end, the player counts as playing but no output runs.
    if (m_hasTracks && (!m_duration || m_pausedAt < *m_duration))
        startOutput();
}

void MediaPlayer::pause()
{
    stopOutput();
    setPlaying(false, QStringLiteral("Paused"));
    // stopOutput has just stored the exact position here; publishing it corrects the time shown
    // since the last tick.
    if (m_observing)
        publishTime(m_pausedAt);
}

// Unlike pause, this publishes no time. m_pausedAt keeps the position, so a later play can go on
// from there.
void MediaPlayer::stop()
{
    stopOutput();
    setPlaying(false, QStringLiteral("Stopped"));
    m_observing = false;
    m_progressTimer.stop();
    m_mpris->disable();
}

void MediaPlayer::goForward()
{
    if (!m_hasTracks || !m_duration)
        return;
    // Capped at the end: from 55 of 60 seconds this moves to 60, where moveTo starts no output.
    moveTo(std::min(position() + 30.0, *m_duration));
}

void MediaPlayer::goBackward()
{
    if (!m_hasTracks)
        return;
    moveTo(std::max(position() - 15.0, 0.0));
}

void MediaPlayer::seekToProgress(double progress)
{
    moveTo(m_duration ? *m_duration * progress : 0.0);
}

void MediaPlayer::seekToTime(double seconds)
{
    moveTo(seconds);
}

void MediaPlayer::moveTo(double seconds)
{
    // Infinity or NaN would spoil the frame arithmetic and the published time, so such a request
    // is ignored.
    if (!std::isfinite(seconds))
        return;
    stopOutput();
    // Must follow stopOutput, which overwrites m_pausedAt with the old position.
    m_pausedAt = seconds;
    publishTime(seconds);
    // Past the end every track is silent: nothing starts, and whether the
    // timeline counts as playing stays as it was.
    if (m_isPlaying && m_hasTracks && (!m_duration || seconds < *m_duration))
        startOutput();
    showVideoAt(seconds);
}

void MediaPlayer::setRate(float rate)
{
    const bool wasPlaying = m_isPlaying;
    // The engine takes the rate only when a run begins, so playback is paused and started again
    // around the change.
    pause();
    assignRate(rate);
    // Observers see the rate asked for, the engine gets the clamped one: 3.0 reads back as 3.0 but
    // plays at 2.0.
    m_appliedRate = std::clamp(rate, 0.5f, 2.0f);
    if (wasPlaying)
        play();
}

void MediaPlayer::publishTime(double seconds)
{
    std::optional<double> progress;
    // Without a duration, or with one of 0, progress stays empty and publish leaves the old value
    // standing.
    if (m_duration && *m_duration > 0)
        progress = std::min(seconds / *m_duration, 1.0);
    publish(seconds, progress);
}

void MediaPlayer::publishProgressTick()
{
    if (!m_duration || !m_observing)
        return;
    const double seconds = position();
    const double duration = *m_duration;
    // Within the margin progress jumps to exactly 1: at 59.96 of 60 seconds it reads 1 rather than
    // 0.9993.
    publish(seconds, duration - seconds < kEndMargin ? 1.0 : std::min(seconds / duration, 1.0));
}

void MediaPlayer::publish(double seconds, std::optional<double> progress)
{
    if (progress && *progress != m_currentProgress) {
        m_currentProgress = *progress;
        Q_EMIT currentProgressChanged();
    }
    if (seconds != m_currentTime) {
        m_currentTime = seconds;
        Q_EMIT currentTimeChanged();
    }
}

void MediaPlayer::onClockTick()
{
    if (!m_outputRunning)
        return;
    const double seconds = position();
    if (m_duration && *m_duration - seconds < kEndMargin) {
        // The end of the timeline: pause there, ready to start over.
        stopOutput();
        // stopOutput stored the measured position, perhaps 59.96 of 60. Setting the exact duration
        // makes the published time end at 60, from which the next play starts over.
        m_pausedAt = *m_duration;
        setPlaying(false, QStringLiteral("Paused"));
        publishTime(*m_duration);
        if (m_currentProgress != 1.0 && *m_duration > 0) {
            m_currentProgress = 1.0;
            Q_EMIT currentProgressChanged();
        }
        return;
    }
    showVideoAt(seconds);
}

void MediaPlayer::showVideoAt(double timelineSeconds)
{
    if (m_video && m_videoTrack)
        m_video->show(std::max(timelineSeconds - m_videoTrack->offset, 0.0));
}

std::optional<QImage> MediaPlayer::captureCurrentFrame() const
{
    if (!m_videoTrack)
        return std::nullopt;
    QString error;
    // The picture is taken from the file at the current position, not from m_videoFrame, which may
    // lag behind or still be empty.
    auto image = VideoFrameCapture::capture(m_videoTrack->path, std::max(position() - m_videoTrack->offset, 0.0), &error);
    if (!image)
        qCWarning(lcMediaPlayer) << "Error capturing video frame:" << error;
    return image;
}

bool MediaPlayer::copyCurrentFrame() const
{
    const auto image = captureCurrentFrame();
    return image && Clipboard::shared()->setImage(*image);
}

// Answers an error message when writing fails. An empty result covers success, a cancelled panel
// and a missing frame alike.
std::optional<QString> MediaPlayer::saveCurrentFrame() const
{
    // Captured before the panel opens, so the saved picture is from the moment of the request even
    // if playback goes on.
    const auto image = captureCurrentFrame();
    if (!image)
        return std::nullopt;
    FilePanels::SaveOptions options;
    options.suggestedName = VideoFrameCapture::suggestedFileName(QDateTime::currentDateTime());
    if (const auto png = UTType::fromMimeType(QStringLiteral("image/png")))
        options.allowedTypes = {*png};
    options.message = QStringLiteral("Choose a location to save the current video frame");
    options.canCreateDirectories = true;
    const auto target = FilePanels::shared()->runSavePanel(options);
    if (!target || !target->isLocalFile())
        return std::nullopt;
    try {
        VideoFrameCapture::writePng(*image, target->toLocalFile());
    } catch (const Core::Error& error) {
        qCWarning(lcMediaPlayer) << "Saving the video frame to" << target->toLocalFile() << "failed";
        return error.userMessage();
    }
    return std::nullopt;
}

std::optional<double> MediaPlayer::extractDuration(const QString& path)
{
    return Media::extractDuration(path);
}
