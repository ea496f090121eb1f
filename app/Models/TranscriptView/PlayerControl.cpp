#include "Models/TranscriptView/PlayerControl.h"

#include "Services/MediaPlayer/MediaPlayer.h"

namespace TranscriptView {

MediaPlayerControl::MediaPlayerControl(MediaPlayer* player, QObject* parent)
    : PlayerControl(parent)
    , m_player(player)
{
    connect(player, &MediaPlayer::currentTimeChanged, this, &PlayerControl::currentTimeChanged);
    connect(player, &MediaPlayer::errorChanged, this, &PlayerControl::errorChanged);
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

} // namespace TranscriptView
