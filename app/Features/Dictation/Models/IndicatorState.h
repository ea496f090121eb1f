#pragma once

#include <QString>

#include <optional>

namespace Dictation::Models {

// What the dictation indicator's capsule shows.
struct IndicatorState {
    enum class Kind {
        // The microphone's level meter; also the resting state.
        recording,
        transcribing,
        enhancing,
        // The text cannot be typed into other applications here.
        accessibilityError,
        // The language-model clean-up failed; `message` says why (not shown).
        enhancementError,
        // Nothing could be recorded; `message` is what the user reads.
        captureError,
        // The text waits on the clipboard for the user's Ctrl+V.
        copied,
        // The text reached neither the clipboard nor a window; `message`
        // is what the user reads.
        undelivered,
    };

    Kind kind = Kind::recording;
    QString message;

    friend bool operator==(const IndicatorState&, const IndicatorState&) = default;

    // The capsules that go away by themselves after a while.
    bool dismissesItself() const;
    // The capsules that take clicks; the others let them through.
    bool acceptsInput() const;
    // The capsule's line of text; none for the level meter.
    QString caption() const;
};

// The indicator's microphone meter: each reading in dBFS is smoothed with
// the one before (0.75 to 0.25) and lights 0 to 5 dots.
class VoiceMeter {
public:
    static constexpr int dots = 5;

    // Takes one reading; answers the dots lit now.
    int read(float dbfs);

    int level() const { return m_level; }
    std::optional<float> recentDbfs() const { return m_recent; }

    // The dots lit for a smoothed value: one per 12 dB above -60 dBFS.
    static int levelFor(float smoothed);

private:
    std::optional<float> m_recent;
    int m_level = 0;
};

} // namespace Dictation::Models
