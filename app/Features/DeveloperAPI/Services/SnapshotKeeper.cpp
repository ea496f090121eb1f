/*
 * Watches the settings and the history through signals and swaps in a new immutable snapshot after
 * a change. Signals lead to modelsChanged or jobsChanged, which note the affected part and call
 * markOutOfDate; retake then runs from the quiet timer or from a call queued by snapshot. The
 * mutex guards the current snapshot, the out-of-date flag and the waiting promises, which other
 * threads touch. The two change flags, the timer and the watch lists have no lock and must stay on
 * the main thread.
 */
#include "Features/DeveloperAPI/Services/SnapshotKeeper.h"

#include "Features/History/Models/Model.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Models/VoiceConfig/Settings.h"
#include "Models/JobState/JobState.h"
#include "Models/Settings/Settings.h"

#include "Core/MainThread.h"

#include <QSet>
#include <QThread>

namespace DeveloperAPI {

// The deleter deletes directly on the keeper's own thread and otherwise posts the deletion to that
// thread's event loop, because the timer and the connections must not be torn down from elsewhere.
std::shared_ptr<SnapshotKeeper> SnapshotKeeper::make(::Settings* settings, History::Model* history)
{
    Q_ASSERT(Core::isMainThread());
    return std::shared_ptr<SnapshotKeeper>(new SnapshotKeeper(settings, history), [](SnapshotKeeper* keeper) {
        if (keeper->thread() == QThread::currentThread())
            delete keeper;
        else
            keeper->deleteLater();
    });
}

SnapshotKeeper::SnapshotKeeper(::Settings* settings, History::Model* history)
    : m_settings(settings)
    , m_history(history)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietTime);
    connect(&m_quiet, &QTimer::timeout, this, &SnapshotKeeper::retake);
    if (settings) {
        // A section replaced is watched anew; a section's own changes are watched in `watchSettings`.
        connect(settings, &::Settings::voiceConfigChanged, this, &SnapshotKeeper::watchSettings);
        connect(settings, &::Settings::summarizationChanged, this, &SnapshotKeeper::watchSettings);
        // QPointer is already cleared when destroyed is emitted, so the next retake sees null and
        // builds the answers without settings.
        connect(settings, &QObject::destroyed, this, &SnapshotKeeper::modelsChanged);
        watchSettings();
    }
    if (history) {
        // A changed item list also changes which jobs need watching, while the search, filter and
        // sort signals below affect only what is visible.
        connect(history, &History::Model::sourceItemsChanged, this, &SnapshotKeeper::watchJobs);
        for (auto changed : {&History::Model::searchTextChanged, &History::Model::filterModeChanged,
                 &History::Model::sortModeChanged})
            connect(history, changed, this, &SnapshotKeeper::jobsChanged);
        connect(history, &QObject::destroyed, this, &SnapshotKeeper::jobsChanged);
        watchJobs();
    }
    // The watch calls above have marked everything changed and started the timer. Taking both
    // parts here makes that work unnecessary, so the flags and the timer are reset. No lock is
    // needed, as no other thread can hold the keeper yet.
    m_current = std::make_shared<const Snapshot>(Snapshot::takeModels(settings), Snapshot::takeJobs(history));
    m_modelsChanged = m_jobsChanged = false;
    m_outOfDate = false;
    m_quiet.stop();
}

namespace {

void fulfil(std::vector<std::unique_ptr<QPromise<std::shared_ptr<const Snapshot>>>>& waiting,
    const std::shared_ptr<const Snapshot>& snapshot)
{
    for (const auto& promise : waiting) {
        promise->addResult(snapshot);
        promise->finish();
    }
}

} // namespace

SnapshotKeeper::~SnapshotKeeper()
{
    // A request still waiting gets what there is rather than no answer.
    std::vector<std::unique_ptr<QPromise<std::shared_ptr<const Snapshot>>>> waiting;
    std::shared_ptr<const Snapshot> current;
    {
        const std::lock_guard lock(m_mutex);
        waiting.swap(m_waiting);
        current = m_current;
    }
    // A promise destroyed unfinished would leave its future cancelled without a result, so the
    // last snapshot is delivered even if it is out of date.
    fulfil(waiting, current);
}

QFuture<std::shared_ptr<const Snapshot>> SnapshotKeeper::snapshot()
{
    const std::lock_guard lock(m_mutex);
    if (!m_outOfDate)
        return QtFuture::makeReadyFuture(m_current);
    // Only the first waiting request queues a retake; those that join before it runs are served by
    // the same one.
    if (m_waiting.empty())
        QMetaObject::invokeMethod(this, &SnapshotKeeper::retake, Qt::QueuedConnection);
    auto& promise = m_waiting.emplace_back(std::make_unique<QPromise<std::shared_ptr<const Snapshot>>>());
    promise->start();
    return promise->future();
}

bool SnapshotKeeper::isUpToDate() const
{
    const std::lock_guard lock(m_mutex);
    return !m_outOfDate;
}

void SnapshotKeeper::watchSettings()
{
    // Old connections go first. Otherwise a replaced section could still report changes, and one
    // that stayed would be connected twice.
    for (const QMetaObject::Connection& watch : std::as_const(m_sectionWatches))
        disconnect(watch);
    m_sectionWatches.clear();
    if (m_settings) {
        if (VoiceConfig::Settings* voice = m_settings->voiceConfig()) {
            for (auto changed : {&VoiceConfig::Settings::activeChanged, &VoiceConfig::Settings::cloudModelsChanged,
                     &VoiceConfig::Settings::localModelsChanged, &VoiceConfig::Settings::configuredCloudModelsChanged})
                m_sectionWatches.append(connect(voice, changed, this, &SnapshotKeeper::modelsChanged));
        }
        if (Summarization::Settings* summarization = m_settings->summarization()) {
            for (auto changed : {&Summarization::Settings::configurationsChanged,
                     &Summarization::Settings::activeConfigurationIdStringChanged})
                m_sectionWatches.append(connect(summarization, changed, this, &SnapshotKeeper::modelsChanged));
        }
    }
    // Replacing a section changes the answers by itself, without any signal from the new one.
    modelsChanged();
}

void SnapshotKeeper::watchJobs()
{
    QSet<const JobState*> listed;
    if (m_history) {
        for (const History::Item& item : m_history->sourceItems()) {
            if (item.state)
                listed.insert(item.state.get());
        }
    }
    // Only the difference is rewired: with A and B watched and B and C listed, A is disconnected,
    // B keeps its connections and C is added below.
    for (auto watched = m_jobWatches.begin(); watched != m_jobWatches.end();) {
        if (listed.contains(watched.key())) {
            ++watched;
            continue;
        }
        for (const QMetaObject::Connection& watch : std::as_const(watched.value()))
            disconnect(watch);
        watched = m_jobWatches.erase(watched);
    }
    // What the list writes of a job, and what its place and visibility depend on.
    for (const History::Item& item : m_history ? m_history->sourceItems() : QList<History::Item>{}) {
        JobState* state = item.state.get();
        if (!state || m_jobWatches.contains(state))
            continue;
        QList<QMetaObject::Connection>& watches = m_jobWatches[state];
        for (auto changed : {&JobState::modifiedDateChanged, &JobState::isPinnedChanged,
                 &JobState::meetingServiceChanged, &JobState::durationChanged, &JobState::revisionChanged})
            watches.append(connect(state, changed, this, &SnapshotKeeper::jobsChanged));
        if (const ::Model::JobName* name = state->name()) {
            for (auto changed : {&::Model::JobName::titleChanged, &::Model::JobName::fullChanged})
                watches.append(connect(name, changed, this, &SnapshotKeeper::jobsChanged));
        }
        // The map is keyed by address, so a dead job's entry must go; a new job at the same
        // address would otherwise pass for watched.
        watches.append(connect(state, &QObject::destroyed, this, [this, state] { m_jobWatches.remove(state); }));
    }
    jobsChanged();
}

void SnapshotKeeper::modelsChanged()
{
    m_modelsChanged = true;
    markOutOfDate();
}

void SnapshotKeeper::jobsChanged()
{
    m_jobsChanged = true;
    markOutOfDate();
}

void SnapshotKeeper::markOutOfDate()
{
    {
        const std::lock_guard lock(m_mutex);
        m_outOfDate = true;
    }
    // A running timer is not restarted, so steady changes cannot postpone the retake: changes at
    // 0, 50 and 150 ms lead to one at 200 ms, not 350.
    if (!m_quiet.isActive())
        m_quiet.start();
}

void SnapshotKeeper::retake()
{
    m_quiet.stop();
    std::shared_ptr<const Snapshot> previous;
    {
        const std::lock_guard lock(m_mutex);
        // The timer and a queued call can both ask for the same retake; the later one finds
        // nothing to do.
        if (!m_outOfDate)
            return;
        previous = m_current;
    }
    // Only the part that changed is taken again; the other is shared with the previous snapshot.
    auto next = std::make_shared<const Snapshot>(
        m_modelsChanged ? Snapshot::takeModels(m_settings.data()) : previous->models(),
        m_jobsChanged ? Snapshot::takeJobs(m_history.data()) : previous->jobs());
    m_modelsChanged = m_jobsChanged = false;
    std::vector<std::unique_ptr<QPromise<std::shared_ptr<const Snapshot>>>> waiting;
    {
        // The snapshot was built outside the lock, so requests were not held up meanwhile.
        // Swapping the promises out together with clearing the flag leaves no request in between
        // unserved.
        const std::lock_guard lock(m_mutex);
        m_current = next;
        m_outOfDate = false;
        waiting.swap(m_waiting);
    }
    // Finishing a promise may run its continuation right here, and one that calls snapshot again
    // would deadlock if the mutex were still held.
    fulfil(waiting, next);
}

} // namespace DeveloperAPI
