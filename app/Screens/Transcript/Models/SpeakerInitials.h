#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace TranscriptView {

// What a speaker's badge shows and which palette dot is ringed for it.
namespace SpeakerInitials {

// Blank names and the unassigned speaker show a question mark on a full
// disc instead of initials.
bool showsQuestionMark(const QString& name);
// The first character (one grapheme cluster) of each of the first two
// pieces of the name split at spaces (U+0020 only), upper-cased; "?" where
// the badge shows a question mark.
QString of(const QString& name);
// The position in the speaker palette of exactly this colour; none for any
// other colour, so no dot is ringed.
std::optional<int> paletteIndex(const QColor& color);

} // namespace SpeakerInitials

} // namespace TranscriptView
