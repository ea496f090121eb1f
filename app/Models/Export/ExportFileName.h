#pragma once

#include <QString>

namespace ExportFiles {

// The file name a save panel suggests for an export of the job titled
// `title`: the title made safe as one file name, a full stop and `ext`.
// Slashes, NUL and control characters become "-"; leading dots and
// surrounding spaces go; the name is cut to 255 bytes with the extension
// kept; "Transcript" stands in when nothing is left. Full stops inside the
// title stay ("v1.2" exported as srt is "v1.2.srt").
QString suggestedName(const QString& title, const QString& ext);

} // namespace ExportFiles
