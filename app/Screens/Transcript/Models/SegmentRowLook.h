#pragma once

#include <QString>

namespace TranscriptView {

class SegmentListModel;

// What a row of the segment list shows besides its text, decided from the
// model alone so the delegate only paints.
namespace SegmentRowLook {

enum class Background { playing, selected, speaker };
// Playing wins over selected.
Background background(bool playing, bool selected);

enum class Chip { none, unknown, named };
// The speaker's name above the first row of each block, while speakers are
// shown and the transcript has a speaker, so the first speaker the user
// gives a segment is seen at once; "Unknown" is gray and cannot be renamed.
Chip chip(const SegmentListModel& model, int row, bool showSpeakers);

// The connector bar along the rows of a block, under the same condition.
bool showsConnector(const SegmentListModel& model, bool showSpeakers);

// The accessible description of a row.
QString accessibleName(const QString& id);

} // namespace SegmentRowLook

} // namespace TranscriptView
