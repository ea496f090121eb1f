#pragma once

#include "Models/Transcriber/Chunker/Chunk.h"

#include "Processing/Transcoder/TranscoderSilence.h"
#include "Store/Store/ArtefactStore.h"

#include <memory>

// Cuts a track at its silences: every active span longer than half a second
// becomes a chunk artefact of the job, found again by its kind on the next
// run instead of being detected and cut anew. A track without a usable span
// is one chunk over the whole track.
//
// The chunk artefacts are registered only once every span has been cut, so
// an interrupted cut never leaves a partial list that a later run would take
// for the whole track.
class Transcriber::FFMpegVADChunker final : public Transcriber::SimpleChunker {
public:
    FFMpegVADChunker(std::shared_ptr<Store::ArtefactStore> artefacts, Store::LinkableArtefact artefact,
        QList<Transcoder::Config> config);

    QList<ChunkPtr> chunks(std::stop_token stop = {}) override;

    // "chunk_" and the track file's base name.
    QString kindLabel() const;

private:
    QList<Transcoder::Silence::QuietPlace> trackActivity(std::stop_token stop) const;
    QList<Store::LinkableArtefact> extractActive(
        const QList<Transcoder::Silence::QuietPlace>& spans, std::stop_token stop) const;

    const std::shared_ptr<Store::ArtefactStore> m_artefacts;
    const Store::LinkableArtefact m_artefact;
    const QList<Transcoder::Config> m_config;
    QList<ChunkPtr> m_chunks; // touched on m_actor only
    Core::SerialExecutor m_actor{QStringLiteral("vad-chunker")};
};
