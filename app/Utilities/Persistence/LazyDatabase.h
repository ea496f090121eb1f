#pragma once

#include "Utilities/Persistence/SqliteDatabase.h"

#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <memory>

namespace Persistence {

// A store file opened by its first use and then held for the life of its
// owner. A file that is no store of the schema is moved aside once between
// two successful openings and a fresh store begun; any other failure (a
// lock, a full disk, permissions, a folder in the way) leaves the files
// alone, and the next use tries again. Each failure is logged under the
// owner's category and the store's name.
class LazyDatabase {
public:
    using Opener
        = std::function<std::unique_ptr<SqliteDatabase>(const QString& path, SqliteDatabase::OpenFailure* failure)>;
    using Category = const QLoggingCategory& (*)();

    LazyDatabase(QString path, Opener opener, QString storeName, Category category);

    // The open store, opening it first when needed; null when it cannot be
    // opened now.
    SqliteDatabase* get();
    // The store when an earlier use opened it; nothing is tried.
    SqliteDatabase* opened() const { return m_database.get(); }
    const QString& path() const { return m_path; }

    // Damage found after the opening (a read that SQLite calls corrupt):
    // the store is closed and moved aside, and the next use begins a fresh
    // one. False, with a log line, when it cannot be moved.
    bool setAside();
    // Where the last store that could not be read was moved; empty while
    // none was.
    const QString& keptAside() const { return m_keptAside; }

private:
    bool attemptStoreReset();

    QString m_path;
    Opener m_opener;
    QString m_storeName;
    Category m_category;
    std::unique_ptr<SqliteDatabase> m_database;
    bool m_didAttemptStoreReset = false;
    QString m_keptAside;
};

} // namespace Persistence
