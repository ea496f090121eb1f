#pragma once

#include "Models/Transcriber/Chunker/Chunk.h"

#include "Ostrel/Ostrel.h"

#include <QString>
#include <QTemporaryFile>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// What the chunks of one speaker-driven chunker share: the embedding
// extractor and the registry of the voices met so far.
struct OstrelChunkVoices {
    OstrelChunkVoices(const QString& embeddingModel, std::uint32_t maxSpeakers);

    Ostrel::EmbeddingExtractor extractor;
    Ostrel::EmbeddingManager manager;
    std::uint32_t maxSpeakers;
    std::mutex lock;
};

// A piece of a track where the segmentation found speech, with the voice
// that speaks in it. The voice is found once, on the first request, so
// speakers are numbered in the order chunks are first asked.
class Transcriber::OstrelChunk final : public Transcriber::SpeakerChunk {
public:
    OstrelChunk(std::shared_ptr<OstrelChunkVoices> voices, std::vector<std::int16_t> samples, double startSeconds,
        double endSeconds, Store::LinkableArtefact source);

    QString id() const override { return m_id; }
    Store::LinkableArtefact source() const override { return m_source; }
    std::int64_t start() const override { return m_start; }
    std::int64_t end() const override { return m_end; }
    std::vector<float> samples() override;
    // A WAV file of the chunk's own samples, written on first request and
    // removed with the chunk; an engine that reads files hears only the chunk.
    QUrl audioURL() const override;
    std::optional<std::uint32_t> speaker() const override;
    // A new segment of one token spanning the chunk on the track, tagged
    // with the chunk's speaker.
    Dorvel::Segment applyTags(const Dorvel::Segment& segment) const override;
    // The segment moved by the chunk's start and tagged with its speaker
    // (untagged when it has none).
    Dorvel::Segment applyOffsets(const Dorvel::Segment& segment) const override;

    double startSeconds() const { return m_startSeconds; }
    double endSeconds() const { return m_endSeconds; }

private:
    std::optional<QString> tag() const;

    const std::shared_ptr<OstrelChunkVoices> m_voices;
    const std::vector<std::int16_t> m_originalSamples;
    const double m_startSeconds;
    const double m_endSeconds;
    const QString m_id;
    const Store::LinkableArtefact m_source;
    const std::int64_t m_start;
    const std::int64_t m_end;

    mutable std::mutex m_lock;
    std::optional<std::vector<float>> m_samples;
    mutable bool m_speakerKnown = false;
    mutable std::optional<std::uint32_t> m_speaker;
    mutable std::unique_ptr<QTemporaryFile> m_wav;
};

// Cuts a track where the segmentation model finds speech and gives every
// piece a voice by its embedding. Fetches a missing model first.
class Transcriber::OstrelChunker final : public Transcriber::DiarizingChunker {
public:
    OstrelChunker(Store::LinkableArtefact source, std::uint32_t speakers);

    // Throws the download's error, `Core::CancelledError`, `ChunkErrors`
    // modelUnavailable for a model that cannot be used, or the WAV reader's
    // error. A run that found no speech is repeated on the next request.
    QList<ChunkPtr> chunks(std::stop_token stop = {}) override;

private:
    const Store::LinkableArtefact m_source;
    const std::uint32_t m_speakers;
    std::mutex m_lock;
    QList<ChunkPtr> m_chunks;
};
