#include "Processing/Transcriber/WorkingJobs.h"

#include <QHash>

#include <mutex>

namespace WorkingJobs {

namespace {

std::mutex& lock()
{
    static std::mutex mutex;
    return mutex;
}

// Runs by job id: a job may be transcribed twice over for a moment, while
// a restart waits for the run it replaces.
QHash<QString, int>& runs()
{
    static QHash<QString, int> counts;
    return counts;
}

} // namespace

Mark::Mark(QString jobId)
    : m_jobId(std::move(jobId))
{
    const std::lock_guard guard(lock());
    ++runs()[m_jobId];
}

Mark::~Mark()
{
    const std::lock_guard guard(lock());
    auto found = runs().find(m_jobId);
    if (found != runs().end() && --found.value() <= 0)
        runs().erase(found);
}

bool isWorking(const QString& jobId)
{
    const std::lock_guard guard(lock());
    return runs().contains(jobId);
}

} // namespace WorkingJobs
