#include "Features/WatchFolders/Services/PendingFiles.h"

#include "Utilities/FileSystem/Directories.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcPending, "orvanta.WatchFolders")

namespace WatchFolders {

namespace {

using Persistence::SqliteDatabase;
using Persistence::SqliteError;

const QLoggingCategory& category()
{
    return lcPending();
}

bool exists(const QByteArray& path)
{
    struct stat info { };
    return !path.isEmpty() && ::lstat(path.constData(), &info) == 0;
}

// A null byte array binds as NULL, which the columns refuse.
QVariant bytes(const QByteArray& value)
{
    return value.isNull() ? QVariant(QByteArray("")) : QVariant(value);
}

} // namespace

PendingFiles::PendingFiles() = default;

PendingFiles::PendingFiles(const QString& path)
    : m_database(std::make_unique<Persistence::LazyDatabase>(
        path, &PendingFiles::open, QStringLiteral("PendingFiles"), &category))
{
    load();
}

PendingFiles::~PendingFiles() = default;

QString PendingFiles::defaultPath()
{
    return QDir(Directories::applicationSupport()).filePath(QStringLiteral("WatchFolders/PendingFiles.sqlite"));
}

const SqliteDatabase::Schema& PendingFiles::schema()
{
    static const SqliteDatabase::Schema value{
        {{QStringLiteral("PendingFile"),
            {QStringLiteral("sequence"), QStringLiteral("path"), QStringLiteral("folder"), QStringLiteral("job"),
                QStringLiteral("exportPath")},
            QStringLiteral("(sequence INTEGER PRIMARY KEY, path BLOB UNIQUE NOT NULL, folder TEXT NOT NULL, "
                           "job TEXT NOT NULL, exportPath BLOB NOT NULL)")}},
        {},
    };
    return value;
}

std::unique_ptr<SqliteDatabase> PendingFiles::open(const QString& path, SqliteDatabase::OpenFailure* failure)
{
    std::unique_ptr<SqliteDatabase> db = SqliteDatabase::open(path, schema(), failure);
    if (!db)
        return db;
    try {
        // A commit outlives the process as soon as it returns; only a
        // failing machine could take the last ones back, and those files
        // would then be worked on once more.
        db->run(QStringLiteral("PRAGMA synchronous=NORMAL"));
    } catch (const SqliteError& error) {
        if (failure)
            *failure = {SqliteDatabase::Failure::unavailable, error.userMessage()};
        return nullptr;
    }
    return db;
}

void PendingFiles::load()
{
    SqliteDatabase* db = m_database->get();
    if (!db)
        return;
    if (!read(*db)) {
        // Damage below the store's header shows only now.
        m_entries.clear();
        m_database->setAside();
        db = m_database->get();
    }
    if (!db || m_database->keptAside().isEmpty())
        return;
    m_needsRebuild = true;
    qCCritical(lcPending,
        "The files waiting in watched folders could not be read; the store is kept as %s and the files without a "
        "transcript are found again in the watched folders",
        qUtf8Printable(m_database->keptAside()));
}

bool PendingFiles::read(const SqliteDatabase& db)
{
    try {
        QSqlQuery rows = db.run(QStringLiteral("SELECT sequence, path, folder, job, exportPath FROM PendingFile"));
        while (rows.next()) {
            Entry entry;
            entry.sequence = rows.value(0).toLongLong();
            entry.path = rows.value(1).toByteArray();
            entry.folder = rows.value(2).toString();
            entry.job = rows.value(3).toString();
            entry.exportPath = rows.value(4).toByteArray();
            m_nextSequence = std::max(m_nextSequence, entry.sequence + 1);
            m_entries.insert(entry.path, entry);
        }
        // A row cut short ends the reading as if it were the last.
        if (rows.lastError().isValid())
            throw SqliteError(rows.lastError());
    } catch (const SqliteError& error) {
        qCCritical(
            lcPending, "Failed to read the files waiting in watched folders: %s", qUtf8Printable(error.userMessage()));
        return !error.isDamage();
    }
    return true;
}

void PendingFiles::write(const std::function<void(const SqliteDatabase&)>& statements)
{
    SqliteDatabase* db = m_database ? m_database->get() : nullptr;
    if (!db)
        return;
    try {
        SqliteDatabase::Transaction transaction(*db);
        statements(*db);
        transaction.commit();
    } catch (const SqliteError& error) {
        qCCritical(
            lcPending, "Failed to keep the files waiting in watched folders: %s", qUtf8Printable(error.userMessage()));
    }
}

void PendingFiles::add(const QString& folder, const QList<QByteArray>& paths)
{
    QList<Entry> added;
    for (const QByteArray& path : paths) {
        if (m_entries.contains(path))
            continue;
        Entry entry{path, folder, QString(), QByteArray(), m_nextSequence++};
        m_entries.insert(path, entry);
        added.append(entry);
    }
    if (added.isEmpty())
        return;
    write([&](const SqliteDatabase& db) {
        for (const Entry& entry : std::as_const(added)) {
            db.run(QStringLiteral("INSERT OR REPLACE INTO PendingFile (sequence, path, folder, job, exportPath) "
                                  "VALUES (?, ?, ?, '', X'')"),
                {entry.sequence, bytes(entry.path), entry.folder});
        }
    });
}

void PendingFiles::remove(const QList<QByteArray>& paths)
{
    QList<QByteArray> removed;
    for (const QByteArray& path : paths) {
        if (m_entries.remove(path))
            removed.append(path);
    }
    if (removed.isEmpty())
        return;
    write([&](const SqliteDatabase& db) {
        for (const QByteArray& path : std::as_const(removed))
            db.run(QStringLiteral("DELETE FROM PendingFile WHERE path = ?"), {bytes(path)});
    });
}

void PendingFiles::keepOnly(const QSet<QString>& folders)
{
    QList<QByteArray> forgotten;
    for (const Entry& entry : std::as_const(m_entries)) {
        if (!folders.contains(entry.folder) && entry.job.isEmpty())
            forgotten.append(entry.path);
    }
    remove(forgotten);
}

void PendingFiles::setJob(const QByteArray& path, const QString& directory)
{
    const auto entry = m_entries.find(path);
    if (entry == m_entries.end() || entry->job == directory)
        return;
    entry->job = directory;
    if (directory.isEmpty())
        entry->exportPath.clear();
    write([&](const SqliteDatabase& db) {
        db.run(QStringLiteral("UPDATE PendingFile SET job = ?, exportPath = ? WHERE path = ?"),
            {directory.isNull() ? QStringLiteral("") : directory, bytes(entry->exportPath), bytes(path)});
    });
}

void PendingFiles::setExport(const QByteArray& path, const QByteArray& target)
{
    const auto entry = m_entries.find(path);
    if (entry == m_entries.end())
        return;
    entry->exportPath = target;
    write([&](const SqliteDatabase& db) {
        db.run(QStringLiteral("UPDATE PendingFile SET exportPath = ? WHERE path = ?"), {bytes(target), bytes(path)});
    });
}

QList<QByteArray> PendingFiles::pathsIn(const QString& folder) const
{
    QList<Entry> entries;
    for (const Entry& entry : m_entries) {
        if (entry.folder == folder)
            entries.append(entry);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; });
    QList<QByteArray> paths;
    paths.reserve(entries.size());
    for (const Entry& entry : std::as_const(entries))
        paths.append(entry.path);
    return paths;
}

void PendingFiles::recover(bool keepFinishedJobs, const std::function<void(const QString& directory)>& removeJob)
{
    QList<QByteArray> done;
    QList<Entry> halfMade;
    for (const Entry& entry : std::as_const(m_entries)) {
        if (entry.job.isEmpty())
            continue;
        // The export is taken under a name no item had, so an item there
        // now is this file's export.
        if (exists(entry.exportPath)) {
            qCInfo(lcPending, "Finished before the last quit: %s", qUtf8Printable(QFile::decodeName(entry.path)));
            if (!keepFinishedJobs)
                removeJob(entry.job);
            done.append(entry.path);
            continue;
        }
        qCInfo(lcPending, "Removing the unfinished job of %s: %s", qUtf8Printable(QFile::decodeName(entry.path)),
            qUtf8Printable(entry.job));
        removeJob(entry.job);
        halfMade.append(entry);
    }
    for (const Entry& entry : std::as_const(halfMade))
        setJob(entry.path, QString());
    remove(done);
}

} // namespace WatchFolders
