#pragma once

#include "Utilities/Persistence/LazyDatabase.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace WatchFolders {

// The files that reached a watched folder while it was watched and whose
// work has not ended, kept on disk so that neither a quit nor a crash loses
// one: from the scan that finds a file until its export is written, or its
// work has failed, the file stays here, with the job made for it and the
// export name being taken once they exist. The next start looks at these
// files again (files that were already there are not new; those stay
// alone) and removes what a run that ended half-way left behind.
//
// Paths are kept as the file system gave them, byte for byte. A store that
// cannot be opened leaves the list in memory only, with a log line; one that
// cannot be read (damaged) is moved aside, logged, and begun afresh, and the
// list is then to be rebuilt from the watched folders. Main thread.
class PendingFiles {
public:
    struct Entry {
        QByteArray path;
        // The watched folder the file was found in.
        QString folder;
        // The directory of the job made for the file; empty before one.
        QString job;
        // The name the export is being given; empty before the export.
        QByteArray exportPath;
        // Arrival order.
        qint64 sequence = 0;
    };

    // Kept in memory only.
    PendingFiles();
    // Kept in the store at `path`, which is read now.
    explicit PendingFiles(const QString& path);
    ~PendingFiles();

    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;

    // The store in the application's data folder.
    static QString defaultPath();

    // Files of `folder` that arrived, in the order given; those already
    // here keep their place.
    void add(const QString& folder, const QList<QByteArray>& paths);
    // Their work has ended (or they are gone): forgotten.
    void remove(const QList<QByteArray>& paths);
    // Forgets the files of every folder but `folders`; files whose job is
    // under way stay (their worker still ends them).
    void keepOnly(const QSet<QString>& folders);
    // The job made for `path`; an empty directory forgets it.
    void setJob(const QByteArray& path, const QString& directory);
    // The name the export of `path` is being given.
    void setExport(const QByteArray& path, const QByteArray& target);

    // The store could not be read and was begun afresh (the damaged one
    // kept beside it): what waited is to be found again in the folders.
    bool needsRebuild() const { return m_needsRebuild; }
    void markRebuilt() { m_needsRebuild = false; }

    bool contains(const QByteArray& path) const { return m_entries.contains(path); }
    // The files of `folder`, in arrival order.
    QList<QByteArray> pathsIn(const QString& folder) const;

    // What a run that ended before its file was done left: a file whose
    // export was written is done, and its job is removed unless
    // `keepFinishedJobs`; any other job is half-made and removed, and its
    // file waits to be worked on again. `removeJob` removes a job
    // directory.
    void recover(bool keepFinishedJobs, const std::function<void(const QString& directory)>& removeJob);

private:
    static const Persistence::SqliteDatabase::Schema& schema();
    static std::unique_ptr<Persistence::SqliteDatabase> open(
        const QString& path, Persistence::SqliteDatabase::OpenFailure* failure);
    void load();
    // Reads the rows of `db` into the list; false when it is damaged.
    bool read(const Persistence::SqliteDatabase& db);
    // Runs `statements` in one transaction; a failure is logged and the list
    // goes on in memory.
    void write(const std::function<void(const Persistence::SqliteDatabase&)>& statements);

    std::unique_ptr<Persistence::LazyDatabase> m_database;
    QHash<QByteArray, Entry> m_entries;
    qint64 m_nextSequence = 1;
    bool m_needsRebuild = false;
};

} // namespace WatchFolders
