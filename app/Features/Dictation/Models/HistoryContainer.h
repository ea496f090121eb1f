#pragma once

#include "Utilities/Persistence/SqliteDatabase.h"

#include <QString>

#include <memory>
#include <optional>

namespace Dictation::Models {

// The store of the dictation history: one SQLite file in the application's
// data folder holding the table of dictation items (id, timestamp, text),
// schema version 1.0.0. Opened once at start-up; the dictation service and
// the history panel reach it through `connectionName()`, which names the
// calling thread's own connection.
class HistoryContainer {
public:
    static inline const QString fileName = QStringLiteral("default.store");
    static constexpr int schemaVersion = Persistence::SqliteDatabase::schemaVersion;
    // What earlier builds kept in user_version for this same schema 1.0.0.
    static constexpr int earlierSchemaMark = 10000;

    ~HistoryContainer();
    HistoryContainer(const HistoryContainer&) = delete;
    HistoryContainer& operator=(const HistoryContainer&) = delete;

    // Opens (creating when new) the store in `folder`. On failure `error`
    // holds the reason and nothing is open.
    static std::optional<HistoryContainer> open(const QString& folder, QString* error);

    HistoryContainer(HistoryContainer&& other) noexcept;
    HistoryContainer& operator=(HistoryContainer&&) = delete;

    QString connectionName() const;
    // The open database; null once closed.
    const Persistence::SqliteDatabase* database() const { return m_database.get(); }
    QString path() const;

    // Closes the database; later use needs a new container.
    void close();

private:
    explicit HistoryContainer(std::unique_ptr<Persistence::SqliteDatabase> database);

    std::unique_ptr<Persistence::SqliteDatabase> m_database;
};

} // namespace Dictation::Models
