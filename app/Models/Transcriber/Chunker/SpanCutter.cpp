/*
 * Cuts spans out of an audio file and registers each piece as an artefact under its parent, with
 * the path, time and naming helpers this needs. The cutting has two phases: all pieces are first
 * written to a temporary directory, then each is registered and moved to its artefact's path.
 * Cancellation is looked at only in the first phase, so a stop cannot end the second one halfway.
 */
#include "Models/Transcriber/Chunker/SpanCutter.h"

#include "Core/Error.h"
#include "Processing/Transcoder/TranscoderError.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace TranscriberSpans {

QString pathOf(const Store::LinkableArtefact& artefact)
{
    return artefact.binaryPath().isEmpty() ? artefact.binary().toLocalFile() : artefact.binaryPath();
}

std::int64_t millis(double seconds)
{
    // Truncates instead of rounding: 1.2349 s gives 1234.
    return std::int64_t(seconds * 1000.0);
}

QString spanName(const QString& base, std::int64_t startMillis, std::int64_t endMillis)
{
    // Base "talk" with 1500 and 12000 gives "talk_00001500_00012000". The zero padding makes names
    // of one base sort by time while the values fit in eight digits.
    return QStringLiteral("%1_%2_%3")
        .arg(base)
        .arg(startMillis, 8, 10, QLatin1Char('0'))
        .arg(endMillis, 8, 10, QLatin1Char('0'));
}

QList<Store::LinkableArtefact> cut(Store::ArtefactStore& artefacts, const Store::CustomArtefactKind& kind,
    const Store::LinkableArtefact& parent, const QString& path, const QList<Transcoder::Silence::QuietPlace>& spans,
    std::int64_t offsetMillis, std::stop_token stop)
{
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    const QString ext = info.suffix();

    // The directory and its contents go away when cut() returns or throws, so a stop or a failed
    // piece during cutting leaves no audio behind.
    QTemporaryDir staging(info.absolutePath() + QStringLiteral("/.chunks-XXXXXX"));
    if (!staging.isValid())
        throw TranscoderError(TranscoderError::Code::sessionFail, staging.errorString());
    QStringList staged;
    for (const Transcoder::Silence::QuietPlace& span : spans) {
        if (stop.stop_requested())
            throw Core::CancelledError();
        const QString piece = staging.filePath(QStringLiteral("%1.%2").arg(staged.size()).arg(ext));
        Transcoder::chunk(path, piece, span.startSeconds, span.endSeconds, stop);
        staged.append(piece);
    }
    if (stop.stop_requested())
        throw Core::CancelledError();

    QList<Store::LinkableArtefact> result;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        // The offset shifts only the recorded position and the name, not the cut itself. With an
        // offset of 60000, a span from 1.5 to 4 s of this file is registered as 61500 to 64000.
        const std::int64_t start = offsetMillis + millis(spans[i].startSeconds);
        const std::int64_t end = offsetMillis + millis(spans[i].endSeconds);
        const Store::LinkableArtefact artefact
            = artefacts.newArtefact(kind, spanName(base, start, end), ext, Store::ArtefactLocation{start, end}, parent);
        const QString destination = pathOf(artefact);
        // QFile::rename refuses to overwrite, so a file left at this path would make the move
        // fail.
        QFile::remove(destination);
        if (!QFile::rename(staged[i], destination))
            throw TranscoderError(
                TranscoderError::Code::sessionFail, QStringLiteral("unable to place %1").arg(destination));
        result.append(artefact);
    }
    return result;
}

} // namespace TranscriberSpans
