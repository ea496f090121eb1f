#pragma once

#include "Models/Transcriber/Chunker/Chunk.h"

#include "Processing/Transcoder/TranscoderSilence.h"
#include "Store/Store/ArtefactStore.h"

#include <cstdint>
#include <memory>
#include <optional>

// Keeps every chunk a cloud service receives under the service's upload
// limit, and, for a service that has one, under its longest piece of audio.
// A chunk whose file is larger or longer is cut into pieces that follow one
// another without a gap (nothing of the recording is left out), at the
// middle of a silence where one lies in the second half of the longest
// allowed piece, else at that length. The pieces are artefacts of the job,
// found again by a later run with the same limits instead of being cut anew.
class Transcriber::UploadLimitChunker final : public Transcriber::SimpleChunker {
public:
    UploadLimitChunker(std::unique_ptr<SimpleChunker> chunker, std::shared_ptr<Store::ArtefactStore> artefacts,
        std::int64_t limitBytes, QList<Transcoder::Config> config, std::optional<double> limitSeconds = std::nullopt);

    QList<ChunkPtr> chunks(std::stop_token stop = {}) override;

    // The pieces of `durationSeconds` of audio, none longer than
    // `longestSeconds`, cut at the middle of `silences` where possible.
    static QList<Transcoder::Silence::QuietPlace> cuts(
        double durationSeconds, double longestSeconds, const QList<Transcoder::Silence::QuietPlace>& silences);

private:
    QList<ChunkPtr> split(const ChunkPtr& chunk, std::stop_token stop) const;
    QList<Transcoder::Silence::QuietPlace> silences(const QString& path, std::stop_token stop) const;

    const std::unique_ptr<SimpleChunker> m_chunker;
    const std::shared_ptr<Store::ArtefactStore> m_artefacts;
    const std::int64_t m_limit;
    const std::optional<double> m_limitSeconds;
    const QList<Transcoder::Config> m_config;
    QList<ChunkPtr> m_chunks; // touched on m_actor only
    Core::SerialExecutor m_actor{QStringLiteral("upload-limit-chunker")};
};
