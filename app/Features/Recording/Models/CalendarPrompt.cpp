#include "Features/Recording/Models/CalendarPrompt.h"

#include "Features/Recording/Models/PanelManager.h"
#include "Features/Recording/Services/Manager.h"

namespace MeetingRecording {

CalendarPrompt::CalendarPrompt(Recording::Screen& model, Recorder recorder, ::Settings& settings, PanelManager& panels)
    : m_model(model)
    , m_recorder(std::move(recorder))
    , m_settings(settings)
    , m_panels(&panels)
{
}

void CalendarPrompt::offer(const CalendarIntegration::Meeting& meeting)
{
    if (!m_panels)
        return;
    Recording::Manager* recorder = m_recorder ? m_recorder() : nullptr;
    if (!recorder || recorder->state().kind == Recording::State::recording)
        return;
    if (m_panels->isVisible())
        return;
    m_panels->showPanel(m_model, *recorder, m_settings, meeting, countdown);
}

} // namespace MeetingRecording
