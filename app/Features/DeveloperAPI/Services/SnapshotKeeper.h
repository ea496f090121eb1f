#pragma once

#include "Features/DeveloperAPI/Services/Snapshot.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

class JobState;
class Settings;

namespace History {
class Model;
}

namespace DeveloperAPI {

// Keeps the snapshot the read-only routes answer from in step with the settings and the history. A change
// marks it out of date; the main thread takes a new one `quietTime` after the first change, or at once when a
// request is waiting for it. So no answer is older than its request, a burst of changes costs one new
// snapshot, and clients never wait for the main thread while nothing changes. Lives on the main thread;
// `snapshot` may be called from any thread.
class SnapshotKeeper : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds quietTime{200};

    // A keeper over either object, or none; made on the main thread. The last owner may let go of it on any
    // thread: it is then deleted on the main thread.
    static std::shared_ptr<SnapshotKeeper> make(::Settings* settings, History::Model* history);
    ~SnapshotKeeper() override;

    // The current snapshot: ready at once while it is up to date, else once the main thread has taken the next.
    QFuture<std::shared_ptr<const Snapshot>> snapshot();
    // Whether a request now is answered without the main thread.
    bool isUpToDate() const;

private:
    SnapshotKeeper(::Settings* settings, History::Model* history);

    void watchSettings();
    void watchJobs();
    void modelsChanged();
    void jobsChanged();
    void markOutOfDate();
    void retake();

    QPointer<::Settings> m_settings;
    QPointer<History::Model> m_history;
    QList<QMetaObject::Connection> m_sectionWatches;
    QHash<const JobState*, QList<QMetaObject::Connection>> m_jobWatches;
    bool m_modelsChanged = false;
    bool m_jobsChanged = false;
    QTimer m_quiet;

    mutable std::mutex m_mutex;
    // Guarded by `m_mutex`: what requests read.
    std::shared_ptr<const Snapshot> m_current;
    bool m_outOfDate = false;
    // One promise a request: a future takes one continuation only.
    std::vector<std::unique_ptr<QPromise<std::shared_ptr<const Snapshot>>>> m_waiting;
};

} // namespace DeveloperAPI
