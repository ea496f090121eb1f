/*
 * Turns the notice flag of Main into a question for the user, and the answer into a call back to
 * Main. The flag alone decides whether a question is due, so ask reads it both before and after
 * asking.
 */
#include "Screens/Main/Models/LeaveConfirmation.h"

#include "Screens/Main/Models/Main.h"

namespace Model {

LeaveConfirmation::LeaveConfirmation(
    Main& model, Settings& settings, std::shared_ptr<LeaveAsker> asker, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_settings(settings)
    , m_asker(std::move(asker))
{
    // Asked from the event loop, not from inside whoever raised the flag.
    connect(&model, &Main::showJobInterruptionNoticeChanged, this, [this](bool shown) {
        if (shown)
            QMetaObject::invokeMethod(this, &LeaveConfirmation::ask, Qt::QueuedConnection);
    });
}

QString LeaveConfirmation::message(const Main& model)
{
    const auto& job = model.currentJob();
    if (job && job->isSummarizing())
        return QStringLiteral("Summarization is running. If you leave it will be cancelled.");
    return QStringLiteral("Transcription is running. If you leave it will be cancelled.");
}

void LeaveConfirmation::ask()
{
    // If the flag drops and rises again while a question is open, a second call is queued;
    // m_asking ends it here, and the open question answers for both.
    if (m_asking || !m_model.showJobInterruptionNotice())
        return;
    m_asking = true;
    const bool leave = m_asker->askToLeave(title, message(m_model));
    m_asking = false;
    // The question may have been settled meanwhile.
    if (!m_model.showJobInterruptionNotice())
        return;
    if (leave)
        m_model.leaveCurrentJob(m_settings);
    else
        m_model.stayWithCurrentJob();
}

} // namespace Model
