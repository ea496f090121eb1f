#pragma once

#include <QString>

#include <atomic>
#include <memory>

// Plays the application's short sounds (resources under ":/orvanta/sounds/")
// once, without waiting for them. Its global switch follows the "play sound"
// preference; while it is off, nothing plays.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // The shared player over the default audio output, made on first use.
    static SoundPlayer& shared();
    // Puts `replacement` in place of the shared player and hands back the
    // previous one. For tests.
    static std::unique_ptr<SoundPlayer> replaceShared(std::unique_ptr<SoundPlayer> replacement);

    bool isEnabled() const { return m_enabled.load(); }
    void setEnabled(bool enabled) { m_enabled.store(enabled); }

    // Plays the sound resource `name` (such as "end_transcription.mp3") when
    // the switch is on. Main thread.
    void play(const QString& name)
    {
        if (isEnabled())
            playResource(name);
    }

protected:
    virtual void playResource(const QString& name) = 0;

private:
    std::atomic<bool> m_enabled{true};
};
