/*
 * Turns a store into the shared mirror of its job. The snapshot arrives asynchronously; its
 * continuation runs on the main thread and there either reuses a live mirror or builds, connects
 * and records a new one.
 */
#include "Models/JobState/JobStateRegistry.h"

#include <QCoreApplication>

#include <algorithm>

JobStateRegistry::JobStateRegistry(Model::Clock clock)
    : m_clock(std::move(clock))
{
}

JobStateRegistry& JobStateRegistry::shared()
{
    static JobStateRegistry instance;
    return instance;
}

QFuture<std::shared_ptr<JobState>> JobStateRegistry::state(const std::shared_ptr<Store::JobStore>& store)
{
    pruneDeadReferences();
    return store->currentJobSnapshot().then(
        QCoreApplication::instance(), [this, store](const Store::JobSnapshot& snapshot) {
            // Looked up only now, because two requests for one job can wait together; the later
            // one then finds the mirror the earlier one made.
            if (auto live = m_statesByID.value(snapshot.id).lock())
                return live;
            auto state = std::make_shared<JobState>(store, snapshot, m_clock);
            state->observe();
            m_statesByID.insert(snapshot.id, state);
            return state;
        });
}

void JobStateRegistry::pruneDeadReferences()
{
    // Pruned once the table has doubled since the last time, not on every
    // call: loading n jobs would otherwise cost n² steps.
    if (m_statesByID.size() < m_pruneAt)
        return;
    m_statesByID.removeIf([](const auto& entry) { return entry.value().expired(); });
    // With 40 entries left the next sweep waits for 80; with 10, for 64.
    m_pruneAt = std::max<qsizetype>(minimumPruneSize, 2 * m_statesByID.size());
}
