#pragma once

#include "Core/Error.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace Persistence {

// A failed statement of a store: the driver's own description, which reaches
// the user inside the store's messages.
class SqliteError : public Core::Error {
public:
    explicit SqliteError(const QSqlError& error);

    // SQLite's primary result code (SQLITE_CORRUPT is 11, SQLITE_NOTADB 26),
    // or 0 when the driver gave none.
    int code() const { return m_code; }
    // The file is damaged or no database at all.
    bool isDamage() const;

private:
    int m_code = 0;
};

// One SQLite file of the application's own stores. The file and its "-wal"
// and "-shm" companions are private to the user (0600, in a folder made
// 0700 when this makes it); the journal is write-ahead. Each thread that
// uses the store gets a named connection of its own, made on first use and
// dropped when that thread finishes or the store is closed. Statements take
// their values as bound parameters only.
//
// A store carries its schema version in `user_version`: 1 for schema 1.0.0.
class SqliteDatabase {
public:
    static constexpr int schemaVersion = 1;

    struct Table {
        QString name;
        // The column names in their order, as the shape check expects them.
        QStringList columns;
        // The parenthesised column list of CREATE TABLE.
        QString definition;
    };

    struct Schema {
        QList<Table> tables;
        // Versions that earlier builds wrote for this same schema; they are
        // read as `schemaVersion` and rewritten.
        QList<int> earlierMarks;
    };

    enum class Failure {
        // The file is no store of this schema: another `user_version`, a
        // table missing or of another shape, or damaged (SQLITE_CORRUPT,
        // SQLITE_NOTADB). Setting it aside and starting afresh mends it.
        mismatch,
        // Anything else: permissions, a folder in the way, a full disk, a
        // lock. The file may be sound, so it is left alone.
        unavailable,
    };

    struct OpenFailure {
        Failure kind = Failure::unavailable;
        QString reason;
    };

    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens the store at `path`, creating it (and its folder) when missing,
    // and brings an empty file to `schema`. On failure `failure` says why and
    // of which kind, and nothing stays open.
    static std::unique_ptr<SqliteDatabase> open(const QString& path, const Schema& schema, OpenFailure* failure);

    // Opens an existing store for reading only; nothing is created or
    // changed. A missing file is `unavailable`.
    static std::unique_ptr<SqliteDatabase> openReadOnly(const QString& path, OpenFailure* failure);

    // Moves the store at `path` and its companions, those that exist, to
    // "<name>.bad-<UTC time>" beside them; `kept`, when given, gets the
    // store's new path. Stops at the first that cannot be moved and says why
    // in `error`. A file of any other kind is moved aside the same way.
    static bool moveAside(const QString& path, const QDateTime& nowUtc, QString* error, QString* kept = nullptr);

    // The store file and its two companions, in that order.
    static QStringList filesOf(const QString& path);

    const QString& path() const;

    // This thread's connection, opened on first use. Check `isOpen()`.
    QSqlDatabase connection() const;

    // Runs `sql` with `values` bound in order on this thread's connection;
    // throws SqliteError when it fails.
    QSqlQuery run(const QString& sql, const QVariantList& values = {}) const;

    // One transaction on this thread's connection: rolled back when left
    // without `commit()`.
    class Transaction {
    public:
        explicit Transaction(const SqliteDatabase& database);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        // Throws SqliteError when the commit fails; the changes are then
        // rolled back.
        void commit();

    private:
        QSqlDatabase m_connection;
        bool m_open = false;
    };

private:
    struct State;
    explicit SqliteDatabase(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace Persistence
