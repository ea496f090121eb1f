#pragma once

#include "Models/Transcriber/Transcriber.h"

#include "Core/SerialExecutor.h"
#include "Store/Files/LinkableArtefact.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <future>
#include <optional>
#include <stop_token>
#include <vector>

// Why a chunk's audio could not be used.
class Transcriber::ChunkErrors : public Core::Error {
public:
    enum class Case { fileRead, invalidFileFormat, modelUnavailable };

    static ChunkErrors fileRead();
    static ChunkErrors invalidFileFormat();
    static ChunkErrors modelUnavailable();

    Case kind() const { return m_case; }
    friend bool operator==(const ChunkErrors& a, const ChunkErrors& b) { return a.m_case == b.m_case; }

private:
    ChunkErrors(Case kind, const QString& message)
        : Core::Error(message)
        , m_case(kind)
    {
    }
    Case m_case;
};

// The piece of a track's audio that one engine run receives. It hands out
// its audio as a file or as samples, and puts the engine's segments back on
// the track's timeline with the track's tag.
class Transcriber::Chunk {
public:
    virtual ~Chunk() = default;

    virtual QString id() const = 0;
    // The track artefact the chunk belongs to.
    virtual Store::LinkableArtefact source() const = 0;
    // Bounds within the track, in milliseconds.
    virtual std::int64_t start() const = 0;
    virtual std::int64_t end() const = 0;
    // 16 kHz mono samples; throws `ChunkErrors` or `Errors::fileRead`.
    virtual std::vector<float> samples() = 0;
    virtual QUrl audioURL() const = 0;
    virtual Dorvel::Segment applyTags(const Dorvel::Segment& segment) const = 0;
    virtual Dorvel::Segment applyOffsets(const Dorvel::Segment& segment) const = 0;
};

// A chunk that knows no speaker.
class Transcriber::SimpleChunk : public Transcriber::Chunk { };

// A chunk cut around one detected speaker. The chunk transcription puts its
// segments on the track with `applyOffsets` alone, which also tags them.
class Transcriber::SpeakerChunk : public Transcriber::Chunk {
public:
    // The chunk's speaker number; none when no voice could be matched.
    virtual std::optional<std::uint32_t> speaker() const = 0;
};

// A chunk over an artefact: the whole track, or a piece cut from it whose
// location says where it lies in the track. Its samples are read once, by
// one read of their own that later callers (also concurrent ones) share,
// with its result or its failure.
class Transcriber::SamplesChunk final : public Transcriber::SimpleChunk {
public:
    SamplesChunk(Store::LinkableArtefact source, Store::LinkableArtefact audio);

    QString id() const override { return m_id; }
    Store::LinkableArtefact source() const override { return m_source; }
    const Store::LinkableArtefact& audio() const { return m_audio; }
    std::int64_t start() const override { return m_audio.location().start; }
    std::int64_t end() const override { return m_audio.location().end; }
    std::vector<float> samples() override;
    QUrl audioURL() const override { return m_audio.binary(); }
    // The tag is the source's alternate name in title case, empty when it
    // has none.
    Dorvel::Segment applyTags(const Dorvel::Segment& segment) const override;
    // Every token moves later by the start of the chunk's location.
    Dorvel::Segment applyOffsets(const Dorvel::Segment& segment) const override;

    // "microphone" gives "Microphone", "MIC input" gives "Mic Input".
    static QString capitalized(const QString& text);

private:
    const QString m_id;
    const Store::LinkableArtefact m_source;
    const Store::LinkableArtefact m_audio;
    std::optional<std::shared_future<std::vector<float>>> m_task; // touched on m_actor only
    Core::SerialExecutor m_actor{QStringLiteral("chunk")};
};

// The source of one track's chunks, in time order.
class Transcriber::Chunker {
public:
    virtual ~Chunker() = default;
    virtual QList<ChunkPtr> chunks(std::stop_token stop) = 0;
};

class Transcriber::SimpleChunker : public Transcriber::Chunker { };
class Transcriber::DiarizingChunker : public Transcriber::Chunker { };

// The whole track as one chunk.
class Transcriber::DummyChunker final : public Transcriber::SimpleChunker {
public:
    explicit DummyChunker(Store::LinkableArtefact artefact)
        : m_artefact(std::move(artefact))
    {
    }

    QList<ChunkPtr> chunks(std::stop_token stop = {}) override;

private:
    const Store::LinkableArtefact m_artefact;
    QList<ChunkPtr> m_chunks; // touched on m_actor only
    Core::SerialExecutor m_actor{QStringLiteral("dummy-chunker")};
};
