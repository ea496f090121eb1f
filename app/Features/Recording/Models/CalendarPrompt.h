#pragma once

#include "Features/CalendarIntegration/Services/MeetingPrompt.h"

#include <QPointer>

#include <functional>

class Settings;

namespace Recording {
class Manager;
class Screen;
}

namespace MeetingRecording {

class PanelManager;

// The recorder's answer to a meeting the calendar announces: the meeting
// panel offers to record it, unless there is no recorder, it records already
// or the panel is up. The recorder is asked for when the meeting comes, as
// the shell may install one later. Main thread only.
class CalendarPrompt final : public CalendarIntegration::MeetingPrompt {
public:
    using Recorder = std::function<Recording::Manager*()>;

    // The panel shows for `model` with `settings`; a panel gone by then
    // shows nothing.
    CalendarPrompt(Recording::Screen& model, Recorder recorder, ::Settings& settings, PanelManager& panels);

    void offer(const CalendarIntegration::Meeting& meeting) override;

    // How long the panel counts down before it records, in seconds.
    static constexpr double countdown = 60;

private:
    Recording::Screen& m_model;
    Recorder m_recorder;
    ::Settings& m_settings;
    QPointer<PanelManager> m_panels;
};

} // namespace MeetingRecording
