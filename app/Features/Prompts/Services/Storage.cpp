/*
 * Reads and writes prompts in one SQLite table and announces each write by signal. The operations
 * first ask ensureContainer() for the database: without one, the reads answer none or false and
 * the writes throw StorageError. A write then checks its input, opens a transaction, checks the
 * stored rows, writes, commits and only after that emits changed. The free functions hold most of
 * the SQL and map rows to StoredPrompt, while callers receive Prompt values.
 */
#include "Features/Prompts/Services/Storage.h"

#include "Core/SharedSlot.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/UUID/UUIDv6.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

namespace Prompts {

namespace {

Q_LOGGING_CATEGORY(lcStorage, "orvanta.Prompts.Storage")

using Persistence::SqliteDatabase;
using Persistence::SqliteError;

// A static inside a function is made at the first call, so the slot does not depend on the order
// in which globals of other source files are initialised.
Core::SharedSlot<Storage, Storage>& promptsStorageSlot()
{
    static Core::SharedSlot<Storage, Storage> slot;
    return slot;
}

// recordOf() reads by position, so this order must match its numbers, from 0 for id to 8 for
// iconColor. The space at the end lets callers append their WHERE clause.
const QString selectColumns = QStringLiteral(
    "SELECT id, title, promptDescription, userBody, isBuiltIn, sortOrder, scopeRaw, icon, iconColor FROM StoredPrompt ");

// The empty QVariant stands for NULL, which keeps an absent order apart from an order of 0.
QVariant optionalValue(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : QVariant();
}

// The query must stand on a row, so next() has to have answered true first.
StoredPrompt recordOf(const QSqlQuery& query)
{
    StoredPrompt record;
    record.id = QUuid::fromString(query.value(0).toString());
    record.title = query.value(1).toString();
    if (!query.value(2).isNull())
        record.promptDescription = query.value(2).toString();
    record.userBody = query.value(3).toString();
    record.isBuiltIn = query.value(4).toLongLong() != 0;
    // toLongLong() gives 0 for NULL, so without this test a prompt with no order would read as
    // having order 0.
    if (!query.value(5).isNull())
        record.sortOrder = query.value(5).toLongLong();
    record.scopeRaw = query.value(6).toString();
    record.icon = query.value(7).toString();
    record.iconColor = query.value(8).toString();
    return record;
}

// Ids are written upper-case and found in either case.
std::optional<StoredPrompt> fetchPrompt(const SqliteDatabase& db, const QUuid& id)
{
    QSqlQuery query
        = db.run(selectColumns + QStringLiteral("WHERE id = ? COLLATE NOCASE LIMIT 1"), {UUID::text(id)});
    if (!query.next())
        return std::nullopt;
    return recordOf(query);
}

// Titles are compared by Qt and not in the query, because SQLite's NOCASE folds only ASCII
// letters: "Übung" and "übung" count as the same title here. The title must arrive trimmed, as
// stored titles are.
bool hasDuplicateTitle(
    const SqliteDatabase& db, const QString& title, const std::optional<QUuid>& excluding, Scope scope)
{
    QSqlQuery query = db.run(QStringLiteral("SELECT id, title FROM StoredPrompt WHERE scopeRaw = ?"), {rawValue(scope)});
    while (query.next()) {
        const QUuid id = QUuid::fromString(query.value(0).toString());
        // Skipping the prompt's own row lets an update keep its title or change just the letter
        // case.
        if (excluding && id == *excluding)
            continue;
        if (QString::compare(query.value(1).toString(), title, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void write(const SqliteDatabase& db, const StoredPrompt& record, bool isNew)
{
    const QVariant description = record.promptDescription ? QVariant(*record.promptDescription) : QVariant();
    if (isNew) {
        // Values are bound by position, so the columns, the question marks and the list below must
        // change together.
        db.run(QStringLiteral("INSERT INTO StoredPrompt (id, title, promptDescription, userBody, isBuiltIn, "
                              "sortOrder, scopeRaw, icon, iconColor) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {UUID::text(record.id), record.title, description, record.userBody, record.isBuiltIn ? 1 : 0,
                optionalValue(record.sortOrder), record.scopeRaw, record.icon, record.iconColor});
    } else {
        // The description is not among the columns set, so an update leaves the stored one alone.
        db.run(QStringLiteral("UPDATE StoredPrompt SET title = ?, userBody = ?, isBuiltIn = ?, sortOrder = ?, "
                              "scopeRaw = ?, icon = ?, iconColor = ? WHERE id = ? COLLATE NOCASE"),
            {record.title, record.userBody, record.isBuiltIn ? 1 : 0, optionalValue(record.sortOrder),
                record.scopeRaw, record.icon, record.iconColor, UUID::text(record.id)});
    }
}

} // namespace

StorageError::StorageError(Case kind, const QString& message)
    : Core::Error(message)
    , m_case(kind)
{
}

StorageError StorageError::persistenceFailed(const QString& underlying)
{
    return {Case::persistenceFailed, QStringLiteral("Failed to save changes: ") + underlying};
}

StorageError StorageError::unavailable()
{
    return {Case::unavailable, QStringLiteral("Prompts storage is unavailable.")};
}

StorageError StorageError::duplicateTitle()
{
    return {Case::duplicateTitle, QStringLiteral("A prompt with this title already exists. Please pick a different title.")};
}

StorageError StorageError::promptNotFound()
{
    return {Case::promptNotFound, QStringLiteral("The selected prompt could not be found.")};
}

StorageError StorageError::invalidPayload()
{
    return {Case::invalidPayload, QStringLiteral("The prompt is missing required information.")};
}

Storage& Storage::shared()
{
    return promptsStorageSlot().get();
}

std::unique_ptr<Storage> Storage::replaceShared(std::unique_ptr<Storage> replacement)
{
    return promptsStorageSlot().replace(std::move(replacement));
}

QString Storage::defaultPath()
{
    return QDir(QDir(Directories::applicationSupport()).filePath(folderName)).filePath(fileName);
}

// The column names stand here as a list and again in the table definition, and also in
// selectColumns and write(); a new column has to be added in each place. NOCASE on the key makes
// ids that differ only in letter case clash, and matches the collation used by the lookups.
const SqliteDatabase::Schema& Storage::schema()
{
    static const SqliteDatabase::Schema value{
        {{QStringLiteral("StoredPrompt"),
            {QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("promptDescription"),
                QStringLiteral("userBody"), QStringLiteral("isBuiltIn"), QStringLiteral("sortOrder"),
                QStringLiteral("scopeRaw"), QStringLiteral("icon"), QStringLiteral("iconColor")},
            QStringLiteral("(id TEXT PRIMARY KEY NOT NULL COLLATE NOCASE, title TEXT NOT NULL, promptDescription TEXT, "
                           "userBody TEXT NOT NULL, isBuiltIn INTEGER NOT NULL, sortOrder INTEGER, "
                           "scopeRaw TEXT NOT NULL, icon TEXT NOT NULL, iconColor TEXT NOT NULL)")}},
        {},
    };
    return value;
}

Storage::Storage()
    : Storage(defaultPath())
{
}

Storage::Storage(QString path, QObject* parent)
    : Storage(std::move(path),
          [](const QString& file, SqliteDatabase::OpenFailure* failure) {
              return SqliteDatabase::open(file, schema(), failure);
          },
          parent)
{
}

// Qt cannot move an object that has a parent to another thread, so a store made on a worker must
// be given none.
Storage::Storage(QString path, Opener opener, QObject* parent)
    : QObject(parent)
    , m_database(std::move(path), std::move(opener), QStringLiteral("Prompts"), lcStorage)
{
    // The shared store may be made by a worker's first call; it lives on the
    // main thread all the same.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
}

Storage::~Storage() = default;

// A failed query must answer none and not an empty list: ScopedListPresenter::loadPrompts() would
// take an empty list as real and clear the user's selected prompt.
std::optional<QList<Prompt>> Storage::fetchPrompts(Scope scope)
{
    SqliteDatabase* db = ensureContainer();
    if (!db)
        return std::nullopt;
    QList<Prompt> prompts;
    try {
        QSqlQuery query = db->run(selectColumns + QStringLiteral("WHERE scopeRaw = ?"), {rawValue(scope)});
        while (query.next())
            prompts.append(recordOf(query).asPrompt());
    } catch (const SqliteError& error) {
        qCCritical(lcStorage, "Failed to fetch prompts: %s", qUtf8Printable(error.userMessage()));
        return std::nullopt;
    }
    // The query has no ORDER BY, so the display order comes from this call alone.
    sortInDisplayOrder(prompts);
    return prompts;
}

Prompt Storage::createPrompt(const std::optional<QUuid>& id, Scope scope, const QString& title,
    const QString& userBody, bool isBuiltIn, std::optional<qint64> sortOrder, const QString& icon,
    const QString& iconColor)
{
    SqliteDatabase* db = ensureContainer();
    if (!db)
        throw StorageError::unavailable();
    StoredPrompt record;
    // Trimming comes before the checks, so " Email " clashes with a stored "email" and a title of
    // blanks counts as empty.
    record.title = title.trimmed();
    record.userBody = userBody.trimmed();
    if (record.title.isEmpty() || record.userBody.isEmpty())
        throw StorageError::invalidPayload();

    // Opened before the lookups so that they and the insert belong to one transaction; a throw
    // further down leaves it uncommitted.
    SqliteDatabase::Transaction transaction(*db);
    if (hasDuplicateTitle(*db, record.title, std::nullopt, scope))
        throw StorageError::duplicateTitle();
    record.id = id.value_or(QUuid::createUuid());
    record.isBuiltIn = isBuiltIn;
    record.sortOrder = sortOrder;
    record.scopeRaw = rawValue(scope);
    record.icon = icon;
    record.iconColor = iconColor;
    // Looked up outside the try block, so an error of this read reaches the caller as it is and is
    // not reported as a failed save.
    const bool taken = fetchPrompt(*db, record.id).has_value();
    try {
        // This throw lands in the handler below, which is why that one catches Core::Error where
        // the other writes catch SqliteError.
        if (taken)
            throw Core::Error(QStringLiteral("A prompt with this identifier is already stored."));
        write(*db, record, true);
        transaction.commit();
    } catch (const Core::Error& error) {
        qCCritical(lcStorage, "Failed to create prompt: %s", qUtf8Printable(error.userMessage()));
        throw StorageError::persistenceFailed(error.userMessage());
    }
    // Directly connected slots run inside this emit and may read the store at once, so the commit
    // has to come first.
    Q_EMIT changed(scope);
    // An empty icon or colour is stored empty, yet the value returned already carries the default.
    return record.asPrompt();
}

Prompt Storage::updatePrompt(const QUuid& id, Scope scope, const QString& title, const QString& userBody,
    std::optional<bool> isBuiltIn, std::optional<qint64> sortOrder, const QString& icon, const QString& iconColor)
{
    SqliteDatabase* db = ensureContainer();
    if (!db)
        throw StorageError::unavailable();
    const QString trimmedTitle = title.trimmed();
    const QString trimmedBody = userBody.trimmed();
    // Input is checked before any row is read, so an empty title with an unknown id answers
    // invalidPayload and not promptNotFound.
    if (trimmedTitle.isEmpty() || trimmedBody.isEmpty())
        throw StorageError::invalidPayload();

    SqliteDatabase::Transaction transaction(*db);
    std::optional<StoredPrompt> record = fetchPrompt(*db, id);
    if (!record)
        throw StorageError::promptNotFound();
    // The title has to be free in the scope the prompt is going to, which may differ from the one
    // it is stored under.
    if (hasDuplicateTitle(*db, trimmedTitle, record->id, scope))
        throw StorageError::duplicateTitle();
    // Taken before scopeRaw is overwritten below, since the scope the prompt leaves needs a signal
    // too.
    const Scope previousScope = record->scope();
    record->title = trimmedTitle;
    record->userBody = trimmedBody;
    record->icon = icon;
    record->iconColor = iconColor;
    if (isBuiltIn)
        record->isBuiltIn = *isBuiltIn;
    // Absent means keep, so an update can replace a stored order but cannot clear it.
    if (sortOrder)
        record->sortOrder = sortOrder;
    record->scopeRaw = rawValue(scope);
    try {
        write(*db, *record, false);
        transaction.commit();
    } catch (const SqliteError& error) {
        qCCritical(lcStorage, "Failed to update prompt: %s", qUtf8Printable(error.userMessage()));
        throw StorageError::persistenceFailed(error.userMessage());
    }
    // Moving a prompt from dictation to summarization emits dictation first, then summarization; a
    // prompt that stays in its scope emits once.
    Q_EMIT changed(previousScope);
    if (scope != previousScope)
        Q_EMIT changed(scope);
    return record->asPrompt();
}

void Storage::deletePrompt(const QUuid& id)
{
    SqliteDatabase* db = ensureContainer();
    if (!db)
        throw StorageError::unavailable();
    SqliteDatabase::Transaction transaction(*db);
    // The record is read first because a DELETE that matches no row succeeds silently, so only
    // this lookup notices an unknown id. It also keeps the scope for the signal once the row is
    // gone.
    const std::optional<StoredPrompt> record = fetchPrompt(*db, id);
    if (!record)
        throw StorageError::promptNotFound();
    try {
        db->run(QStringLiteral("DELETE FROM StoredPrompt WHERE id = ? COLLATE NOCASE"), {UUID::text(id)});
        transaction.commit();
    } catch (const SqliteError& error) {
        qCCritical(lcStorage, "Failed to delete prompt: %s", qUtf8Printable(error.userMessage()));
        throw StorageError::persistenceFailed(error.userMessage());
    }
    Q_EMIT changed(record->scope());
}

// True is certain, while false may only mean that the read failed. A caller that goes on to create
// the prompt still meets the id check in createPrompt().
bool Storage::promptExists(const QUuid& id)
{
    SqliteDatabase* db = ensureContainer();
    if (!db)
        return false;
    try {
        return fetchPrompt(*db, id).has_value();
    } catch (const SqliteError& error) {
        qCCritical(lcStorage, "Failed to lookup prompt: %s", qUtf8Printable(error.userMessage()));
        return false;
    }
}

} // namespace Prompts
