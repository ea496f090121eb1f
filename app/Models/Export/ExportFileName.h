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

// `title` made safe as one file name, without extension or length limit:
// slashes, NUL and control characters become "-"; leading dots and
// surrounding spaces go. Empty when nothing is left.
QString safeName(const QString& title);

// The longest leading run of whole user-perceived characters of `text` that
// takes at most `bytes` bytes in UTF-8.
QString cutToBytes(const QString& text, qsizetype bytes);

} // namespace ExportFiles
