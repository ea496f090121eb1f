#include "Features/Dictation/Models/HistoryContainer.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace Dictation::Models {

namespace {

QString failure(const QSqlError& error)
{
    return error.text().isEmpty() ? QStringLiteral("unknown database error") : error.text();
}

// Opens the store at `path` and brings its table to this schema; the
// reason when that fails.
QString prepare(QSqlDatabase& db, const QString& path)
{
    if (!db.isValid())
        return QStringLiteral("the SQLite driver is missing");
    db.setDatabaseName(path);
    if (!db.open())
        return failure(db.lastError());
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return failure(query.lastError());
    const int version = query.value(0).toInt();
    if (version != 0 && version != HistoryContainer::schemaVersion)
        return QStringLiteral("the store has schema version %1, this version reads %2")
            .arg(version)
            .arg(HistoryContainer::schemaVersion);
    const bool ready = query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS DictationItem ("
                                                 "id TEXT NOT NULL UNIQUE, "
                                                 "timestamp REAL NOT NULL, "
                                                 "text TEXT NOT NULL)"))
        && query.exec(QStringLiteral("PRAGMA user_version = %1").arg(HistoryContainer::schemaVersion));
    return ready ? QString() : failure(query.lastError());
}

} // namespace

HistoryContainer::HistoryContainer(QString connection, QString path)
    : m_connection(std::move(connection))
    , m_path(std::move(path))
{
}

HistoryContainer::HistoryContainer(HistoryContainer&& other) noexcept
    : m_connection(std::exchange(other.m_connection, QString()))
    , m_path(std::move(other.m_path))
{
}

HistoryContainer::~HistoryContainer()
{
    close();
}

std::optional<HistoryContainer> HistoryContainer::open(const QString& folder, QString* error)
{
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("the folder %1 cannot be made").arg(folder);
        return std::nullopt;
    }
    const QString path = QDir(folder).filePath(fileName);
    const QString connection
        = QStringLiteral("dictation-history-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        reason = prepare(db, path);
        if (!reason.isEmpty())
            db.close();
    }
    if (!reason.isEmpty()) {
        QSqlDatabase::removeDatabase(connection);
        if (error)
            *error = reason;
        return std::nullopt;
    }
    return HistoryContainer(connection, path);
}

void HistoryContainer::close()
{
    if (m_connection.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
}

} // namespace Dictation::Models
