#pragma once

#include "Services/MediaPlayer/AudioOutput.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace MediaPlayback {
class MprisService;
class PlaybackEngine;
class VideoPresenter;
} // namespace MediaPlayback

// The one playback object of the main window: a job's inputs as tracks of
// one timeline, aligned at their starts or their ends (or at given offsets),
// mixed into one output, so they stay in step. Speed keeps the pitch; the
// volume goes to 150 %. Published values change on the main thread only.
class MediaPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(double currentProgress READ currentProgress NOTIFY currentProgressChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(bool showSubtitles READ showSubtitles WRITE setShowSubtitles NOTIFY showSubtitlesChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(float volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(float rate READ rate WRITE assignRate NOTIFY rateChanged)
    Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY hasVideoChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(QImage videoFrame READ videoFrame NOTIFY videoFrameChanged)
    Q_PROPERTY(QString outputNotice READ outputNotice NOTIFY outputNoticeChanged)

public:
    static inline const QString kMediaKeysName = QStringLiteral("org.mpris.MediaPlayer2.orvanta");

    // `output` is where the sound goes; by default the desktop's sound
    // device, or the silent clock when there is none. `mediaKeysName` is the
    // bus name the media keys are served under; empty: no media keys.
    explicit MediaPlayer(std::unique_ptr<MediaPlayback::AudioOutput> output = {},
        const QString& mediaKeysName = kMediaKeysName, QObject* parent = nullptr);
    ~MediaPlayer() override;

    double currentProgress() const { return m_currentProgress; }
    double currentTime() const { return m_currentTime; }
    // The timeline's length in seconds: none until an input is loaded.
    std::optional<double> duration() const { return m_duration; }
    bool isPlaying() const { return m_isPlaying; }
    bool showSubtitles() const { return m_showSubtitles; }
    void setShowSubtitles(bool show);
    const QString& error() const { return m_error; }
    float volume() const { return m_volume; }
    // Applied to every track at once, 0 to 1.5.
    void setVolume(float volume);
    float rate() const { return m_rate; }
    // Only publishes the rate; setRate applies it.
    void assignRate(float rate);
    bool hasVideo() const { return m_hasVideo; }
    bool isReady() const { return m_isReady; }
    // Whether the media keys' bus name is held.
    bool servesMediaKeys() const;
    // The picture of the video track at the audible position; null without
    // video. It stands for the platform's video player.
    const QImage& videoFrame() const { return m_videoFrame; }
    // What the user should know about the sound output ("No audio output
    // device: playing without sound"); empty when all is well.
    const QString& outputNotice() const { return m_outputNotice; }

    // The audible position in timeline seconds, read from the output's clock
    // now (the published currentTime follows it every half second).
    double position() const;

    // Stops and empties the player.
    void reset();
    // Loads `inputs` as tracks, on a worker; isReady turns true when done.
    // `offsets`, one per input in seconds, place the tracks explicitly and
    // take precedence over the alignment. A reset() or a newer open() voids
    // a load still under way.
    void open(const QList<QUrl>& inputs, bool trailingAlignment, const std::vector<double>& offsets = {});
    void play();
    void pause();
    // Pauses and gives up the media keys until the next open().
    void stop();
    // 30 seconds ahead, not past the end.
    void goForward();
    // 15 seconds back, not before the start.
    void goBackward();
    // To a fraction of the duration (not limited to 0 to 1).
    void seekToProgress(double progress);
    // To a timeline time in seconds.
    void seekToTime(double seconds);
    void setRate(float rate);

    // The picture at the video track's own time, decoded exactly.
    std::optional<QImage> captureCurrentFrame() const;
    // Puts the current picture on the clipboard; answers whether it did.
    bool copyCurrentFrame() const;
    // Asks where to save the current picture as PNG and writes it there.
    // Answers the message to show when the save failed.
    std::optional<QString> saveCurrentFrame() const;

    // The duration of an audio file, for the batch and mix windows.
    static std::optional<double> extractDuration(const QString& path);

Q_SIGNALS:
    void currentProgressChanged();
    void currentTimeChanged();
    void durationChanged();
    void isPlayingChanged();
    void showSubtitlesChanged();
    void errorChanged();
    void volumeChanged();
    void rateChanged();
    void hasVideoChanged();
    void isReadyChanged();
    void videoFrameChanged();
    void outputNoticeChanged();
    // The media keys asked for the main window.
    void raiseRequested();

private:
    struct LoadedInput;
    struct VideoTrack {
        QString path;
        double offset = 0;
    };

    void applyLoad(bool trailingAlignment, const std::vector<double>& offsets, std::vector<LoadedInput> loaded);
    void startOutput();
    void stopOutput();
    void moveTo(double seconds);
    void publishTime(double seconds);
    void publishProgressTick();
    void publish(double seconds, std::optional<double> progress);
    void onClockTick();
    void showVideoAt(double timelineSeconds);
    void setPlaying(bool playing, const QString& status);
    void setError(const QString& error);

    std::unique_ptr<MediaPlayback::AudioOutput> m_output;
    std::unique_ptr<MediaPlayback::PlaybackEngine> m_engine;
    std::unique_ptr<MediaPlayback::MprisService> m_mpris;
    std::unique_ptr<MediaPlayback::VideoPresenter> m_video;
    std::optional<VideoTrack> m_videoTrack;

    double m_currentProgress = 0;
    double m_currentTime = 0;
    std::optional<double> m_duration;
    bool m_isPlaying = false;
    bool m_showSubtitles = false;
    QString m_error;
    float m_volume = 1.0f;
    float m_rate = 1.0f;
    bool m_hasVideo = false;
    bool m_isReady = false;
    QImage m_videoFrame;
    QString m_outputNotice;

    bool m_hasTracks = false;
    bool m_outputRunning = false;
    double m_pausedAt = 0;      // the position while the output is stopped
    float m_appliedRate = 1.0f; // the rate the engine plays at
    bool m_observing = false;   // whether published time follows the clock
    quint64 m_generation = 0;   // voids loads and pictures of an earlier open
    QTimer m_progressTimer;
    QTimer m_clockTimer;
};
