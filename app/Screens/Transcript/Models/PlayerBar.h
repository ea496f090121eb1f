#pragma once

#include "Screens/Transcript/Models/PlayerControl.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace TranscriptView {

// What the player bar shows and does, without its widgets: the time texts,
// the seek handling of the timeline, the next-speaker jump, the speed and
// volume controls and the error reports. Main thread.
class PlayerBar : public QObject {
    Q_OBJECT

public:
    enum class PlaybackSpeed { half, slightlySlower, normal, slightlyFaster, faster, muchFaster, twice };

    // In the order the speed button cycles through and the menu lists.
    static constexpr std::array<PlaybackSpeed, 7> allSpeeds{PlaybackSpeed::half, PlaybackSpeed::slightlySlower,
        PlaybackSpeed::normal, PlaybackSpeed::slightlyFaster, PlaybackSpeed::faster, PlaybackSpeed::muchFaster,
        PlaybackSpeed::twice};
    static float rawValue(PlaybackSpeed speed);
    // Exact comparison; any other rate counts as normal.
    static PlaybackSpeed speedFor(float rate);
    static PlaybackSpeed next(PlaybackSpeed speed);
    static QString buttonLabel(PlaybackSpeed speed);
    static QString menuTitle(PlaybackSpeed speed);

    // The symbol name of the volume button for a volume from 0 to 1.5.
    static QString volumeSymbol(float volume);

    // "mm:ss", or "hh:mm:ss" with `withHours`, every unit two digits at
    // least; whole seconds, the fraction dropped. None for a time that is not
    // a finite number.
    static std::optional<QString> clockText(double seconds, bool withHours);

    // Whole milliseconds of a time in seconds; none when that is not a
    // finite number within 64 bits.
    static std::optional<std::int64_t> millisOf(double seconds);

    static QString errorMessage();
    static QString noSpeakersHelp();

    PlayerBar(PlayerControl* player, Model::TranscriptPtr transcript, QObject* parent = nullptr);

    PlayerControl* player() const { return m_player; }
    const Model::TranscriptPtr& transcript() const { return m_transcript; }

    // The segment under the pointer in the segment list.
    void setHoveredSegment(Model::VisibleSegmentPtr segment);
    const Model::VisibleSegmentPtr& hoveredSegment() const { return m_hoveredSegment; }
    // Its start as a fraction of the duration; none without a segment or a
    // duration.
    std::optional<double> hoveredSegmentStart() const;

    // The position under the pointer while a drag on the timeline goes on.
    std::optional<double> seekTime() const { return m_seekTime; }
    bool wasPlayingBeforeSeek() const { return m_wasPlayingBeforeSeek; }

    QString elapsedText() const;
    QString remainingText() const;
    // The text of the segment at the dragged position, for the bubble.
    std::optional<QString> previewText() const;

    // A named speaker (not "Unknown") holds at least one shown segment.
    bool hasEnoughSpeakers() const;
    QString nextSpeakerHelp() const;

    PlaybackSpeed speed() const;
    QString volumeSymbol() const;
    // The player's error, when it has one.
    std::optional<QString> error() const;

    void togglePlayback();
    void goBackward();
    void goForward();
    // To the start of the next speaker's turn after the segment under the
    // playhead.
    void skipToNextSpeaker();
    // A request of the timeline: `inProgress` while a drag goes on, false
    // once at its end or for a click.
    void handleSeek(double fraction, bool inProgress);
    // The speed button: the next speed, wrapping.
    void cycleSpeed();
    // A speed chosen in the menu.
    void chooseSpeed(PlaybackSpeed speed);
    void volumeClicked();

Q_SIGNALS:
    // Anything the bar shows may have changed.
    void changed();
    void errorChanged();

private:
    void followError();

    QPointer<PlayerControl> m_player;
    Model::TranscriptPtr m_transcript;
    Model::VisibleSegmentPtr m_hoveredSegment;
    std::optional<double> m_seekTime;
    bool m_wasPlayingBeforeSeek = false;
    QString m_error;
};

} // namespace TranscriptView
