/*
 * Lets a test act through the registry and then check the outcome in the stores and settings
 * beneath it. SetUp() moves the home first and then builds settings, stores and registry, in that
 * order. writeLegacy() fills the older store's file over an SQL connection of its own, and may be
 * called at any point in a test, also more than once.
 */
#pragma once

#include "PromptsHome.h"

#include "Features/Prompts/Models/Registry.h"
#include "Features/Prompts/Services/Storage.h"
#include "Features/Summarization/Services/Storage.h"
#include "Utilities/Persistence/SettingsStore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <memory>

// The prompt library as the application puts it together: the prompt store
// and the older summarization store at their default paths under a fresh
// home, the registry over them and in-memory settings.
class LibraryFixture : public PromptsHome {
protected:
    // What the store answers for a taken title and for a missing prompt.
    inline static const QString duplicateText
        = QStringLiteral("A prompt with this title already exists. Please pick a different title.");
    inline static const QString notFoundText = QStringLiteral("The selected prompt could not be found.");

    struct LegacyRow {
        QString id;
        QString title;
        QString body;
        bool isBuiltIn = false;
        // Left empty, it is stored as NULL, which is not the same as order 0.
        std::optional<qint64> sortOrder;
    };

    void SetUp() override
    {
        // Must come first: the stores below use default paths, which have to lie under the fresh
        // home.
        PromptsHome::SetUp();
        m_settings = SettingsStore::inMemory();
        m_storage = std::make_unique<Prompts::Storage>();
        m_legacy = std::make_unique<Summarization::Storage>();
        m_registry = std::make_unique<Prompts::Registry>(*m_storage, *m_legacy, *m_settings);
    }

    Prompts::Registry& registry() { return *m_registry; }
    Prompts::Storage& storage() { return *m_storage; }
    SettingsStore& settings() { return *m_settings; }
    const Summarization::Storage& legacy() const { return *m_legacy; }

    // A key that was never set reads as false, the same as one stored as false.
    bool flag(const QString& key) const { return m_settings->boolValue(key).value_or(false); }

    QStringList titles(Prompts::Scope scope)
    {
        QStringList result;
        // A failed read gives an empty list, so an empty result alone does not prove that the
        // library is empty.
        for (const Prompts::Prompt& prompt : m_storage->fetchPrompts(scope).value_or(QList<Prompts::Prompt>()))
            result.append(prompt.title);
        return result;
    }

    // An older summarization store as earlier versions left it.
    void writeLegacy(const QList<LegacyRow>& rows)
    {
        const QString path = Summarization::Storage::defaultPath();
        // SQLite creates a missing file but not a missing folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            // The inner block ends the life of `db` and `query` before removeDatabase(), since Qt
            // warns about a connection still in use when it is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "legacy-writer");
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            // A second call finds the table and adds to its rows, so ids must not repeat across
            // calls.
            ASSERT_TRUE(query.exec("CREATE TABLE IF NOT EXISTS CustomPrompt (id TEXT PRIMARY KEY, title TEXT, "
                                   "promptDescription TEXT, body TEXT, isBuiltIn INTEGER, sortOrder INTEGER)"));
            for (const LegacyRow& row : rows) {
                ASSERT_TRUE(query.prepare("INSERT INTO CustomPrompt VALUES (?, ?, ?, ?, ?, ?)"));
                query.addBindValue(row.id);
                query.addBindValue(row.title);
                query.addBindValue("an older description");
                query.addBindValue(row.body);
                query.addBindValue(row.isBuiltIn ? 1 : 0);
                query.addBindValue(row.sortOrder ? QVariant(*row.sortOrder) : QVariant());
                ASSERT_TRUE(query.exec());
            }
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("legacy-writer");
    }

private:
    // Members are destroyed in reverse order, so the registry goes before the stores and settings
    // it was built over.
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<Prompts::Storage> m_storage;
    std::unique_ptr<Summarization::Storage> m_legacy;
    std::unique_ptr<Prompts::Registry> m_registry;
};
