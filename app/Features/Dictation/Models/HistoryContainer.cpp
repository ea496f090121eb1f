#include "Features/Dictation/Models/HistoryContainer.h"

#include <QDir>

namespace Dictation::Models {

namespace {

const Persistence::SqliteDatabase::Schema& schema()
{
    static const Persistence::SqliteDatabase::Schema value{
        {{QStringLiteral("DictationItem"), {QStringLiteral("id"), QStringLiteral("timestamp"), QStringLiteral("text")},
            QStringLiteral("(id TEXT NOT NULL UNIQUE, timestamp REAL NOT NULL, text TEXT NOT NULL)")}},
        {HistoryContainer::earlierSchemaMark},
    };
    return value;
}

} // namespace

HistoryContainer::HistoryContainer(std::unique_ptr<Persistence::SqliteDatabase> database)
    : m_database(std::move(database))
{
}

HistoryContainer::HistoryContainer(HistoryContainer&& other) noexcept = default;

HistoryContainer::~HistoryContainer() = default;

std::optional<HistoryContainer> HistoryContainer::open(const QString& folder, QString* error)
{
    Persistence::SqliteDatabase::OpenFailure failure;
    auto database = Persistence::SqliteDatabase::open(QDir(folder).filePath(fileName), schema(), &failure);
    if (!database) {
        if (error)
            *error = failure.reason;
        return std::nullopt;
    }
    return HistoryContainer(std::move(database));
}

QString HistoryContainer::connectionName() const
{
    return m_database ? m_database->connection().connectionName() : QString();
}

QString HistoryContainer::path() const
{
    return m_database ? m_database->path() : QString();
}

void HistoryContainer::close()
{
    m_database.reset();
}

} // namespace Dictation::Models
