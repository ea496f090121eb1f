#pragma once

#include "Models/Settings/Integrations/Domain.h"
#include "Services/Webhooks/Segment.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <mutex>

namespace Integrations {

// The automatic sends that have not ended yet, kept in one small JSON file so
// that a quit or a crash does not lose them: each is added before it starts
// and removed once it arrived or failed for good. The file is replaced
// atomically at every change and holds no secret (the destinations' records
// are read afresh from the settings). Thread-safe.
class PendingSends {
public:
    struct Entry {
        QUuid id;
        Provider provider = Provider::custom;
        QString title;
        QString transcript;
        QList<Webhooks::DTO::Segment> segments;
    };

    // Keeps nothing on disk when `path` is empty.
    explicit PendingSends(QString path);

    // What the file holds. An unreadable file or entry reads as none: the
    // file is then moved to "<name>.bad-<UTC time>" beside it, with a log
    // line, and the next change keeps the rest.
    QList<Entry> load() const;
    void add(const Entry& entry);
    void remove(const QUuid& id);

private:
    void writeLocked(const QList<Entry>& entries) const;
    QList<Entry> readLocked() const;

    QString m_path;
    mutable std::mutex m_mutex;
};

} // namespace Integrations
