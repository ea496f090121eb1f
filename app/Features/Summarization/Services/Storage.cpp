#include "Features/Summarization/Services/Storage.h"

#include "Core/SharedSlot.h"
#include "Features/Prompts/Models/StoredPrompt.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/Persistence/SqliteDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace Summarization {

namespace {

Q_LOGGING_CATEGORY(lcSummarizationStorage, "orvanta.Summarization.Storage")

Core::SharedSlot<Storage, Storage>& sharedSlot()
{
    static Core::SharedSlot<Storage, Storage> slot;
    return slot;
}

} // namespace

Storage& Storage::shared()
{
    return sharedSlot().get();
}

std::unique_ptr<Storage> Storage::replaceShared(std::unique_ptr<Storage> replacement)
{
    return sharedSlot().replace(std::move(replacement));
}

QString Storage::defaultPath()
{
    return QDir(QDir(Directories::applicationSupport()).filePath(folderName)).filePath(fileName);
}

Storage::Storage()
    : Storage(defaultPath())
{
}

Storage::Storage(QString path)
    : m_path(std::move(path))
{
}

bool Storage::storeExists() const
{
    const QFileInfo info(m_path);
    return info.exists() || info.isSymLink();
}

std::optional<QList<Prompts::Prompt>> Storage::fetchPrompts() const
{
    if (!storeExists())
        return QList<Prompts::Prompt>();
    Persistence::SqliteDatabase::OpenFailure failure;
    const auto db = Persistence::SqliteDatabase::openReadOnly(m_path, &failure);
    if (!db) {
        qCCritical(lcSummarizationStorage, "Failed to fetch prompts: %s", qUtf8Printable(failure.reason));
        return std::nullopt;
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
                query.value(4).isNull() ? std::nullopt : std::optional<qint64>(query.value(4).toLongLong()),
                Prompts::Scope::summarization,
                Prompts::StoredPrompt::defaultIcon,
                Prompts::StoredPrompt::defaultColorName,
            });
        }
    } catch (const Persistence::SqliteError& error) {
        qCCritical(lcSummarizationStorage, "Failed to fetch prompts: %s", qUtf8Printable(error.userMessage()));
        return std::nullopt;
    }
    if (unreadable > 0)
        qCWarning(lcSummarizationStorage, "Skipped %d older prompts without a readable id", unreadable);
    Prompts::sortInDisplayOrder(prompts);
    return prompts;
}

} // namespace Summarization
