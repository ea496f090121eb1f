/*
 * Saves, lists and deletes dictations as rows of the DictationItem table in the container's
 * database. Each call asks the container for that database anew, and a write runs its one
 * statement inside a transaction, commits it and then emits changed(). A listener that reads the
 * list again in answer to changed() therefore finds the write already committed.
 */
#include "Features/Dictation/Models/HistoryStore.h"

#include "Features/Dictation/Models/HistoryContainer.h"
#include "Models/TrascribeJob/Transcript/SearchMatcher.h"
#include "Utilities/PropertyList/Dates.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHistory, "History")

namespace Dictation::Models {

namespace {

// Throws Core::Error when the container has no database, so a caller stops before it begins a
// transaction or query.
const Persistence::SqliteDatabase& open(const HistoryContainer& container)
{
    if (const Persistence::SqliteDatabase* database = container.database())
        return *database;
    throw Core::Error(QStringLiteral("The dictation history is closed. Restart Orvanta to use it again."));
}

} // namespace

HistoryStore::HistoryStore(const HistoryContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container)
{
}

// A timestamp that cannot be converted is stored as 0, the reference date itself.
void HistoryStore::insert(const DictationItem& item)
{
    const auto& database = open(m_container);
    // The persistence framework's own form of a date: seconds from 2001.
    const double seconds = PropertyList::secondsFromReferenceDate(item.timestamp).value_or(0);
    Persistence::SqliteDatabase::Transaction transaction(database);
    // The id goes in upper-case and without braces, the form remove() compares with.
    database.run(QStringLiteral("INSERT INTO DictationItem (id, timestamp, text) VALUES (?, ?, ?)"),
        {item.id.toString(QUuid::WithoutBraces).toUpper(), seconds, item.text});
    transaction.commit();
    // Only the length is logged, not the dictated text.
    qCDebug(lcHistory, "Saved a dictation of %lld characters", static_cast<long long>(item.text.size()));
    Q_EMIT changed();
}

QList<DictationItem> HistoryStore::items(const QString& search) const
{
    // The rowid settles the order of rows with equal timestamps.
    QSqlQuery query = open(m_container).run(
        QStringLiteral("SELECT id, timestamp, text FROM DictationItem ORDER BY timestamp DESC, rowid DESC"));
    QList<DictationItem> items;
    while (query.next()) {
        // An id that does not parse becomes a null QUuid and an unconvertible date an invalid
        // QDateTime; the row is still listed.
        DictationItem item{QUuid::fromString(query.value(0).toString()),
            PropertyList::dateFromReferenceSeconds(query.value(1).toDouble()).value_or(QDateTime()),
            query.value(2).toString()};
        // Filtered here rather than in SQL, whose LIKE folds only ASCII
        // letters and knows no accents.
        if (search.isEmpty() || Model::containsSearchMatch(item.text, search, false, false))
            items.append(std::move(item));
    }
    return items;
}

void HistoryStore::remove(const QUuid& id)
{
    const auto& database = open(m_container);
    Persistence::SqliteDatabase::Transaction transaction(database);
    // upper() on the column also matches an id stored in lower case.
    database.run(QStringLiteral("DELETE FROM DictationItem WHERE upper(id) = ?"),
        {id.toString(QUuid::WithoutBraces).toUpper()});
    transaction.commit();
    // Sent even when the id matched no row.
    Q_EMIT changed();
}

void HistoryStore::clear()
{
    const auto& database = open(m_container);
    Persistence::SqliteDatabase::Transaction transaction(database);
    database.run(QStringLiteral("DELETE FROM DictationItem"));
    transaction.commit();
    Q_EMIT changed();
}

} // namespace Dictation::Models
