/*
 * Builds the document for one job in the chosen type and format and writes it to a single target
 * file. performExport() has three routes: plain text is encoded here, segments as HTML go through
 * a static encoder, and the remaining segment and subtitle formats run through an Exporter object
 * that hands its content to a callback. The routes meet in write(), which turns an exception into
 * a logged false, so callers get a plain yes or no.
 */
#include "Screens/Main/Models/BatchExport.h"

#include "Models/Settings/Settings.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Models/TrascribeJob/Transcript/ExportableSegments.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/FileSystem/Directories.h"

#include "Dorvel/TextUtils.h"

#include <QDir>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBatchTranscribe)

namespace Model::BatchExport {

namespace {

using Format = Exporter::Format;

QString fullText(TranscribeJob& job, const ::Settings& settings)
{
    Transcript& transcript = *job.transcript();
    // Rebuilt before reading, so that the text follows the current speaker setting and not the one
    // in force when the transcript was last built.
    transcript.rebuild(settings.transcript()->showSpeakers());
    if (job.justify())
        return Dorvel::TextUtils::Cells::unify(transcript.justified(), Dorvel::TextUtils::DEFAULT_DELIMETER);
    return transcript.plain();
}

qsizetype sizeOf(const Exporter::ResultContent& content)
{
    // The unit depends on the content: UTF-16 code units for text, bytes for binary data. "é"
    // counts as 1 here although bytesOf() turns it into two bytes.
    if (const auto* text = std::get_if<QString>(&content))
        return text->size();
    return std::get<QByteArray>(content).size();
}

QByteArray bytesOf(const Exporter::ResultContent& content)
{
    if (const auto* text = std::get_if<QString>(&content))
        return text->toUtf8();
    return std::get<QByteArray>(content);
}

void track(qsizetype size, bool justified, const QString& format)
{
    Analytics::instance().track(QStringLiteral("App_Transcript_BatchExport_clicked"),
        {{QStringLiteral("size"), QString::number(size)},
            {QStringLiteral("isJustified"), justified ? QStringLiteral("true") : QStringLiteral("false")},
            {QStringLiteral("format"), format}});
}

// Writes `bytes` whole or not at all; logs `what` and the reason on failure.
bool write(const QString& target, const QByteArray& bytes, const char* what)
{
    // Exceptions stop here because performExport() also calls this from inside the exporter's
    // callback, where the outcome is passed on as a flag.
    try {
        Store::writeSharedAtomically(target, bytes);
        return true;
    } catch (const std::exception& error) {
        qCCritical(lcBatchTranscribe, "%s: %s", what, error.what());
        return false;
    }
}

} // namespace

QString displayName(ExportType type)
{
    switch (type) {
    case ExportType::plain:
        return QStringLiteral("Plain");
    case ExportType::segments:
        return QStringLiteral("Segments");
    case ExportType::subtitles:
        return QStringLiteral("Subtitles");
    }
    return {};
}

const QList<Format>& formats(ExportType type)
{
    // The lists are static because the function answers a reference, which must stay valid after
    // it returns.
    static const QList<Format> plain{Format::txt, Format::md, Format::html, Format::pdf};
    static const QList<Format> segments{Format::txt, Format::md, Format::html, Format::pdf, Format::csv, Format::json};
    static const QList<Format> subtitles{Format::srt, Format::sbv, Format::vtt};
    switch (type) {
    case ExportType::plain:
        return plain;
    case ExportType::segments:
        return segments;
    case ExportType::subtitles:
        return subtitles;
    }
    // Reached just by a value outside the enum; the reference return needs some list to point at.
    return plain;
}

QString menuLabel(ExportType type, Format format)
{
    return displayName(type) + QStringLiteral(" (.") + Exporter::ext(format) + u')';
}

bool performExport(TranscribeJob& job, const QString& target, ExportType type, Format format,
    const QString& projectName, const ::Settings& settings)
{
    const QString ext = Exporter::ext(format);
    // Read once before the export, so the tracked value is the one the job had at the start.
    const bool justified = job.justify();
    const SettingsSections::Export& options = *settings.exportSection();

    if (type == ExportType::plain) {
        const QString text = fullText(job, settings);
        QByteArray bytes;
        try {
            if (format == Format::html) {
                bytes = Exporter::encodeFullTextHTML(text, projectName, options).toUtf8();
            } else if (format == Format::pdf) {
                // The PDF encoder answers base64 text. With the abort option a malformed string
                // decodes to an empty array, so the check below catches both a bad encoding and an
                // empty document, and nothing is written over the target.
                bytes = QByteArray::fromBase64(
                    Exporter::encodeFullTextPDF(text, projectName).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (bytes.isEmpty())
                    throw Exporter::ExportError(QStringLiteral("The PDF document could not be built."));
            } else {
                bytes = text.toUtf8();
            }
        } catch (const std::exception& error) {
            qCCritical(lcBatchTranscribe, "Error exporting transcript: %s", error.what());
            return false;
        }
        if (!write(target, bytes, "Error exporting transcript"))
            return false;
        track(text.size(), justified, ext);
        return true;
    }

    const QList<Exporter::ExportableSegment> segments = Model::exportable(job.transcript()->visibleSegments());
    // This route returns on its own and does not reach the tracking call at the end.
    if (type == ExportType::segments && format == Format::html) {
        if (!write(target, Exporter::encodeSegmentsHTML(segments, projectName, options).toUtf8(),
                "Error exporting segments"))
            return false;
        return true;
    }

    const bool segmentsType = type == ExportType::segments;
    Exporter exporter(segments, options);
    exporter.usingFormat(format);
    // Only a PDF of segments carries the title; the other documents of this
    // window have none.
    if (segmentsType && format == Format::pdf)
        exporter.withProjectName(projectName);
    // Chosen ahead of the export because both the callback's write() and the catch block log it.
    const char* what = segmentsType ? (format == Format::pdf ? "Error writing PDF data" : "Error exporting segments")
                                    : "Error exporting subtitles";
    // The callback returns nothing, so the outcome travels through these two captured variables.
    // If the exporter finishes without calling back, written stays false and the export counts as
    // failed.
    bool written = false;
    qsizetype size = 0;
    try {
        exporter.exportDocument([&](const Exporter::ResultContent& content, const QString&) {
            size = sizeOf(content);
            written = write(target, bytesOf(content), what);
        });
    } catch (const std::exception& error) {
        // Covers failures while the document is being built; a failed write has already been
        // logged by write() and shows up as written being false.
        qCCritical(lcBatchTranscribe, "%s: %s", what, error.what());
        return false;
    }
    if (!written)
        return false;
    // The type is put in front of the extension, as in "segments: csv" or "subtitles: srt", while
    // a plain export sends the bare extension. A PDF of segments is not tracked.
    if (!(segmentsType && format == Format::pdf))
        track(size, justified, (segmentsType ? QStringLiteral("segments: ") : QStringLiteral("subtitles: ")) + ext);
    return true;
}

QString intermediateFolder()
{
    // Composes the path without creating the folder; BatchTranscribe::exportWithRetry() does that
    // before it writes.
    return QDir(Directories::cache()).filePath(QStringLiteral("BatchExports"));
}

} // namespace Model::BatchExport
