/*
 * Adapts a MediaPlayer to the PlayerControls interface by forwarding the calls, with the adapter
 * type hidden behind the of() factory.
 */
#include "Services/MediaPlayer/PlayerControls.h"

#include "Services/MediaPlayer/MediaPlayer.h"

namespace {

class MediaPlayerControls final : public PlayerControls {
public:
    explicit MediaPlayerControls(MediaPlayer& player)
        : m_player(player)
    {
    }

    bool isPlaying() const override { return m_player.isPlaying(); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void goForward() override { m_player.goForward(); }
    void goBackward() override { m_player.goBackward(); }
    // Uses position(), which reads the output's clock now, because the published currentTime lags
    // behind it between updates.
    double currentTime() const override { return m_player.position(); }
    void seek(double seconds) override { m_player.seekToTime(seconds); }
    void setRate(float rate) override { m_player.setRate(rate); }
    float volume() const override { return m_player.volume(); }
    void setVolume(float volume) override { m_player.setVolume(volume); }

private:
    // Held by reference and not owned, so the player must outlive these controls.
    MediaPlayer& m_player;
};

} // namespace

std::unique_ptr<PlayerControls> PlayerControls::of(MediaPlayer& player)
{
    return std::make_unique<MediaPlayerControls>(player);
}
