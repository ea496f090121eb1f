#pragma once

#include "Models/TrascribeJob/Transcript/VisibleSegment.h"

#include <QList>
#include <QString>

class Settings;

namespace Model {
class Transcript;
}

namespace Summarization::TranscriptText {

// The transcript as a language model reads it, so that prompts asking for
// times and speakers find them: one line per segment that has words, its
// start on the job's timeline in brackets, the speaker's name and a colon
// when `withSpeakers` and the segment has a named speaker, then its text
// ("[00:01:05] Anna: we ship on Friday"). Segments without words make no
// line; no segments make the empty text.
QString of(const QList<Model::VisibleSegmentPtr>& segments, bool withSpeakers);

// The job's transcript in that form, naming speakers when the settings show
// them on screen.
QString of(const Model::Transcript& transcript, const ::Settings& settings);

} // namespace Summarization::TranscriptText
