/*
 * Splits a track by speech and works out who speaks in each piece. OstrelChunker fetches both
 * models, loads the embedding side, reads the WAV file and turns every segmented region into an
 * OstrelChunk holding its own 16-bit samples. The chunks of one run share an OstrelChunkVoices, so
 * a speaker number means the same voice registry across the track. Each chunk guards its cached
 * samples, WAV file and speaker with its own lock, and takes the shared voices lock only while
 * holding that one.
 */
#include "Models/Transcriber/Chunker/OstrelChunker.h"

#include "Processing/Diarization/ONNX.h"

#include "Core/Error.h"

#include <QDir>
#include <QLoggingCategory>
#include <QUuid>
#include <QtEndian>

namespace {
Q_LOGGING_CATEGORY(lcOstrelChunker, "orvanta.Transcriber.OstrelChunker")

// A canonical mono 16-bit PCM WAV file at 16 kHz.
QByteArray wavData(const std::vector<std::int16_t>& samples)
{
    const auto dataBytes = quint32(samples.size() * sizeof(std::int16_t));
    QByteArray data;
    data.reserve(int(44 + dataBytes));
    const auto u32 = [&](quint32 value) {
        const quint32 le = qToLittleEndian(value);
        data.append(reinterpret_cast<const char*>(&le), 4);
    };
    const auto u16 = [&](quint16 value) {
        const quint16 le = qToLittleEndian(value);
        data.append(reinterpret_cast<const char*>(&le), 2);
    };
    data.append("RIFF");
    // The RIFF size counts the bytes after this field, so the 44-byte header adds 36. One second
    // is 16000 samples, which makes dataBytes 32000 and this value 32036.
    u32(36 + dataBytes);
    data.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(16000 * 2);
    u16(2);
    u16(16);
    data.append("data");
    u32(dataBytes);
    for (const std::int16_t sample : samples)
        u16(quint16(sample));
    return data;
}

template <typename F> auto orModelUnavailable(F&& body)
{
    try {
        return body();
    } catch (const Ostrel::OstrelError& e) {
        // Only noModel becomes a chunk error; the bare throw passes other Ostrel errors on with
        // their type intact.
        if (e.kind() == Ostrel::OstrelError::Case::noModel)
            throw Transcriber::ChunkErrors::modelUnavailable();
        throw;
    }
}

} // namespace

OstrelChunkVoices::OstrelChunkVoices(const QString& embeddingModel, std::uint32_t maxSpeakers)
    : extractor(embeddingModel)
    , manager(maxSpeakers)
    , maxSpeakers(maxSpeakers)
{
}

// The id is a fresh UUID, so the same region gets a different id in every new run, unlike
// SamplesChunk, whose id comes from its file name.
Transcriber::OstrelChunk::OstrelChunk(std::shared_ptr<OstrelChunkVoices> voices, std::vector<std::int16_t> samples,
    double startSeconds, double endSeconds, Store::LinkableArtefact source)
    : m_voices(std::move(voices))
    , m_originalSamples(std::move(samples))
    , m_startSeconds(startSeconds)
    , m_endSeconds(endSeconds)
    , m_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_source(std::move(source))
    , m_start(std::int64_t(startSeconds * 1000.0))
    , m_end(std::int64_t(endSeconds * 1000.0))
{
}

std::vector<float> Transcriber::OstrelChunk::samples()
{
    std::lock_guard guard(m_lock);
    if (!m_samples) {
        std::vector<float> floats(m_originalSamples.size());
        // Scales to the range from -1 up to just below 1: -32768 gives -1.0 and 16384 gives 0.5.
        for (std::size_t i = 0; i < floats.size(); ++i)
            floats[i] = float(m_originalSamples[i]) / 32768.0f;
        m_samples = std::move(floats);
    }
    return *m_samples;
}

QUrl Transcriber::OstrelChunk::audioURL() const
{
    std::lock_guard guard(m_lock);
    if (!m_wav) {
        auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/orvanta-chunk-XXXXXX.wav"));
        // Writes are buffered, so a full disk may show only at flush(). m_wav is set after all
        // three steps succeed, which means a failed attempt is tried again on the next call.
        if (!file->open() || file->write(wavData(m_originalSamples)) < 0 || !file->flush())
            throw Transcriber::ChunkErrors::fileRead();
        // Closing leaves the file on disk. The kept QTemporaryFile deletes it when destroyed, so
        // the returned URL is good only while the chunk lives.
        file->close();
        m_wav = std::move(file);
    }
    return QUrl::fromLocalFile(m_wav->fileName());
}

std::optional<std::uint32_t> Transcriber::OstrelChunk::speaker() const
{
    std::lock_guard guard(m_lock);
    if (m_speakerKnown)
        return m_speaker;
    // Set before any work, so a failed inference or an empty embedding is remembered too: later
    // calls return no speaker without running the model again.
    m_speakerKnown = true;
    // The extractor and the registry serve all chunks of the run, so one chunk at a time computes
    // and matches its voice.
    std::lock_guard voicesGuard(m_voices->lock);
    std::vector<float> embedding;
    try {
        embedding = m_voices->extractor.compute(m_originalSamples);
    } catch (const std::exception& e) {
        qCCritical(lcOstrelChunker, "Failure to run speaker inference: %s", e.what());
        return m_speaker;
    }
    if (embedding.empty())
        return m_speaker;
    try {
        // With a limit of 2, the threshold search runs while the registry holds fewer than two
        // voices; once it holds two, the best match among them is taken instead.
        if (m_voices->manager.getAllSpeakers().size() == m_voices->maxSpeakers)
            m_speaker = m_voices->manager.getBestSpeakerMatch(embedding);
        else
            m_speaker = m_voices->manager.searchSpeaker(embedding, Speakers::similarityThreshold);
    } catch (const std::exception& e) {
        qCCritical(lcOstrelChunker, "Failure to run speaker inference: %s", e.what());
        m_speaker.reset();
    }
    if (!m_speaker)
        qCCritical(lcOstrelChunker, "Unable to infer speaker from chunk %f - %f", m_startSeconds, m_endSeconds);
    return m_speaker;
}

std::optional<QString> Transcriber::OstrelChunk::tag() const
{
    const std::optional<std::uint32_t> number = speaker();
    if (!number)
        return std::nullopt;
    return QStringLiteral("Speaker %1").arg(*number);
}

Dorvel::Segment Transcriber::OstrelChunk::applyTags(const Dorvel::Segment& segment) const
{
    // The engine's own token times are dropped for the chunk's bounds, which already lie on the
    // track's timeline. Passing the result to applyOffsets would add the start twice: a chunk at
    // 12 s would land at 24 s.
    return Dorvel::Segment(QUuid::createUuid().toString(QUuid::WithoutBraces),
        {Dorvel::Token{segment.text(), double(m_start) / 1000.0, double(m_end) / 1000.0}}, tag());
}

Dorvel::Segment Transcriber::OstrelChunk::applyOffsets(const Dorvel::Segment& segment) const
{
    // Uses the truncated milliseconds, so tokens agree with start(): a region starting at 3.2506 s
    // shifts them by 3.25 s.
    const double offset = double(m_start) / 1000.0;
    QList<Dorvel::Token> tokens = segment.tokens();
    for (Dorvel::Token& token : tokens) {
        token.startTime += offset;
        token.endTime += offset;
    }
    return Dorvel::Segment(segment.id(), std::move(tokens), tag());
}

Transcriber::OstrelChunker::OstrelChunker(Store::LinkableArtefact source, std::uint32_t speakers)
    : m_source(std::move(source))
    , m_speakers(speakers)
{
}

QList<Transcriber::ChunkPtr> Transcriber::OstrelChunker::chunks(std::stop_token stop)
{
    // Held for the whole run, model fetches included, so a second caller waits and then receives
    // the same chunks with any speakers already found.
    std::lock_guard guard(m_lock);
    if (!m_chunks.isEmpty())
        return m_chunks;
    const QString embedding = Speakers::ONNX(Speakers::ONNX::embedding).ensure({}, stop);
    const QString segmentation = Speakers::ONNX(Speakers::ONNX::segmentation).ensure({}, stop);
    if (stop.stop_requested())
        throw Core::CancelledError();
    auto voices
        = orModelUnavailable([&] { return std::make_shared<OstrelChunkVoices>(embedding, m_speakers); });
    if (stop.stop_requested())
        throw Core::CancelledError();
    qCDebug(lcOstrelChunker) << "Reading the track's WAV file";
    const Ostrel::WavAudio audio = Ostrel::readWav(m_source.binaryPath());
    if (stop.stop_requested())
        throw Core::CancelledError();
    qCDebug(lcOstrelChunker) << "Extracting chunks";
    const std::vector<Ostrel::Segment> regions
        = orModelUnavailable([&] { return Ostrel::segment(audio.samples, audio.rate, segmentation); });
    QList<ChunkPtr> made;
    for (const Ostrel::Segment& region : regions)
        made.append(std::make_shared<OstrelChunk>(voices, region.samples, region.start, region.end, m_source));
    m_chunks = made;
    return m_chunks;
}
