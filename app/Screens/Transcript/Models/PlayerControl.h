#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class MediaPlayer;

namespace TranscriptView {

// What the segment list and the player bar ask of the window's player;
// tests give it a fake. The bar's members answer as a player without media
// until a player overrides them.
class PlayerControl : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isPlaying() const = 0;
    // Seconds on the job's timeline.
    virtual double currentTime() const = 0;
    // Whether the player failed; "Play" is then not offered.
    virtual bool hasError() const = 0;
    virtual void seek(double seconds) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;

    // The position as a fraction of the duration.
    virtual double currentProgress() const { return 0; }
    // Seconds; none until media is loaded.
    virtual std::optional<double> duration() const { return std::nullopt; }
    virtual float rate() const { return 1.0f; }
    virtual float volume() const { return 1.0f; }
    // What went wrong; empty while playback works.
    virtual QString errorText() const { return QString(); }
    // What the user should know about the sound output, such as playing
    // without a sound device; empty when all is well.
    virtual QString outputNotice() const { return QString(); }
    virtual void setVolume(float) { }
    virtual void setRate(float) { }
    virtual void seekToProgress(double) { }
    virtual void goBackward() { }
    virtual void goForward() { }

Q_SIGNALS:
    void currentTimeChanged();
    void errorChanged();
    void isPlayingChanged();
    void currentProgressChanged();
    void durationChanged();
    void rateChanged();
    void volumeChanged();
    void outputNoticeChanged();
};

// The window's media player behind that interface.
class MediaPlayerControl final : public PlayerControl {
    Q_OBJECT

public:
    explicit MediaPlayerControl(MediaPlayer* player, QObject* parent = nullptr);

    bool isPlaying() const override;
    double currentTime() const override;
    bool hasError() const override;
    void seek(double seconds) override;
    void play() override;
    void pause() override;
    double currentProgress() const override;
    std::optional<double> duration() const override;
    float rate() const override;
    float volume() const override;
    QString errorText() const override;
    QString outputNotice() const override;
    void setVolume(float volume) override;
    void setRate(float rate) override;
    void seekToProgress(double fraction) override;
    void goBackward() override;
    void goForward() override;

private:
    QPointer<MediaPlayer> m_player;
};

} // namespace TranscriptView
