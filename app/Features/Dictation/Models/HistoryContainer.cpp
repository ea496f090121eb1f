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
    const auto fail = [&](const QString& reason, const QString& connection) -> std::optional<HistoryContainer> {
        if (error)
            *error = reason;
        if (!connection.isEmpty())
            QSqlDatabase::removeDatabase(connection);
        return std::nullopt;
    };
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("the folder %1 cannot be made").arg(folder), {});
    const QString path = QDir(folder).filePath(fileName);
    const QString connection = QStringLiteral("dictation-history-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        if (!db.isValid())
            return fail(QStringLiteral("the SQLite driver is missing"), connection);
        db.setDatabaseName(path);
        if (!db.open())
            return fail(failure(db.lastError()), connection);
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
            const QString reason = failure(query.lastError());
            db.close();
            return fail(reason, connection);
        }
        const int version = query.value(0).toInt();
        if (version != 0 && version != schemaVersion) {
            db.close();
            return fail(QStringLiteral("the store has schema version %1, this version reads %2")
                            .arg(version)
                            .arg(schemaVersion),
                connection);
        }
        const bool ready = query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS DictationItem ("
                                                     "id TEXT NOT NULL UNIQUE, "
                                                     "timestamp REAL NOT NULL, "
                                                     "text TEXT NOT NULL)"))
            && query.exec(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
        if (!ready) {
            const QString reason = failure(query.lastError());
            db.close();
            return fail(reason, connection);
        }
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
