#pragma once

#include "Core/Channel.h"

#include <QString>

#include <memory>

// What the dictation service drives but does not make itself: the desktop
// forms are installed by the application at start-up. Until they are, each
// answers "not available", logs that once, and never claims success.
namespace Dictation {

// Puts the final text where the user is typing. Main thread.
class Delivery {
public:
    virtual ~Delivery() = default;
    // Whether synthetic key presses reach other applications here.
    virtual bool mayPostEvents() const = 0;
    // Pastes `text` into the front application, or leaves it on the
    // clipboard; returns at once, the work goes on by itself.
    virtual void deliver(const QString& text, bool copyToClipboard) = 0;

    static std::shared_ptr<Delivery> unavailable();
};

// The floating indicator of one dictation. Main thread.
class IndicatorControl {
public:
    virtual ~IndicatorControl() = default;
    // Recording: the microphone's levels in dBFS, until the stream ends.
    virtual void show(Core::Channel<float> levels) = 0;
    // Transcribing.
    virtual void progress() = 0;
    // A language model cleans the text up.
    virtual void enhance() = 0;
    // Done: goes out.
    virtual void waitUntilOut() = 0;
    virtual void showAccessibilityError() = 0;
    virtual void showEnhancementError(const QString& message) = 0;
    // The dictation could not record, with what the user reads.
    virtual void showCaptureError(const QString& message) = 0;
    // Goes at once, whatever it shows.
    virtual void dismiss() = 0;

    static std::shared_ptr<IndicatorControl> unavailable();
};

// Shows a new dictation history panel. Main thread.
class HistoryPanels {
public:
    virtual ~HistoryPanels() = default;
    virtual void showNewPanel() = 0;

    static std::shared_ptr<HistoryPanels> unavailable();
};

} // namespace Dictation
