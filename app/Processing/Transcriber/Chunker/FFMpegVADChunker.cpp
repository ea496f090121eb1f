/*
 * Splits one track into the stretches where the silence detector reports activity, and answers
 * them as chunks tied to the original artefact. chunks() takes the first source that has
 * something: the list kept in m_chunks, pieces the artefact store holds under this track's kind,
 * or a new detection followed by cutting. New pieces are cut into a temporary folder, then
 * registered in the store and moved to the path of their new artefact. Times arrive in seconds and
 * are stored in whole milliseconds.
 */
#include "Processing/Transcriber/Chunker/FFMpegVADChunker.h"

#include "Store/Model/ArtefactKind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

QString trackPath(const Store::LinkableArtefact& artefact)
{
    return artefact.binaryPath().isEmpty() ? artefact.binary().toLocalFile() : artefact.binaryPath();
}

std::int64_t millis(double seconds)
{
    // The cast drops the fraction: 1.2345 seconds become 1234.
    return std::int64_t(seconds * 1000.0);
}

} // namespace

Transcriber::FFMpegVADChunker::FFMpegVADChunker(
    std::shared_ptr<Store::ArtefactStore> artefacts, Store::LinkableArtefact artefact, QList<Transcoder::Config> config)
    : m_artefacts(std::move(artefacts))
    , m_artefact(std::move(artefact))
    , m_config(std::move(config))
{
}

QString Transcriber::FFMpegVADChunker::kindLabel() const
{
    // chunks() looks stored pieces up by this label, so a change here makes earlier pieces
    // unfindable. Just the last suffix is dropped: "talk.part1.wav" gives "chunk_talk.part1".
    return QStringLiteral("chunk_") + QFileInfo(trackPath(m_artefact)).completeBaseName();
}

QString Transcriber::FFMpegVADChunker::chunkName(const QString& base, std::int64_t startMillis, std::int64_t endMillis)
{
    // Padding to eight digits makes names sort by time: "talk" from 1500 to 62000 gives
    // "talk_00001500_00062000".
    return QStringLiteral("%1_%2_%3")
        .arg(base)
        .arg(startMillis, 8, 10, QLatin1Char('0'))
        .arg(endMillis, 8, 10, QLatin1Char('0'));
}

QList<Transcriber::ChunkPtr> Transcriber::FFMpegVADChunker::chunks(std::stop_token stop)
{
    // m_chunks is set as the last step, so a cancelled or failed attempt leaves it empty and the
    // next call starts again from the store.
    return m_actor.sync([this, stop] {
        if (!m_chunks.isEmpty())
            return m_chunks;
        const Store::CustomArtefactKind kind(kindLabel());
        QList<ChunkPtr> made;
        const QList<Store::LinkableArtefact> stored = m_artefacts->all(kind);
        if (!stored.isEmpty()) {
            for (const Store::LinkableArtefact& piece : stored)
                made.append(std::make_shared<SamplesChunk>(m_artefact, piece));
        } else {
            const QList<Transcoder::Silence::QuietPlace> spans = trackActivity(stop);
            if (spans.isEmpty()) {
                // Without a usable span the whole track serves as its own single chunk.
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
        = Transcoder::Silence::detect(trackPath(m_artefact), m_config, stop);
    // Must come before the empty check: an empty answer makes chunks() fall back to the whole
    // track, which a cancelled detection must not cause.
    if (stop.stop_requested())
        throw Core::CancelledError();
    if (tracker->isEmpty())
        return {};
    QList<Transcoder::Silence::QuietPlace> spans;
    for (const Transcoder::Silence::QuietPlace& span : tracker->activity()) {
        // A span of 0.4 seconds is dropped and one of 0.6 is kept; if none is left, the whole
        // track is used.
        if (millis(span.durationSeconds) > 500)
            spans.append(span);
    }
    return spans;
}

QList<Store::LinkableArtefact> Transcriber::FFMpegVADChunker::extractActive(
    const QList<Transcoder::Silence::QuietPlace>& spans, std::stop_token stop) const
{
    const QString source = trackPath(m_artefact);
    const QFileInfo info(source);
    const QString base = info.completeBaseName();
    const QString ext = info.suffix();

    // The pieces are cut into a staging folder beside the track first.
    QTemporaryDir staging(info.absolutePath() + QStringLiteral("/.chunks-XXXXXX"));
    if (!staging.isValid())
        throw TranscoderError(TranscoderError::Code::sessionFail, staging.errorString());
    // staged[i] is the file cut from spans[i]; the second loop relies on the shared index.
    QStringList staged;
    for (const Transcoder::Silence::QuietPlace& span : spans) {
        if (stop.stop_requested())
            throw Core::CancelledError();
        const QString piece = staging.filePath(QStringLiteral("%1.%2").arg(staged.size()).arg(ext));
        Transcoder::chunk(source, piece, span.startSeconds, span.endSeconds, stop);
        staged.append(piece);
    }
    // The last point where a stop is heeded; up to here the store is untouched and the staging
    // folder removes itself.
    if (stop.stop_requested())
        throw Core::CancelledError();

    const Store::CustomArtefactKind kind(kindLabel());
    QList<Store::LinkableArtefact> result;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const std::int64_t start = millis(spans[i].startSeconds);
        const std::int64_t end = millis(spans[i].endSeconds);
        const Store::LinkableArtefact artefact = m_artefacts->newArtefact(
            kind, chunkName(base, start, end), ext, Store::ArtefactLocation{start, end}, m_artefact);
        const QString destination = trackPath(artefact);
        // QFile::rename() refuses an existing destination, so a leftover file has to go first.
        QFile::remove(destination);
        if (!QFile::rename(staged[i], destination))
            throw TranscoderError(
                TranscoderError::Code::sessionFail, QStringLiteral("unable to place %1").arg(destination));
        result.append(artefact);
    }
    return result;
}
