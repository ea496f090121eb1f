#pragma once

#include "Screens/Transcript/Models/TimeText.h"

#include "Models/TrascribeJob/Transcript/Transcript.h"

#include <QList>
#include <QString>

#include <optional>

namespace TranscriptView {

// What the row's editors write: the text, the two times, the speaker's name
// and the label. Each edit writes through the segment (which stores itself)
// and rebuilds the transcript's text when something changed.
namespace SegmentEditing {

// An open text editor: the segment and its text when editing began.
struct TextEdit {
    Model::VisibleSegmentPtr segment;
    QString original;
};

TextEdit beginText(const Model::VisibleSegmentPtr& segment);

// Writes `edited` only while the segment is still in the transcript and
// still holds the text it had when editing began (a newer text from
// elsewhere stays), and only when it differs. Answers whether it wrote.
// Escape writes nothing: it simply never calls this.
bool commitText(Model::Transcript& transcript, const TextEdit& edit, const QString& edited, bool showSpeakers);

// A typed start or end time. An accepted time is written and the text
// rebuilt; the answer carries the message of a rejection.
TimeText::Verdict commitTime(Model::Transcript& transcript, Model::VisibleSegment& segment, TimeText::End which,
    const QString& typed, bool showSpeakers);

enum class RenameOutcome { renamed, unchanged, refused };

// The name trimmed; an empty name or "Unknown" (which means "no speaker"
// once the job is reopened) is refused, the same name changes nothing.
RenameOutcome renameSpeaker(Model::Tags& tags, const Model::TagPtr& tag, const QString& typed);

// The labels as their menu groups them.
QList<QList<Model::VisibleSegment::Label>> labelGroups();

} // namespace SegmentEditing

} // namespace TranscriptView
