#pragma once

#include "Models/TrascribeJob/Transcript/Tag.h"

#include "Store/Store/JobStore.h"

#include <QColor>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>

namespace Model {

// The speakers of one job, loaded from its store. Renames and recolourings
// are written back to the store in the background; looking up, creating and
// importing a speaker write nothing (the store learns of a speaker when a
// segment is given it). Main thread only.
class Tags : public QObject {
    Q_OBJECT

public:
    // A speaker as a document package carries it.
    struct Record {
        QUuid id;
        QString content;
        // 0xRRGGBBAA.
        std::uint32_t color = 0;
    };

    explicit Tags(std::shared_ptr<Store::JobStore> store, QObject* parent = nullptr);

    // The store's speakers in stored order (a repeated id counts once, as
    // first stored). Completes on the main thread; fails with the store's
    // error.
    static QFuture<std::shared_ptr<Tags>> load(std::shared_ptr<Store::JobStore> store);
    // The same from a record already read. Main thread.
    static std::shared_ptr<Tags> fromJob(std::shared_ptr<Store::JobStore> store, const Store::LinkableJob& job);

    // A new "Unknown" speaker (all-zero id) on every call; never listed.
    static TagPtr defaultTag();

    const QList<TagPtr>& all() const { return m_all; }
    void setAll(QList<TagPtr> all);

    // The first listed speaker of exactly that name, else a new one (random
    // id), listed.
    TagPtr tag(const QString& content);
    // The listed speaker with the record's id as it is, else a new one made
    // from the record, listed.
    TagPtr importTag(const Record& record);
    // Change the listed speaker with the tag's id and, when the store holds
    // that speaker, the store's too.
    void updateTagColor(const TagPtr& tag, const QColor& color);
    void updateTagContent(const TagPtr& tag, const QString& content);
    // Unlists every speaker with the tag's id; the store is left alone.
    void remove(const TagPtr& tag);

    // The listed speaker with that id, or none.
    TagPtr find(const QUuid& id) const;

Q_SIGNALS:
    void allChanged();

private:
    // Named speakers first, sorted by name; a new speaker is sorted in with
    // the "Unknown" ones after them until the next insertion.
    void append(const TagPtr& tag);

    std::shared_ptr<Store::JobStore> m_store;
    QList<TagPtr> m_all;
};

} // namespace Model
