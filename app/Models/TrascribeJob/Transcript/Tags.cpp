/*
 * Holds the speakers of one job as shared Tag objects and passes renames and recolourings on to
 * the store. Tags come from the job's record through load and fromJob, or are found or made by tag
 * and importTag, which add new ones through append. An update changes the listed object at once
 * and emits allChanged, then posts a store write that looks the speaker up again by id. Adding and
 * removing change this list and write nothing to the store.
 */
#include "Models/TrascribeJob/Transcript/Tags.h"

#include "Utilities/Extensions/Color.h"

#include "Core/MainThread.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcTags, "orvanta.Transcript.Tags")

namespace Model {

namespace {

bool byName(const TagPtr& a, const TagPtr& b)
{
    // Compares code units, not by the rules of a locale, so Zoe sorts before adam.
    return QString::compare(a->content(), b->content(), Qt::CaseSensitive) < 0;
}

// The stored speaker with `id` in the store's current record, if any.
std::optional<Store::LinkableTag> storedTag(const Store::LinkableJob& job, const QUuid& id)
{
    for (const Store::LinkableTag& tag : job.tags()) {
        if (tag.id() == id)
            return tag;
    }
    return std::nullopt;
}

} // namespace

Tags::Tags(std::shared_ptr<Store::JobStore> store, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
{
}

QFuture<std::shared_ptr<Tags>> Tags::load(std::shared_ptr<Store::JobStore> store)
{
    // The continuation runs on the application object's thread because it makes Tag objects, which
    // belong to the main thread. Capturing the store keeps it alive until then.
    return store->job().then(
        QCoreApplication::instance(), [store](const Store::LinkableJob& job) { return fromJob(store, job); });
}

std::shared_ptr<Tags> Tags::fromJob(std::shared_ptr<Store::JobStore> store, const Store::LinkableJob& job)
{
    auto tags = std::make_shared<Tags>(std::move(store));
    for (const Store::LinkableTag& stored : job.tags()) {
        // The first record with an id wins, so a repeated one does not list the speaker twice.
        if (tags->find(stored.id()))
            continue;
        auto tag = std::make_shared<Tag>(stored.id(), stored.content());
        // Replaces the palette colour the constructor chose; the shared colour counter has moved
        // on all the same.
        tag->setColor(Color::fromRgba(stored.color()));
        tags->m_all.append(tag);
    }
    return tags;
}

TagPtr Tags::defaultTag()
{
    // Made anew on each call and not added to the list.
    return std::make_shared<Tag>(QUuid(), Tag::unknownName());
}

void Tags::setAll(QList<TagPtr> all)
{
    m_all = std::move(all);
    Q_EMIT allChanged();
}

TagPtr Tags::find(const QUuid& id) const
{
    for (const TagPtr& tag : m_all) {
        if (tag->id() == id)
            return tag;
    }
    return nullptr;
}

TagPtr Tags::tag(const QString& content)
{
    // The name must match exactly, letter case included: asking for ann while only Ann is listed
    // makes a second speaker.
    for (const TagPtr& tag : m_all) {
        if (tag->content() == content)
            return tag;
    }
    auto made = std::make_shared<Tag>(QUuid::createUuid(), content);
    append(made);
    return made;
}

TagPtr Tags::importTag(const Record& record)
{
    // A listed speaker is returned as it is; the record's name and colour do not overwrite it.
    if (TagPtr listed = find(record.id))
        return listed;
    auto made = std::make_shared<Tag>(record.id, record.content);
    made->setColor(Color::fromRgba(record.color));
    append(made);
    return made;
}

void Tags::append(const TagPtr& tag)
{
    QList<TagPtr> named;
    QList<TagPtr> rest;
    for (const TagPtr& listed : std::as_const(m_all))
        (listed->isUnknown() ? rest : named).append(listed);
    rest.append(tag);
    std::stable_sort(named.begin(), named.end(), byName);
    std::stable_sort(rest.begin(), rest.end(), byName);
    m_all = named + rest;
    Q_EMIT allChanged();
}

void Tags::updateTagColor(const TagPtr& tag, const QColor& color)
{
    const QUuid id = tag->id();
    // Found by id, so the listed object is recoloured even when the caller holds another object
    // for the same speaker.
    if (TagPtr listed = find(id)) {
        listed->setColor(color);
        Q_EMIT allChanged();
    }
    const std::uint32_t packed = Color::rgba(color);
    // Captures the store and plain values rather than this, so the write does not depend on the
    // list still existing when it runs.
    Core::postToMain([store = m_store, id, packed] {
        store->job()
            .then(QCoreApplication::instance(),
                [store, id, packed](const Store::LinkableJob& job) {
                    // updateColor takes the store's own record of the speaker, so the id is
                    // resolved against the job as it is now. A speaker the job does not hold is
                    // not written.
                    if (const auto stored = storedTag(job, id))
                        store->updateColor(*stored, packed);
                })
            .onFailed([](const std::exception& error) {
                qCWarning(lcTags) << "Unable to store a speaker's colour:" << error.what();
            });
    });
}

void Tags::updateTagContent(const TagPtr& tag, const QString& content)
{
    const QUuid id = tag->id();
    if (TagPtr listed = find(id)) {
        listed->setContent(content);
        Q_EMIT allChanged();
    }
    // The new name goes by value for the same reason as the colour: the Tag may have been renamed
    // again before this runs.
    Core::postToMain([store = m_store, id, content] {
        store->job()
            .then(QCoreApplication::instance(),
                [store, id, content](const Store::LinkableJob& job) {
                    if (const auto stored = storedTag(job, id))
                        store->updateContent(*stored, content);
                })
            .onFailed([](const std::exception& error) {
                qCWarning(lcTags) << "Unable to store a speaker's name:" << error.what();
            });
    });
}

void Tags::remove(const TagPtr& tag)
{
    const QUuid id = tag->id();
    // Ends the listing only: whoever still shares the Tag keeps the object alive.
    m_all.removeIf([&](const TagPtr& listed) { return listed->id() == id; });
    Q_EMIT allChanged();
}

} // namespace Model
