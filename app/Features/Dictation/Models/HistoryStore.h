#pragma once

#include "Features/Dictation/Models/DictationItem.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace Dictation::Models {

class HistoryContainer;

// The past dictations in the history container. Every write is one
// transaction and is followed by `changed()`, which the history panel's list
// follows. Failures throw the database's SqliteError, whose message says what
// went wrong. Main thread: the container's connection is the calling
// thread's own.
class HistoryStore : public QObject {
    Q_OBJECT
public:
    explicit HistoryStore(const HistoryContainer& container, QObject* parent = nullptr);

    void insert(const DictationItem& item);
    // Newest first; with `search`, only those whose text holds it, in any
    // letter case and with or without accents.
    QList<DictationItem> items(const QString& search = {}) const;
    // Nothing happens for an id that is not stored.
    void remove(const QUuid& id);
    void clear();

Q_SIGNALS:
    void changed();

private:
    const HistoryContainer& m_container;
};

} // namespace Dictation::Models
