#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>

namespace DeveloperAPI {

// The requests the local server answered, oldest first, at most `maxEntries`: the settings page shows them.
// Kept in memory for the life of the process, whatever the server does. Main thread only.
class RequestLog : public QObject {
    Q_OBJECT

public:
    struct Entry {
        QUuid id;
        QDateTime timestamp;
        QString method;
        // Without the query.
        QString path;
        int statusCode = 0;
    };

    static constexpr qsizetype maxEntries = 200;

    using QObject::QObject;

    const QList<Entry>& entries() const { return m_entries; }

    // Adds an entry stamped now; the oldest entries go once more than `maxEntries` are kept.
    void append(const QString& method, const QString& path, int statusCode);
    void clear();

    // One line per entry, oldest first, without a line break after the last:
    // "2025-01-31 14:05:09  GET /api/v1/status → 200", the time in `zone`.
    static QString logText(const QList<Entry>& entries, const QTimeZone& zone = QTimeZone::systemTimeZone());

Q_SIGNALS:
    // Once for an append, once more when it trimmed, once for a clear.
    void entriesChanged();

private:
    QList<Entry> m_entries;
};

} // namespace DeveloperAPI
