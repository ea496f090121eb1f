#pragma once

#include "Store/Files/FilesJobStore.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace Store {

// Hands out the one open store of a job directory, so that a job has one
// store at a time however its directory is spelled. Stores are held weakly:
// a store stays open while somebody uses it, and the next `restore` after the
// last user let go opens the job from disk again.
//
// Callable from any thread; opening a store blocks on file work.
class JobStoreRegistry {
public:
    JobStoreRegistry() = default;
    JobStoreRegistry(const JobStoreRegistry&) = delete;
    JobStoreRegistry& operator=(const JobStoreRegistry&) = delete;

    static JobStoreRegistry& shared();

    // The live store of `directory`, or a newly opened and registered one.
    // Throws the error of opening the store; nothing is registered then.
    std::shared_ptr<FilesJobStore> restore(const QString& directory);

    // The stores of the jobs in `jobsFolder`, each as `restore` hands it
    // out, in no particular order. Hidden folders (jobs still being made) are
    // passed over. A folder that holds no job record, or whose job cannot be
    // opened, is passed over too, with a log line the first time it is met,
    // so one broken folder neither hides the other jobs nor fills the log.
    QList<std::shared_ptr<FilesJobStore>> restoreAll(const QString& jobsFolder);

    // Registers `store` (found at `knownDir`, or at its own directory) and
    // answers the store callers must use from now on: `store`, or the live
    // store already registered for the same job in the same directory. A
    // copy of a job directory elsewhere, which carries the same job id, gets
    // a store of its own.
    std::shared_ptr<FilesJobStore> registerStore(
        const std::shared_ptr<FilesJobStore>& store, const std::optional<QString>& knownDir = std::nullopt);

    // Writes the pending changes of every open store and waits until they
    // are on disk; a store whose write fails is logged. The application
    // calls it when it quits, so that no edit is lost.
    void flushAll();

    // The ids of the jobs whose store is open now.
    QSet<QString> openJobIDs();

    // The key of a directory: its absolute path with ".", ".." and repeated
    // or trailing separators removed.
    static QString standardized(const QString& directory);

private:
    struct WeakStore {
        std::weak_ptr<FilesJobStore> value;
    };

    static constexpr qsizetype minimumSweepSize = 64;

    void sweepWhenGrown();
    void removeDeadEntries();

    std::mutex m_mutex;
    QHash<QString, WeakStore> m_storesByID;
    QHash<QString, WeakStore> m_storesByDir;
    // The size both tables together reach before dead entries are swept.
    qsizetype m_sweepAt = minimumSweepSize;
    // Folders restoreAll has logged as unusable.
    QSet<QString> m_reportedFolders;
};

} // namespace Store
