/*
 * Passes the calls of the segment list and the player bar on to the window's media player, and the
 * player's change signals back to them. A listener on the base class hears a signal, then reads
 * the new value through a getter here, which asks the player at that moment, as nothing is cached.
 * The player is held by a guarded pointer and may go first: from then on getters give neutral
 * answers and commands do nothing.
 */
#include "Screens/Transcript/Models/PlayerControl.h"

#include "Services/MediaPlayer/MediaPlayer.h"

namespace TranscriptView {

MediaPlayerControl::MediaPlayerControl(MediaPlayer* player, QObject* parent)
    : PlayerControl(parent)
    , m_player(player)
{
    // Signal to signal, so no slot runs in between. Qt drops these connections when either object
    // is destroyed.
    connect(player, &MediaPlayer::currentTimeChanged, this, &PlayerControl::currentTimeChanged);
    connect(player, &MediaPlayer::errorChanged, this, &PlayerControl::errorChanged);
    connect(player, &MediaPlayer::isPlayingChanged, this, &PlayerControl::isPlayingChanged);
    connect(player, &MediaPlayer::currentProgressChanged, this, &PlayerControl::currentProgressChanged);
    connect(player, &MediaPlayer::durationChanged, this, &PlayerControl::durationChanged);
    connect(player, &MediaPlayer::rateChanged, this, &PlayerControl::rateChanged);
    connect(player, &MediaPlayer::volumeChanged, this, &PlayerControl::volumeChanged);
    connect(player, &MediaPlayer::outputNoticeChanged, this, &PlayerControl::outputNoticeChanged);
}

QString MediaPlayerControl::outputNotice() const
{
    return m_player ? m_player->outputNotice() : QString();
}

bool MediaPlayerControl::isPlaying() const
{
    return m_player && m_player->isPlaying();
}

double MediaPlayerControl::currentTime() const
{
    return m_player ? m_player->currentTime() : 0.0;
}

bool MediaPlayerControl::hasError() const
{
    // Derived from the same text that errorText() returns, so the two can't disagree. A player
    // that is gone counts as one without an error.
    return m_player && !m_player->error().isEmpty();
}

void MediaPlayerControl::seek(double seconds)
{
    if (m_player)
        m_player->seekToTime(seconds);
}

void MediaPlayerControl::play()
{
    if (m_player)
        m_player->play();
}

void MediaPlayerControl::pause()
{
    if (m_player)
        m_player->pause();
}

double MediaPlayerControl::currentProgress() const
{
    return m_player ? m_player->currentProgress() : 0.0;
}

std::optional<double> MediaPlayerControl::duration() const
{
    // A missing player and a player without a known duration give the same empty answer, so
    // callers handle one case.
    return m_player ? m_player->duration() : std::nullopt;
}

float MediaPlayerControl::rate() const
{
    return m_player ? m_player->rate() : 1.0f;
}

float MediaPlayerControl::volume() const
{
    return m_player ? m_player->volume() : 1.0f;
}

QString MediaPlayerControl::errorText() const
{
    return m_player ? m_player->error() : QString();
}

void MediaPlayerControl::setVolume(float volume)
{
    if (m_player)
        m_player->setVolume(volume);
}

void MediaPlayerControl::setRate(float rate)
{
    if (m_player)
        m_player->setRate(rate);
}

void MediaPlayerControl::seekToProgress(double fraction)
{
    if (m_player)
        m_player->seekToProgress(fraction);
}

void MediaPlayerControl::goBackward()
{
    if (m_player)
        m_player->goBackward();
}

void MediaPlayerControl::goForward()
{
    if (m_player)
        m_player->goForward();
}

} // namespace TranscriptView
