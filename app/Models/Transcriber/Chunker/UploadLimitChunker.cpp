#include "Models/Transcriber/Chunker/UploadLimitChunker.h"

#include "Utilities/Media/MediaDuration.h"
#include "Models/Transcriber/Chunker/SpanCutter.h"
#include "Store/Model/ArtefactKind.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>

using Place = Transcoder::Silence::QuietPlace;
using TranscriberSpans::pathOf;

namespace {

// What a piece may hold of the limit: the rest covers a container header
// and a cut that lands a little after the asked time.
constexpr double usableShare = 0.95;

QString sizeText(std::int64_t bytes)
{
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

Transcriber::UploadLimitChunker::UploadLimitChunker(std::unique_ptr<SimpleChunker> chunker,
    std::shared_ptr<Store::ArtefactStore> artefacts, std::int64_t limitBytes, QList<Transcoder::Config> config,
    std::optional<double> limitSeconds)
    : m_chunker(std::move(chunker))
    , m_artefacts(std::move(artefacts))
    , m_limit(limitBytes)
    , m_limitSeconds(limitSeconds)
    , m_config(std::move(config))
{
}

QList<Transcoder::Silence::QuietPlace> Transcriber::UploadLimitChunker::cuts(
    double durationSeconds, double longestSeconds, const QList<Place>& silences)
{
    QList<Place> result;
    double start = 0;
    while (durationSeconds - start > longestSeconds) {
        const double latest = start + longestSeconds;
        double end = latest;
        for (const Place& silence : silences) {
            const double middle = (silence.startSeconds + silence.endSeconds) / 2;
            if (middle > start + longestSeconds / 2 && middle <= latest)
                end = middle; // silences come in time order: the last that fits wins
        }
        result.append(Place{start, end, end - start});
        start = end;
    }
    result.append(Place{start, durationSeconds, durationSeconds - start});
    return result;
}

QList<Transcriber::ChunkPtr> Transcriber::UploadLimitChunker::chunks(std::stop_token stop)
{
    return m_actor.sync([this, stop] {
        if (!m_chunks.isEmpty())
            return m_chunks;
        QList<ChunkPtr> made;
        for (const ChunkPtr& chunk : m_chunker->chunks(stop)) {
            if (stop.stop_requested())
                throw Core::CancelledError();
            const QString path = chunk->audioURL().toLocalFile();
            const bool tooLong = m_limitSeconds && Media::extractDuration(path).value_or(0) > *m_limitSeconds;
            if (QFileInfo(path).size() <= m_limit && !tooLong)
                made.append(chunk);
            else
                made.append(split(chunk, stop));
        }
        m_chunks = made;
        return m_chunks;
    });
}

QList<Transcriber::ChunkPtr> Transcriber::UploadLimitChunker::split(const ChunkPtr& chunk, std::stop_token stop) const
{
    const QString path = chunk->audioURL().toLocalFile();
    const QFileInfo info(path);
    // Pieces cut for another limit are not these.
    const QString limits
        = m_limitSeconds ? QStringLiteral("%1_%2s").arg(m_limit).arg(*m_limitSeconds) : QString::number(m_limit);
    const Store::CustomArtefactKind kind(QStringLiteral("upload_%1_%2").arg(limits, info.completeBaseName()));
    QList<Store::LinkableArtefact> pieces = m_artefacts->all(kind);
    if (pieces.isEmpty()) {
        const std::optional<double> duration = Media::extractDuration(path);
        if (!duration || *duration <= 0)
            throw ChunkErrors::fileRead();
        const double bytesPerSecond = double(info.size()) / *duration;
        const double longest
            = std::min(double(m_limit) * usableShare / bytesPerSecond, m_limitSeconds.value_or(*duration));
        if (longest < 1.0)
            throw Errors::inconsistentState(
                QStringLiteral("The speech service accepts files of at most %1, too little for one second of this "
                               "recording. Choose another speech model.")
                    .arg(sizeText(m_limit)));
        pieces = TranscriberSpans::cut(*m_artefacts, kind, chunk->source(), path,
            cuts(*duration, longest, silences(path, stop)), chunk->start(), stop);
    }
    QList<ChunkPtr> result;
    for (const Store::LinkableArtefact& piece : pieces) {
        const std::int64_t size = QFileInfo(pathOf(piece)).size();
        if (size > m_limit)
            throw Errors::inconsistentState(
                QStringLiteral("A piece of this recording is %1, more than the %2 the speech service accepts. "
                               "Choose another speech model.")
                    .arg(sizeText(size), sizeText(m_limit)));
        result.append(std::make_shared<SamplesChunk>(chunk->source(), piece));
    }
    return result;
}

QList<Transcoder::Silence::QuietPlace> Transcriber::UploadLimitChunker::silences(
    const QString& path, std::stop_token stop) const
{
    const std::unique_ptr<Transcoder::Silence::Tracker> tracker = Transcoder::Silence::detect(path, m_config, stop);
    if (stop.stop_requested())
        throw Core::CancelledError();
    return tracker->silences();
}
