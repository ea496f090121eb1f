#pragma once

#include "Features/Dictation/Models/IndicatorState.h"
#include "Features/Dictation/Services/Slots.h"

#include "Views/Components/OneShotTimer.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

class QVariantAnimation;

namespace Dictation::Views {

// The small capsule at the bottom centre of the screen while the user
// dictates: the microphone's level, then "Transcribing" and "Enhancing",
// and the errors (and the clipboard notice), which go away by themselves
// after 3 s. It never takes the keyboard focus, and takes clicks only in
// its error states. Main thread.
class Indicator final : public QObject, public IndicatorControl {
public:
    static constexpr std::chrono::milliseconds errorDuration{3000};
    static constexpr std::chrono::milliseconds slideDuration{300};
    static constexpr int bottomMargin = 20;

    // `blended`: the desktop blends translucent windows and honours window
    // opacity (a compositor runs); without, the capsule is square and
    // opaque and slides in without fading, since its clear corners would
    // show black and an opacity animation would do nothing.
    explicit Indicator(OneShotTimerFactory timers = eventLoopTimers(), bool blended = desktopBlends());
    // Whether this desktop blends windows, as `blended` asks.
    static bool desktopBlends();
    ~Indicator() override;

    void show(Core::Channel<float> levels) override;
    void progress() override;
    void enhance() override;
    void waitUntilOut() override;
    void showAccessibilityError() override;
    void showEnhancementError(const QString& message) override;
    void showCaptureError(const QString& message) override;
    void dismiss() override;
    // The text waits on the clipboard for the user's Ctrl+V.
    void showCopied();
    // The text reached neither the clipboard nor a window: `message` says
    // where it is.
    void showUndelivered(const QString& message);

    const Models::IndicatorState& state() const { return m_state; }
    const Models::VoiceMeter& meter() const { return m_meter; }
    // The capsule's window while one is shown.
    QWidget* panel() const { return m_panel; }

private:
    void setState(Models::IndicatorState state);
    void showLasting(Models::IndicatorState state);
    void showPanel();
    void refresh();
    QRect placement(QSize size, bool hidden) const;

    Models::IndicatorState m_state;
    Models::VoiceMeter m_meter;
    QPointer<QWidget> m_panel;
    QPointer<QVariantAnimation> m_slide;
    std::unique_ptr<OneShotTimer> m_autoDismiss;
    bool m_blended;
    // Receives the level streams; they end by themselves.
    QObject m_levels;
};

} // namespace Dictation::Views
