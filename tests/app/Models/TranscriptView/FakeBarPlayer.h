/*
 * Stands in for a media player so that code driving one can be tested without real playback.
 * Commands only change public fields and add text to one ordered list, so a test can check both
 * the resulting state and the sequence of requests. Tests also assign the fields directly, which
 * emits no signal.
 */
#pragma once

#include "Screens/Transcript/Models/PlayerControl.h"

#include <QStringList>

// A player with media of a chosen length that records what it is asked.
class FakeBarPlayer final : public TranscriptView::PlayerControl {
public:
    bool isPlaying() const override { return playing; }
    double currentTime() const override { return time; }
    bool hasError() const override { return !error.isEmpty(); }
    // Only records the request: the time field keeps its value, so a test that needs another
    // position assigns it.
    void seek(double seconds) override { calls << QStringLiteral("seek %1").arg(seconds); }
    void play() override
    {
        playing = true;
        calls << QStringLiteral("play");
        Q_EMIT isPlayingChanged();
    }
    void pause() override
    {
        playing = false;
        calls << QStringLiteral("pause");
        Q_EMIT isPlayingChanged();
    }
    std::optional<double> duration() const override { return length; }
    float rate() const override { return speed; }
    float volume() const override { return loudness; }
    QString errorText() const override { return error; }
    QString outputNotice() const override { return notice; }
    void setRate(float value) override
    {
        speed = value;
        calls << QStringLiteral("rate %1").arg(value);
    }
    // Unlike a rate change, this leaves no entry in calls.
    void setVolume(float value) override
    {
        loudness = value;
        Q_EMIT volumeChanged();
    }
    void seekToProgress(double fraction) override { calls << QStringLiteral("progress %1").arg(fraction); }

    // An empty message clears the error, because hasError() looks only at whether the text is
    // empty. The signal goes out on each call, even for an unchanged text.
    void fail(const QString& message)
    {
        error = message;
        Q_EMIT errorChanged();
    }

    void tell(const QString& text)
    {
        notice = text;
        Q_EMIT outputNoticeChanged();
    }

    bool playing = false;
    double time = 0;
    std::optional<double> length = 100;
    float speed = 1.0f;
    float loudness = 1.0f;
    QString error;
    QString notice;
    QStringList calls;
};
