#include "Utilities/Persistence/SqliteDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QUuid>

#include <atomic>

namespace Persistence {

namespace {

constexpr int sqliteCorrupt = 11;
constexpr int sqliteNotADatabase = 26;

QString describe(const QSqlError& error)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

SqliteDatabase::Failure kindOf(int code)
{
    return code == sqliteCorrupt || code == sqliteNotADatabase ? SqliteDatabase::Failure::mismatch
                                                                : SqliteDatabase::Failure::unavailable;
}

// Thrown inside `prepare` for a file that is no store of the schema.
struct Mismatch {
    QString reason;
};

constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions privateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Makes `folder` and any missing parent; the folders made here are private.
bool makeFolder(const QString& folder)
{
    QStringList missing;
    for (QDir dir(folder); !dir.exists(); dir.setPath(QFileInfo(dir.absolutePath()).absolutePath())) {
        missing.prepend(dir.absolutePath());
        if (dir.isRoot())
            break;
    }
    if (!QDir().mkpath(folder))
        return false;
    for (const QString& made : std::as_const(missing))
        QFile::setPermissions(made, privateFolder);
    return true;
}

} // namespace

SqliteError::SqliteError(const QSqlError& error)
    : Core::Error(describe(error))
    , m_code(error.nativeErrorCode().toInt() & 0xff)
{
}

bool SqliteError::isDamage() const
{
    return kindOf(m_code) == SqliteDatabase::Failure::mismatch;
}

struct SqliteDatabase::State {
    QString path;
    bool readOnly = false;
    QString prefix;
    QMutex mutex;
    // Connections made so far, one per thread that used the store.
    QStringList names;

    void drop(const QString& name)
    {
        QMutexLocker lock(&mutex);
        if (names.removeOne(name))
            QSqlDatabase::removeDatabase(name);
    }
};

SqliteDatabase::SqliteDatabase(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

SqliteDatabase::~SqliteDatabase()
{
    // A shared store is destroyed with the process's statics, after the
    // application object and possibly after Qt's own registry of
    // connections; the connections then end with the process, every commit
    // being on disk already.
    if (!QCoreApplication::instance())
        return;
    QMutexLocker lock(&m_state->mutex);
    for (const QString& name : std::as_const(m_state->names))
        QSqlDatabase::removeDatabase(name);
    m_state->names.clear();
}

const QString& SqliteDatabase::path() const
{
    return m_state->path;
}

QSqlDatabase SqliteDatabase::connection() const
{
    // Connection names must not be reused by a later thread, so each thread
    // gets a serial of its own rather than its (recycled) address.
    static std::atomic<quint64> serials{0};
    thread_local const quint64 serial = ++serials;
    const QString name = m_state->prefix + QLatin1Char('-') + QString::number(serial);
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isOpen())
            db.open();
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_state->path);
    db.setConnectOptions(m_state->readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                           : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    db.open();
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->names.append(name);
    }
    QThread* thread = QThread::currentThread();
    if (QCoreApplication::instance() && thread != QCoreApplication::instance()->thread()) {
        std::weak_ptr<State> weak = m_state;
        QObject::connect(
            thread, &QThread::finished, thread,
            [weak, name] {
                if (auto state = weak.lock())
                    state->drop(name);
            },
            Qt::DirectConnection);
    }
    return db;
}

QSqlQuery SqliteDatabase::run(const QString& sql, const QVariantList& values) const
{
    QSqlQuery query(connection());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw SqliteError(query.lastError());
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw SqliteError(query.lastError());
    return query;
}

QStringList SqliteDatabase::filesOf(const QString& path)
{
    return {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
}

namespace {

// Brings the store to the schema, or says why it is none of it.
void prepare(const SqliteDatabase& db, const SqliteDatabase::Schema& schema)
{
    db.run(QStringLiteral("PRAGMA journal_mode=WAL"));
    QSqlQuery versionQuery = db.run(QStringLiteral("PRAGMA user_version"));
    const int version = versionQuery.next() ? versionQuery.value(0).toInt() : 0;
    versionQuery.finish();
    if (version != 0 && version != SqliteDatabase::schemaVersion && !schema.earlierMarks.contains(version))
        throw Mismatch{QStringLiteral("the store has schema version %1 and this version of Orvanta reads version %2")
                .arg(version)
                .arg(SqliteDatabase::schemaVersion)};

    SqliteDatabase::Transaction transaction(db);
    // Table names and definitions are the schema's own constants, never
    // outside input; PRAGMA and CREATE take no bound names.
    if (version == 0) {
        for (const SqliteDatabase::Table& table : schema.tables)
            db.run(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 %2").arg(table.name, table.definition));
    }
    for (const SqliteDatabase::Table& table : schema.tables) {
        QSqlQuery info = db.run(QStringLiteral("PRAGMA table_info(%1)").arg(table.name));
        QStringList columns;
        while (info.next())
            columns.append(info.value(1).toString());
        if (columns.isEmpty())
            throw Mismatch{QStringLiteral("the table %1 is missing").arg(table.name)};
        if (columns != table.columns)
            throw Mismatch{QStringLiteral("the table %1 has other columns than this version of Orvanta writes")
                    .arg(table.name)};
    }
    if (version != SqliteDatabase::schemaVersion)
        db.run(QStringLiteral("PRAGMA user_version = %1").arg(SqliteDatabase::schemaVersion));
    transaction.commit();
}

} // namespace

std::unique_ptr<SqliteDatabase> SqliteDatabase::open(const QString& path, const Schema& schema, OpenFailure* failure)
{
    auto fail = [failure](Failure kind, const QString& reason) -> std::unique_ptr<SqliteDatabase> {
        if (failure)
            *failure = {kind, reason};
        return nullptr;
    };
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir() && !makeFolder(folder))
        return fail(Failure::unavailable, QStringLiteral("the folder %1 cannot be made").arg(folder));
    if (info.exists() || info.isSymLink()) {
        if (!info.isFile())
            return fail(Failure::unavailable, QStringLiteral("%1 is not a file").arg(path));
        for (const QString& file : filesOf(path)) {
            if (QFileInfo(file).isFile())
                QFile::setPermissions(file, privateFile);
        }
    } else {
        // Made empty and private first: SQLite gives its companions the
        // store file's permissions.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(Failure::unavailable, QStringLiteral("%1: %2").arg(path, file.errorString()));
        file.setPermissions(privateFile);
    }

    auto state = std::make_shared<State>();
    state->path = path;
    state->prefix = QStringLiteral("store-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<SqliteDatabase> db(new SqliteDatabase(state));
    const QSqlDatabase connection = db->connection();
    if (!connection.isOpen()) {
        const SqliteError error(connection.lastError());
        return fail(kindOf(error.code()), error.userMessage());
    }
    try {
        prepare(*db, schema);
    } catch (const Mismatch& mismatch) {
        return fail(Failure::mismatch, mismatch.reason);
    } catch (const SqliteError& error) {
        return fail(kindOf(error.code()), error.userMessage());
    }
    return db;
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::openReadOnly(const QString& path, OpenFailure* failure)
{
    auto fail = [failure](const QString& reason) -> std::unique_ptr<SqliteDatabase> {
        if (failure)
            *failure = {Failure::unavailable, reason};
        return nullptr;
    };
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("no store file at %1").arg(path));
    auto state = std::make_shared<State>();
    state->path = path;
    state->readOnly = true;
    state->prefix = QStringLiteral("store-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<SqliteDatabase> db(new SqliteDatabase(state));
    const QSqlDatabase connection = db->connection();
    if (!connection.isOpen())
        return fail(SqliteError(connection.lastError()).userMessage());
    return db;
}

bool SqliteDatabase::moveAside(const QString& path, const QDateTime& nowUtc, QString* error, QString* kept)
{
    const QString stamp = nowUtc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (const QString& file : filesOf(path)) {
        const QFileInfo info(file);
        if (!info.exists() && !info.isSymLink())
            continue;
        QString target = file + QStringLiteral(".bad-") + stamp;
        for (int n = 2; QFileInfo(target).exists() || QFileInfo(target).isSymLink(); ++n)
            target = file + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
        QFile moving(file);
        if (!moving.rename(target)) {
            if (error)
                *error = QStringLiteral("%1 cannot be moved aside: %2").arg(file, moving.errorString());
            return false;
        }
        if (kept && file == path)
            *kept = target;
    }
    return true;
}

SqliteDatabase::Transaction::Transaction(const SqliteDatabase& database)
    : m_connection(database.connection())
{
    m_open = m_connection.transaction();
    if (!m_open)
        throw SqliteError(m_connection.lastError());
}

SqliteDatabase::Transaction::~Transaction()
{
    if (m_open)
        m_connection.rollback();
}

void SqliteDatabase::Transaction::commit()
{
    if (m_connection.commit()) {
        m_open = false;
        return;
    }
    const QSqlError error = m_connection.lastError();
    m_connection.rollback();
    m_open = false;
    throw SqliteError(error);
}

} // namespace Persistence
