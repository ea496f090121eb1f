#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MediaPlayer;
class QAbstractButton;
class QLabel;
class QMenu;
class QToolButton;

namespace Views {

// The picture of the one media player with everything to watch a job's
// video over it: controls that show while the mouse moves and hide 3 s
// after it stops, subtitles from the transcript, frame capture, speed and
// the switch to the detached window. It opens no media itself.
class VideoPlayerView : public QWidget {
    Q_OBJECT
public:
    // The offered playback rates, in the order the speed button cycles.
    enum class PlaybackSpeed { half, slightlySlower, normal, slightlyFaster, faster, muchFaster, doubleSpeed };
    static const QList<PlaybackSpeed>& allSpeeds();
    static float rawValue(PlaybackSpeed speed);
    static QString label(PlaybackSpeed speed);
    static QString menuLabel(PlaybackSpeed speed);
    static std::optional<PlaybackSpeed> speedFor(float rate);
    // The next rate after `rate` in the cycle; from an unknown rate, the one
    // after normal.
    static PlaybackSpeed nextSpeed(float rate);

    // One displayed segment of the job's transcript.
    struct SubtitleSegment {
        QString id;
        QString text;
        qint64 startMillis = 0;
        qint64 endMillis = 0;
    };
    // The text of the first segment whose span holds `seconds` (both ends
    // included); empty between segments.
    static QString subtitleAt(const QList<SubtitleSegment>& segments, double seconds);
    // Changes whenever the set, order or text of the segments changes.
    static QString transcriptKey(const QList<SubtitleSegment>& segments);

    // "position / duration", with hours in both once either reaches an hour.
    static QString timeLabel(double position, std::optional<double> duration);
    // The speaker symbol for a volume.
    static QString volumeIcon(float volume);

    // The pending hide of the controls; tests put in one they fire.
    class InactivityTimer {
    public:
        virtual ~InactivityTimer() = default;
        virtual void start(int milliseconds, std::function<void()> fire) = 0;
        virtual void cancel() = 0;
    };

    VideoPlayerView(MediaPlayer& player, bool isDetached, std::function<void()> toggleDetachedAction,
        QWidget* parent = nullptr, std::unique_ptr<InactivityTimer> inactivityTimer = {});
    ~VideoPlayerView() override;

    // The transcript whose segments give the subtitles; none without a job.
    void setTranscript(std::optional<QList<SubtitleSegment>> segments);

    bool controlsShown() const { return m_showControls; }
    const QString& currentSubtitle() const { return m_currentSubtitle; }
    bool subtitleBoxShown() const;
    // Shows the controls and restarts the 3-second hide.
    void showControlsWithTimeout();
    // The context menu as the user would see it; the caller owns it.
    QMenu* buildContextMenu();

    // The controls, for the player bar and for tests.
    QWidget* progressBar() const { return m_progressBar; }
    QAbstractButton* playButton() const;
    QAbstractButton* speedButton() const;
    QAbstractButton* subtitleButton() const;
    QAbstractButton* volumeButton() const;
    QAbstractButton* cornerButton() const;
    QWidget* volumeSlider() const { return m_volumeSlider; }
    QLabel* timeLabelWidget() const { return m_timeLabel; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void layoutOverlays();
    void togglePlayback();
    void cycleSpeed();
    void updateCurrentSubtitle(double seconds);
    void syncFromPlayer();
    void setControlsShown(bool shown);
    void copyFrame();
    void saveFrame();

    MediaPlayer& m_player;
    bool m_isDetached;
    std::function<void()> m_toggleDetached;
    std::unique_ptr<InactivityTimer> m_inactivityTimer;
    std::optional<QList<SubtitleSegment>> m_transcript;
    QString m_transcriptKey;
    QString m_currentSubtitle;
    bool m_showControls = false;

    QWidget* m_overlay = nullptr;
    QWidget* m_progressBar = nullptr;
    QLabel* m_timeLabel = nullptr;
    QToolButton* m_volumeButton = nullptr;
    QWidget* m_volumeSlider = nullptr;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_playButton = nullptr;
    QToolButton* m_forwardButton = nullptr;
    QToolButton* m_speedButton = nullptr;
    QToolButton* m_subtitleButton = nullptr;
    QToolButton* m_cornerButton = nullptr;
    QLabel* m_subtitleBox = nullptr;
};

} // namespace Views
