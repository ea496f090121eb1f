#pragma once

#include <QString>

#include <optional>

namespace Dictation::Models {

// The store of the dictation history: one SQLite file in the application's
// data folder holding the table of dictation items (id, timestamp, text),
// schema version 1.0.0. Opened once at start-up; the dictation service and
// the history panel reach it through `connectionName()`. Main thread.
class HistoryContainer {
public:
    static inline const QString fileName = QStringLiteral("default.store");
    // 1.0.0 as major * 10000 + minor * 100 + patch, kept in user_version.
    static constexpr int schemaVersion = 10000;

    ~HistoryContainer();
    HistoryContainer(const HistoryContainer&) = delete;
    HistoryContainer& operator=(const HistoryContainer&) = delete;

    // Opens (creating when new) the store in `folder`. On failure `error`
    // holds the reason and nothing is open.
    static std::optional<HistoryContainer> open(const QString& folder, QString* error);

    HistoryContainer(HistoryContainer&& other) noexcept;
    HistoryContainer& operator=(HistoryContainer&&) = delete;

    QString connectionName() const { return m_connection; }
    QString path() const { return m_path; }

    // Closes the database; later use needs a new container.
    void close();

private:
    HistoryContainer(QString connection, QString path);

    QString m_connection;
    QString m_path;
};

} // namespace Dictation::Models
