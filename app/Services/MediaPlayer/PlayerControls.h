#pragma once

#include <memory>

class MediaPlayer;

// What the Controls menu drives of the key window's media player.
class PlayerControls {
public:
    virtual ~PlayerControls() = default;

    virtual bool isPlaying() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void goForward() = 0;
    virtual void goBackward() = 0;
    // Timeline seconds.
    virtual double currentTime() const = 0;
    virtual void seek(double seconds) = 0;
    virtual void setRate(float rate) = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;

    // The controls of `player`, which must outlive them.
    static std::unique_ptr<PlayerControls> of(MediaPlayer& player);
};
