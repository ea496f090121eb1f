#include "Features/Summarization/Services/Storage.h"

#include "Core/MainThread.h"
#include "Core/SharedSlot.h"
#include "Features/Prompts/Models/StoredPrompt.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/PropertyList/Dates.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace Summarization {

namespace {

Q_LOGGING_CATEGORY(lcSummarizationStorage, "orvanta.Summarization.Storage")

using Persistence::SqliteDatabase;
using Persistence::SqliteError;

Core::SharedSlot<Storage, Storage>& summarizationStorageSlot()
{
    static Core::SharedSlot<Storage, Storage> slot;
    return slot;
}

QVariant optionalValue(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : QVariant();
}

// The driver binds a null string as NULL; an empty text is still a text.
QString notNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

std::optional<qint64> optionalInteger(const QVariant& value)
{
    return value.isNull() ? std::nullopt : std::optional<qint64>(value.toLongLong());
}

} // namespace

Storage& Storage::shared()
{
    return summarizationStorageSlot().get();
}

std::unique_ptr<Storage> Storage::replaceShared(std::unique_ptr<Storage> replacement)
{
    return summarizationStorageSlot().replace(std::move(replacement));
}

QString Storage::defaultPath()
{
    return QDir(QDir(Directories::applicationSupport()).filePath(folderName)).filePath(fileName);
}

const SqliteDatabase::Schema& Storage::schema()
{
    // `updatedAt` counts seconds from 2001-01-01 UTC. The older prompt table
    // keeps the columns earlier versions wrote, so their files open as they
    // are.
    static const SqliteDatabase::Schema value{
        {
            {QStringLiteral("ResponseCache"),
                {QStringLiteral("jobIdentifier"), QStringLiteral("summary"), QStringLiteral("prompt"),
                    QStringLiteral("inputTokens"), QStringLiteral("outputTokens"), QStringLiteral("updatedAt")},
                QStringLiteral("(jobIdentifier TEXT PRIMARY KEY NOT NULL, summary TEXT NOT NULL, prompt TEXT, "
                               "inputTokens INTEGER, outputTokens INTEGER, updatedAt REAL NOT NULL)")},
            {QStringLiteral("CustomPrompt"),
                {QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("promptDescription"),
                    QStringLiteral("body"), QStringLiteral("isBuiltIn"), QStringLiteral("sortOrder")},
                QStringLiteral("(id TEXT PRIMARY KEY, title TEXT UNIQUE, promptDescription TEXT, body TEXT, "
                               "isBuiltIn INTEGER DEFAULT 0, sortOrder INTEGER)")},
        },
        {},
    };
    return value;
}

std::unique_ptr<SqliteDatabase> Storage::open(const QString& path, SqliteDatabase::OpenFailure* failure)
{
    std::unique_ptr<SqliteDatabase> db = SqliteDatabase::open(path, schema(), failure);
    if (!db)
        return db;
    try {
        // A cached summary is the user's work: a commit is on the disk
        // before the save returns.
        db->run(QStringLiteral("PRAGMA synchronous=FULL"));
        // Labels came after the summaries: a table of their own, made when a
        // store lacks it, leaves the summaries' table as earlier versions
        // check it, so each version opens the other's file.
        db->run(QStringLiteral("CREATE TABLE IF NOT EXISTS ResponseLabel (jobIdentifier TEXT PRIMARY KEY NOT NULL, "
                               "kind TEXT NOT NULL, text TEXT NOT NULL)"));
    } catch (const SqliteError& error) {
        if (failure)
            *failure = {SqliteDatabase::Failure::unavailable, error.userMessage()};
        return nullptr;
    }
    return db;
}

Storage::Storage()
    : Storage(defaultPath())
{
}

Storage::Storage(QString path, QObject* parent)
    : Storage(std::move(path), &Storage::open, parent)
{
}

Storage::Storage(QString path, Opener opener, QObject* parent)
    : QObject(parent)
    , m_database(std::move(path), std::move(opener), QStringLiteral("Summarization"), lcSummarizationStorage)
{
    // The shared store may be made by a worker's first call; it lives on the
    // main thread all the same.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
}

Storage::~Storage() = default;

bool Storage::storeExists() const
{
    const QFileInfo info(path());
    return info.exists() || info.isSymLink();
}

std::optional<CachedSummary> Storage::loadSummary(const QString& jobId)
{
    if (!m_database.opened() && !storeExists())
        return std::nullopt;
    SqliteDatabase* db = m_database.get();
    if (!db)
        return std::nullopt;
    try {
        QSqlQuery query = db->run(
            QStringLiteral("SELECT c.summary, c.prompt, c.inputTokens, c.outputTokens, l.kind, l.text "
                           "FROM ResponseCache c LEFT JOIN ResponseLabel l ON l.jobIdentifier = c.jobIdentifier "
                           "WHERE c.jobIdentifier = ? LIMIT 1"),
            {jobId});
        if (!query.next())
            return std::nullopt;
        std::optional<SummaryLabel> label;
        if (const std::optional<SummaryLabel::Kind> kind = SummaryLabel::kindFrom(query.value(4).toString()))
            label = SummaryLabel{*kind, query.value(5).toString()};
        return CachedSummary{query.value(0).toString(),
            query.value(1).isNull() ? std::nullopt : std::optional<QString>(query.value(1).toString()),
            optionalInteger(query.value(2)), optionalInteger(query.value(3)), label};
    } catch (const SqliteError& error) {
        qCCritical(lcSummarizationStorage, "Failed to load cached summary: %s", qUtf8Printable(error.userMessage()));
        return std::nullopt;
    }
}

void Storage::save(const QString& summary, const std::optional<QString>& prompt, std::optional<qint64> inputTokens,
    std::optional<qint64> outputTokens, const QString& jobId, const std::optional<SummaryLabel>& label)
{
    SqliteDatabase* db = m_database.get();
    if (!db)
        return;
    const double now = PropertyList::secondsFromReferenceDate(QDateTime::currentDateTimeUtc()).value_or(0.0);
    try {
        SqliteDatabase::Transaction transaction(*db);
        // A replacing save is never dated before the one it replaces, even
        // when the clock stepped back meanwhile.
        db->run(QStringLiteral("INSERT INTO ResponseCache (jobIdentifier, summary, prompt, inputTokens, outputTokens, "
                               "updatedAt) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(jobIdentifier) DO UPDATE SET "
                               "summary = excluded.summary, prompt = excluded.prompt, "
                               "inputTokens = excluded.inputTokens, outputTokens = excluded.outputTokens, "
                               "updatedAt = MAX(excluded.updatedAt, ResponseCache.updatedAt + 0.001)"),
            {jobId, notNull(summary), prompt ? QVariant(notNull(*prompt)) : QVariant(), optionalValue(inputTokens),
                optionalValue(outputTokens), now});
        if (label) {
            db->run(QStringLiteral("INSERT INTO ResponseLabel (jobIdentifier, kind, text) VALUES (?, ?, ?) "
                                   "ON CONFLICT(jobIdentifier) DO UPDATE SET kind = excluded.kind, text = excluded.text"),
                {jobId, SummaryLabel::rawValue(label->kind), notNull(label->text)});
        } else {
            db->run(QStringLiteral("DELETE FROM ResponseLabel WHERE jobIdentifier = ?"), {jobId});
        }
        transaction.commit();
    } catch (const SqliteError& error) {
        qCCritical(lcSummarizationStorage, "Failed to persist cached summary: %s", qUtf8Printable(error.userMessage()));
        return;
    }
    Q_EMIT changed(jobId);
}

void Storage::purge(const QString& jobId)
{
    if (!m_database.opened() && !storeExists())
        return;
    SqliteDatabase* db = m_database.get();
    if (!db)
        return;
    try {
        SqliteDatabase::Transaction transaction(*db);
        QSqlQuery found
            = db->run(QStringLiteral("SELECT 1 FROM ResponseCache WHERE jobIdentifier = ? LIMIT 1"), {jobId});
        const bool present = found.next();
        found.finish();
        if (!present)
            return;
        db->run(QStringLiteral("DELETE FROM ResponseCache WHERE jobIdentifier = ?"), {jobId});
        db->run(QStringLiteral("DELETE FROM ResponseLabel WHERE jobIdentifier = ?"), {jobId});
        transaction.commit();
    } catch (const SqliteError& error) {
        qCCritical(lcSummarizationStorage, "Failed to purge cached summaries for %s: %s", qUtf8Printable(jobId),
            qUtf8Printable(error.userMessage()));
        return;
    }
    Q_EMIT changed(jobId);
}

std::optional<QList<Prompts::Prompt>> Storage::fetchPrompts() const
{
    Q_ASSERT(Core::isMainThread());
    std::unique_ptr<SqliteDatabase> readOnly;
    const SqliteDatabase* db = m_database.opened();
    if (!db) {
        if (!storeExists())
            return QList<Prompts::Prompt>();
        SqliteDatabase::OpenFailure failure;
        readOnly = SqliteDatabase::openReadOnly(path(), &failure);
        if (!readOnly) {
            qCCritical(lcSummarizationStorage, "Failed to fetch prompts: %s", qUtf8Printable(failure.reason));
            return std::nullopt;
        }
        db = readOnly.get();
    }
    QList<Prompts::Prompt> prompts;
    int unreadable = 0;
    try {
        QSqlQuery query = db->run(QStringLiteral("SELECT id, title, body, isBuiltIn, sortOrder FROM CustomPrompt"));
        while (query.next()) {
            const QUuid id = QUuid::fromString(query.value(0).toString());
            if (id.isNull()) {
                ++unreadable;
                continue;
            }
            prompts.append(Prompts::Prompt{
                id,
                query.value(1).toString(),
                query.value(2).toString(),
                query.value(3).toLongLong() != 0,
                optionalInteger(query.value(4)),
                Prompts::Scope::summarization,
                Prompts::StoredPrompt::defaultIcon,
                Prompts::StoredPrompt::defaultColorName,
            });
        }
    } catch (const SqliteError& error) {
        qCCritical(lcSummarizationStorage, "Failed to fetch prompts: %s", qUtf8Printable(error.userMessage()));
        return std::nullopt;
    }
    if (unreadable > 0)
        qCWarning(lcSummarizationStorage, "Skipped %d older prompts without a readable id", unreadable);
    Prompts::sortInDisplayOrder(prompts);
    return prompts;
}

} // namespace Summarization
