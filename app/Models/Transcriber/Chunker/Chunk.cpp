/*
 * Gives chunks backed by stored audio their behaviour, and builds the chunk errors with their
 * messages. The dummy chunker wraps an entire track in a single SamplesChunk; that chunk decodes
 * its audio on request and rewrites engine segments with the track's name or with times counted
 * from the track's start. The read task and the chunk list are cached, and are touched only inside
 * their owner's serial executor.
 */
#include "Models/Transcriber/Chunker/Chunk.h"

#include "Models/Transcriber/Chunker/AVFileSampler.h"
#include "Models/Transcriber/Chunker/SpanCutter.h"

#include <QFileInfo>

Transcriber::ChunkErrors Transcriber::ChunkErrors::fileRead()
{
    return {Case::fileRead,
        QStringLiteral("The converted audio of this recording could not be read. Transcribe the file again.")};
}

Transcriber::ChunkErrors Transcriber::ChunkErrors::invalidFileFormat()
{
    return {Case::invalidFileFormat,
        QStringLiteral("The converted audio of this recording is not mono. Transcribe the file again.")};
}

Transcriber::ChunkErrors Transcriber::ChunkErrors::modelUnavailable()
{
    return {Case::modelUnavailable,
        QStringLiteral("A speaker model is missing. Download it in the settings and try again.")};
}

// m_id is declared before m_audio, so the file name is taken before audio is moved from;
// reordering the members would break that.
Transcriber::SamplesChunk::SamplesChunk(Store::LinkableArtefact source, Store::LinkableArtefact audio)
    : m_id(QFileInfo(audio.binary().toLocalFile()).completeBaseName())
    , m_source(std::move(source))
    , m_audio(std::move(audio))
{
}

std::vector<float> Transcriber::SamplesChunk::samples()
{
    const std::shared_future<std::vector<float>> task = m_actor.sync([this] {
        if (!m_task) {
            // The read runs on a thread of its own: no caller's cancellation
            // reaches it, and every caller shares its end.
            const QString path = TranscriberSpans::pathOf(m_audio);
            m_task = std::async(std::launch::async, [path] { return AVFileSampler(path).readSamples(); }).share();
        }
        return *m_task;
    });
    // Waiting happens outside m_actor, so the executor stays free during the decode. A failed read
    // remains in m_task, and get() throws its error again on later calls.
    return task.get();
}

QString Transcriber::SamplesChunk::capitalized(const QString& text)
{
    QString result = text.toLower();
    bool atWordStart = true;
    for (QChar& c : result) {
        // Only white space opens a new word: "usb-mic IN" becomes "Usb-mic In".
        if (c.isSpace()) {
            atWordStart = true;
            continue;
        }
        if (atWordStart)
            c = c.toUpper();
        atWordStart = false;
    }
    return result;
}

Dorvel::Segment Transcriber::SamplesChunk::applyTags(const Dorvel::Segment& segment) const
{
    return Dorvel::Segment(segment.id(), segment.tokens(), capitalized(m_source.alternate()));
}

Dorvel::Segment Transcriber::SamplesChunk::applyOffsets(const Dorvel::Segment& segment) const
{
    // The location is in milliseconds, tokens are in seconds: with a start of 12500, a token at
    // 1.2 s moves to 13.7 s.
    const double offset = double(m_audio.location().start) / 1000.0;
    QList<Dorvel::Token> tokens = segment.tokens();
    for (Dorvel::Token& token : tokens) {
        token.startTime += offset;
        token.endTime += offset;
    }
    return Dorvel::Segment(segment.id(), std::move(tokens), segment.tag());
}

QList<Transcriber::ChunkPtr> Transcriber::DummyChunker::chunks(std::stop_token)
{
    return m_actor.sync([this] {
        // Keeping the chunk lets repeated calls share its one sample read.
        if (m_chunks.isEmpty())
            m_chunks.append(std::make_shared<SamplesChunk>(m_artefact, m_artefact));
        return m_chunks;
    });
}
