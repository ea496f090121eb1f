#include "Features/History/Models/OpenJobs.h"

#include "Models/ShownJob/JobScreen.h"
#include "Models/Transcriber/WorkingJobs.h"

namespace History {

OpenJobs::OpenJobs(::Model::JobScreen& main)
    : m_main(&main)
{
}

bool OpenJobs::worksElsewhere(const QString& id) const
{
    const bool open = m_main && m_main->currentJob() && m_main->currentJob()->id() == id;
    return !open && WorkingJobs::isWorking(id);
}

QFuture<void> OpenJobs::release(const QString& id)
{
    if (!m_main || !m_main->currentJob() || m_main->currentJob()->id() != id)
        return QtFuture::makeReadyFuture();
    const ::Model::ShownJobPtr job = m_main->currentJob();
    // A summary being written stops with the leave; the transcription and
    // the speaker detection end before anything is deleted.
    job->leave();
    job->cancelTasksAndWait();
    if (m_main && m_main->currentJob() == job)
        m_main->setCurrentJob(nullptr);
    return QtFuture::makeReadyFuture();
}

} // namespace History
