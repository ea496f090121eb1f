#pragma once

#include "Processing/Export/Exporter.h"

#include <QList>
#include <QString>

class Settings;

namespace Model {

class TranscribeJob;

// How the batch window turns one finished job into one file. Main thread.
namespace BatchExport {

// What every export of a batch contains.
enum class ExportType { plain, segments, subtitles };

// "Plain", "Segments" or "Subtitles".
QString displayName(ExportType type);
// The formats offered for `type`, in menu order.
const QList<Exporter::Format>& formats(ExportType type);
// The export menu's label: "Plain (.txt)".
QString menuLabel(ExportType type, Exporter::Format format);

// Writes the transcript of `job` to the file `target` in `type` and
// `format`, replacing any file there only once the new content is complete.
// `projectName` is the title the document carries where the format shows
// one. Answers false when the document cannot be built or written (logged);
// sends "App_Transcript_BatchExport_clicked" after a write.
bool performExport(TranscribeJob& job, const QString& target, ExportType type, Exporter::Format format,
    const QString& projectName, const ::Settings& settings);

// The folder of a batch's intermediate exports, "BatchExports" in the
// application's cache folder.
QString intermediateFolder();

} // namespace BatchExport

} // namespace Model
