#pragma once

#include <QObject>
#include <QPointer>

class MediaPlayer;

namespace TranscriptView {

// What the segment list asks of the window's player; tests give it a fake.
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

Q_SIGNALS:
    void currentTimeChanged();
    void errorChanged();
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

private:
    QPointer<MediaPlayer> m_player;
};

} // namespace TranscriptView
