#pragma once

#include "Core/Error.h"
#include "Features/Prompts/Models/Prompt.h"
#include "Features/Prompts/Models/StoredPrompt.h"
#include "Utilities/Persistence/LazyDatabase.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace Prompts {

// The prompt store's refusals, each with the text a view shows unchanged.
class StorageError : public Core::Error {
public:
    enum class Case {
        persistenceFailed,
        unavailable,
        duplicateTitle,
        promptNotFound,
        invalidPayload,
    };

    static StorageError persistenceFailed(const QString& underlying);
    static StorageError unavailable();
    static StorageError duplicateTitle();
    static StorageError promptNotFound();
    static StorageError invalidPayload();

    Case kind() const { return m_case; }

private:
    StorageError(Case kind, const QString& message);

    Case m_case;
};

// The prompt library of both scopes in "PromptsStore.sqlite" (folder
// "Prompts" of the application's data folder), one table `StoredPrompt`.
// The only code that opens that file. Titles and bodies are trimmed, must not
// be empty and a title is used once per scope, letter case aside; lists come
// in display order. Each operation is one transaction and checks in a fixed
// order: no store, empty title or body, unknown id, duplicate title, save.
//
// The file is opened by the first operation and kept open. A file that is no
// store of this schema is moved aside once per run and a fresh store begun;
// any other failure to open leaves the files alone and the operations answer
// `unavailable`, trying again each time.
//
// Main thread only. Titles and bodies are never logged.
class Storage : public QObject {
    Q_OBJECT
public:
    using Opener = Persistence::LazyDatabase::Opener;

    static inline const QString folderName = QStringLiteral("Prompts");
    static inline const QString fileName = QStringLiteral("PromptsStore.sqlite");

    // The shared store over `defaultPath()`, made on first use.
    static Storage& shared();
    // Puts `replacement` in place of the shared store (tests); answers the
    // previous one.
    static std::unique_ptr<Storage> replaceShared(std::unique_ptr<Storage> replacement);

    // <applicationSupport>/Prompts/PromptsStore.sqlite
    static QString defaultPath();
    static const Persistence::SqliteDatabase::Schema& schema();

    Storage();
    explicit Storage(QString path, QObject* parent = nullptr);
    // `opener` stands in for opening the file (tests of stores that stay
    // broken).
    Storage(QString path, Opener opener, QObject* parent = nullptr);
    ~Storage() override;

    const QString& path() const { return m_database.path(); }

    // The scope's prompts in display order; none when the store cannot be
    // opened or read, which an empty library is not.
    std::optional<QList<Prompt>> fetchPrompts(Scope scope);

    // The new prompt as stored. Throws StorageError, or the database's
    // SqliteError when a read before the write fails. An id already stored
    // is refused as `persistenceFailed`.
    Prompt createPrompt(const std::optional<QUuid>& id, Scope scope, const QString& title, const QString& userBody,
        bool isBuiltIn, std::optional<qint64> sortOrder, const QString& icon, const QString& iconColor);

    // The changed prompt as stored. An absent flag or order keeps the stored
    // one; the scope given is the prompt's scope from now on.
    Prompt updatePrompt(const QUuid& id, Scope scope, const QString& title, const QString& userBody,
        std::optional<bool> isBuiltIn, std::optional<qint64> sortOrder, const QString& icon,
        const QString& iconColor);

    // Built-in prompts are not refused here; that is the callers' choice.
    void deletePrompt(const QUuid& id);

    // False also when the store cannot be opened or read.
    bool promptExists(const QUuid& id);

Q_SIGNALS:
    // After every successful write, once for each scope it touched.
    void changed(Prompts::Scope scope);

private:
    Persistence::SqliteDatabase* ensureContainer() { return m_database.get(); }

    Persistence::LazyDatabase m_database;
};

} // namespace Prompts
