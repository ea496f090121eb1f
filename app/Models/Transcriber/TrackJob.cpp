#include "Models/Transcriber/TrackJob.h"

#include "Store/Model/ArtefactKind.h"
#include "Store/Model/Link.h"

Transcriber::TrackJob::TrackJob(int id, std::shared_ptr<Store::JobStore> store, Store::LinkableArtefact original,
    Store::LinkableArtefact transcoding)
    : m_id(id)
    , m_store(std::move(store))
    , m_original(std::move(original))
    , m_transcoding(std::move(transcoding))
{
}

Transcriber::TrackJobPtr Transcriber::TrackJob::overOriginal(
    const Store::LinkableArtefact& original, std::shared_ptr<Store::JobStore> store)
{
    Store::LinkableArtefact transcoding = store->artefacts()->newTranscoding(original);
    return std::make_shared<TrackJob>(0, std::move(store), original, std::move(transcoding));
}

Transcriber::TrackJobPtr Transcriber::TrackJob::overTrack(
    int id, const QString& trackName, const Store::LinkableArtefact& original, std::shared_ptr<Store::JobStore> store)
{
    const QString name = trackName.isEmpty() ? original.name() : trackName;
    Store::LinkableArtefact transcoding = store->artefacts()->newArtefact(
        Store::CustomArtefactKind(QStringLiteral("track")), name, QStringLiteral("wav"));
    original.link(transcoding, Store::LabledLink(QStringLiteral("track")));
    return std::make_shared<TrackJob>(id, std::move(store), original, std::move(transcoding));
}

QList<Transcriber::ChunkPtr> Transcriber::TrackJob::chunks() const
{
    return m_actor.sync([this] { return m_chunks; });
}

void Transcriber::TrackJob::appendChunks(const QList<ChunkPtr>& chunks)
{
    m_actor.sync([this, &chunks] { m_chunks.append(chunks); });
}

QList<Dorvel::Segment> Transcriber::TrackJob::segments() const
{
    return m_actor.sync([this] { return m_segments; });
}

void Transcriber::TrackJob::appendSegment(const Dorvel::Segment& segment)
{
    m_actor.sync([this, &segment] { m_segments.append(segment); });
}

std::vector<Talvo::Speakers::Speaker> Transcriber::TrackJob::speakers() const
{
    return m_actor.sync([this] { return m_speakers; });
}

void Transcriber::TrackJob::appendSpeakers(const std::vector<Talvo::Speakers::Speaker>& speakers)
{
    m_actor.sync([this, &speakers] { m_speakers.insert(m_speakers.end(), speakers.begin(), speakers.end()); });
}

void Transcriber::TrackJob::setSpeakers(std::vector<Talvo::Speakers::Speaker> speakers)
{
    m_actor.sync([this, &speakers] { m_speakers = std::move(speakers); });
}
