#include "Models/Transcriber/WorkingJobs.h"

#include <QHash>

#include <mutex>

namespace WorkingJobs {

namespace {

// Counts by job id: a job may be marked twice over for a moment (a restart
// waits for the run it replaces; two windows show the same job).
class Counts {
public:
    void add(const QString& id)
    {
        const std::lock_guard guard(m_mutex);
        ++m_counts[id];
    }

    void remove(const QString& id)
    {
        const std::lock_guard guard(m_mutex);
        auto found = m_counts.find(id);
        if (found != m_counts.end() && --found.value() <= 0)
            m_counts.erase(found);
    }

    bool contains(const QString& id)
    {
        const std::lock_guard guard(m_mutex);
        return m_counts.contains(id);
    }

private:
    std::mutex m_mutex;
    QHash<QString, int> m_counts;
};

Counts& runs()
{
    static Counts counts;
    return counts;
}

Counts& holds()
{
    static Counts counts;
    return counts;
}

} // namespace

Mark::Mark(QString jobId)
    : m_jobId(std::move(jobId))
{
    runs().add(m_jobId);
}

Mark::~Mark()
{
    runs().remove(m_jobId);
}

Hold::Hold(QString jobId)
    : m_jobId(std::move(jobId))
{
    holds().add(m_jobId);
}

Hold::~Hold()
{
    holds().remove(m_jobId);
}

bool isWorking(const QString& jobId)
{
    return runs().contains(jobId);
}

bool isHeld(const QString& jobId)
{
    return holds().contains(jobId) || runs().contains(jobId);
}

} // namespace WorkingJobs
