/*
 * Splits a track into chunks from three sources tried in order: the list held in memory, pieces
 * stored by an earlier run, and fresh silence detection followed by cutting. The whole sequence
 * runs inside one serial executor call, so concurrent callers wait for it and then get the same
 * chunk objects. Each chunk keeps the full track as its source, while its audio is the piece.
 */
#include "Models/Transcriber/Chunker/FFMpegVADChunker.h"

#include "Models/Transcriber/Chunker/SpanCutter.h"
#include "Store/Model/ArtefactKind.h"

#include <QFileInfo>

using TranscriberSpans::millis;
using TranscriberSpans::pathOf;

Transcriber::FFMpegVADChunker::FFMpegVADChunker(
    std::shared_ptr<Store::ArtefactStore> artefacts, Store::LinkableArtefact artefact, QList<Transcoder::Config> config)
    : m_artefacts(std::move(artefacts))
    , m_artefact(std::move(artefact))
    , m_config(std::move(config))
{
}

QString Transcriber::FFMpegVADChunker::kindLabel() const
{
    return QStringLiteral("chunk_") + QFileInfo(pathOf(m_artefact)).completeBaseName();
}

QList<Transcriber::ChunkPtr> Transcriber::FFMpegVADChunker::chunks(std::stop_token stop)
{
    return m_actor.sync([this, stop] {
        if (!m_chunks.isEmpty())
            return m_chunks;
        // extractActive() stores its pieces under this same label; if the two differed, a later
        // run would find nothing and cut again.
        const Store::CustomArtefactKind kind(kindLabel());
        QList<ChunkPtr> made;
        const QList<Store::LinkableArtefact> stored = m_artefacts->all(kind);
        if (!stored.isEmpty()) {
            for (const Store::LinkableArtefact& piece : stored)
                made.append(std::make_shared<SamplesChunk>(m_artefact, piece));
        } else {
            const QList<Transcoder::Silence::QuietPlace> spans = trackActivity(stop);
            if (spans.isEmpty()) {
                // Nothing is stored in this case, so a new chunker for the track runs the
                // detection again.
                made.append(std::make_shared<SamplesChunk>(m_artefact, m_artefact));
            } else {
                for (const Store::LinkableArtefact& piece : extractActive(spans, stop))
                    made.append(std::make_shared<SamplesChunk>(m_artefact, piece));
            }
        }
        m_chunks = made;
        return m_chunks;
    });
}

QList<Transcoder::Silence::QuietPlace> Transcriber::FFMpegVADChunker::trackActivity(std::stop_token stop) const
{
    const std::unique_ptr<Transcoder::Silence::Tracker> tracker
        = Transcoder::Silence::detect(pathOf(m_artefact), m_config, stop);
    // Without this check, an empty tracker after a stop would pass for a track without activity,
    // and chunks() would cache one whole-track chunk.
    if (stop.stop_requested())
        throw Core::CancelledError();
    if (tracker->isEmpty())
        return {};
    QList<Transcoder::Silence::QuietPlace> spans;
    for (const Transcoder::Silence::QuietPlace& span : tracker->activity()) {
        // The duration is cut to whole milliseconds first: 0.5009 s counts as 500 and is dropped,
        // 0.502 s is kept.
        if (millis(span.durationSeconds) > 500)
            spans.append(span);
    }
    return spans;
}

QList<Store::LinkableArtefact> Transcriber::FFMpegVADChunker::extractActive(
    const QList<Transcoder::Silence::QuietPlace>& spans, std::stop_token stop) const
{
    return TranscriberSpans::cut(
        *m_artefacts, Store::CustomArtefactKind(kindLabel()), m_artefact, pathOf(m_artefact), spans, 0, stop);
}
