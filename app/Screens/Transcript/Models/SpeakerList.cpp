/*
 * Keeps a transcript's speaker list observable and carries out its edits. A change to the tag set,
 * or to one tag's content or colour, ends in the single signal changed(), after which
 * visibleTags() gives the list anew. Edits go through the transcript and its tags, and a new
 * speaker is also written to the job store. Adding, removing and splitting work through futures
 * whose failures are logged.
 */
#include "Screens/Transcript/Models/SpeakerList.h"

#include "Utilities/Analytics/Analytics.h"

#include "Store/Store/JobStore.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSpeakersSidebar, "orvanta.TranscriptView.SpeakersSidebar")

namespace TranscriptView {

SpeakerList::SpeakerList(Model::TranscriptPtr transcript, std::shared_ptr<Store::JobStore> store, QObject* parent)
    : QObject(parent)
    , m_transcript(std::move(transcript))
    , m_store(std::move(store))
{
    connect(m_transcript->tags().get(), &Model::Tags::allChanged, this, [this] {
        // The tags are watched again first, so a new tag's own signals are connected before
        // receivers of changed() react.
        watch();
        Q_EMIT changed();
    });
    watch();
}

void SpeakerList::watch()
{
    // Tags that stay in the set would otherwise be connected twice, and one rename would send
    // changed() twice.
    for (const QMetaObject::Connection& connection : std::as_const(m_tagConnections))
        disconnect(connection);
    m_tagConnections.clear();
    for (const Model::TagPtr& tag : m_transcript->tags()->all()) {
        m_tagConnections.append(connect(tag.get(), &Model::Tag::contentChanged, this, &SpeakerList::changed));
        m_tagConnections.append(connect(tag.get(), &Model::Tag::colorChanged, this, &SpeakerList::changed));
    }
}

bool SpeakerList::isListed(const Model::Tag& tag)
{
    return !tag.isUnknown();
}

QList<Model::TagPtr> SpeakerList::visibleTags() const
{
    QList<Model::TagPtr> listed;
    for (const Model::TagPtr& tag : m_transcript->tags()->all()) {
        if (isListed(*tag))
            listed.append(tag);
    }
    return listed;
}

Model::TagPtr SpeakerList::add()
{
    // Two listed speakers give "Speaker 3"; the unknown tag does not count.
    const QString name = QStringLiteral("Speaker %1").arg(visibleTags().size() + 1);
    Model::Tags& tags = *m_transcript->tags();
    // Worked out before tag(name) is called, since a tag created by that call would look like an
    // old one. Only a name not yet present is stored.
    bool existed = false;
    for (const Model::TagPtr& tag : tags.all())
        existed = existed || tag->content() == name;
    const Model::TagPtr tag = tags.tag(name);
    if (!existed) {
        // The empty then() turns the result into void, so the failure handler need not return a
        // tag.
        m_store->create(tag->storedValue())
            .then([](const Store::LinkableTag&) {})
            .onFailed([](const std::exception& e) {
                qCWarning(lcSpeakersSidebar) << "Unable to store a new speaker:" << e.what();
            });
    }
    Analytics::instance().track(QStringLiteral("App_Transcript_Sidebar_Speakers_Add_clicked"));
    return tag;
}

bool SpeakerList::rename(const Model::TagPtr& tag, const QString& text)
{
    if (!tag || text == Model::Tag::unknownName())
        return false;
    // Unchanged text still counts as accepted but causes no update.
    if (text != tag->content())
        m_transcript->tags()->updateTagContent(tag, text);
    return true;
}

void SpeakerList::recolour(const Model::TagPtr& tag, const QColor& color)
{
    if (tag)
        m_transcript->tags()->updateTagColor(tag, color);
}

QFuture<void> SpeakerList::remove(const Model::TagPtr& tag)
{
    QFuture<void> removed = m_transcript->remove(tag);
    // Sent when the removal is asked for, whatever its result.
    Analytics::instance().track(QStringLiteral("App_Transcript_Sidebar_Speakers_Remove_clicked"));
    removed.onFailed(this,
        [](const std::exception& e) { qCWarning(lcSpeakersSidebar) << "Unable to remove a speaker:" << e.what(); });
    return removed;
}

bool SpeakerList::hasRecordingLayout(const QList<Audio::TrackItem>& tracks)
{
    // Order matters and letter case does not: "Voice" then "System" fits, "System" then "Voice"
    // does not.
    if (tracks.size() != 2)
        return false;
    const QString first = tracks.at(0).description.toLower();
    return (first == QLatin1String("microphone") || first == QLatin1String("voice"))
        && tracks.at(1).description.toLower() == QLatin1String("system");
}

QFuture<void> SpeakerList::splitByChannels()
{
    QFuture<void> split = m_transcript->splitByChannels();
    split.onFailed(this, [](const std::exception& e) {
        qCWarning(lcSpeakersSidebar) << "Unable to split speakers by channels:" << e.what();
    });
    return split;
}

} // namespace TranscriptView
