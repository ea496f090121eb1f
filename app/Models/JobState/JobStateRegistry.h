#pragma once

#include "Models/JobState/JobState.h"
#include "Models/TrascribeJob/Clock.h"

#include "Store/Store/JobStore.h"

#include <QFuture>
#include <QHash>
#include <QString>

#include <memory>

// Hands out one shared JobState per job id, so the history entry of a job
// and the open job look at the same object. Mirrors are held weakly: the
// registry never keeps one alive. Main thread only.
class JobStateRegistry {
public:
    explicit JobStateRegistry(Model::Clock clock = {});
    JobStateRegistry(const JobStateRegistry&) = delete;
    JobStateRegistry& operator=(const JobStateRegistry&) = delete;

    static JobStateRegistry& shared();

    // The one live mirror of the store's job, or a new one built from the
    // store's current snapshot and following its stream. Completes on the
    // main thread; fails with the store's error.
    QFuture<std::shared_ptr<JobState>> state(const std::shared_ptr<Store::JobStore>& store);

private:
    static constexpr qsizetype minimumPruneSize = 64;

    void pruneDeadReferences();

    Model::Clock m_clock;
    QHash<QString, std::weak_ptr<JobState>> m_statesByID;
    qsizetype m_pruneAt = minimumPruneSize;
};
