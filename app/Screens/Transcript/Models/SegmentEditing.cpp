/*
 * Applies the row editors' input to the transcript. Text and time edits are checked first, then
 * written inside recordEdit() and followed by a rebuild of the transcript's text; refused input
 * returns before either. A speaker's new name goes through the tags instead.
 */
#include "Screens/Transcript/Models/SegmentEditing.h"

namespace TranscriptView::SegmentEditing {

using Label = Model::VisibleSegment::Label;

TextEdit beginText(const Model::VisibleSegmentPtr& segment)
{
    return TextEdit{segment, segment->text()};
}

bool commitText(Model::Transcript& transcript, const TextEdit& edit, const QString& edited, bool showSpeakers)
{
    // Looked up again by id, because the transcript may have dropped or replaced the segment while
    // the editor was open. The write goes to the current object, not the one the editor holds.
    const Model::VisibleSegmentPtr current = transcript.segment(edit.segment->id());
    if (!current || current->text() != edit.original || edited == current->text())
        return false;
    transcript.recordEdit({current->id()}, [&] { current->setText(edited); });
    transcript.rebuild(showSpeakers);
    return true;
}

TimeText::Verdict commitTime(Model::Transcript& transcript, Model::VisibleSegment& segment, TimeText::End which,
    const QString& typed, bool showSpeakers)
{
    // Judged against both current times of the segment, before anything is written.
    const TimeText::Verdict verdict
        = TimeText::judge(which, typed, segment.startTimeMillis(), segment.endTimeMillis());
    if (!verdict.value)
        return verdict;
    transcript.recordEdit({segment.id()}, [&] {
        if (which == TimeText::End::start)
            segment.setStartTimeMillis(*verdict.value);
        else
            segment.setEndTimeMillis(*verdict.value);
    });
    transcript.rebuild(showSpeakers);
    return verdict;
}

RenameOutcome renameSpeaker(Model::Tags& tags, const Model::TagPtr& tag, const QString& typed)
{
    const QString name = typed.trimmed();
    // Tested before the comparison with the old name, so "Unknown" is refused even for a tag that
    // already has it.
    if (name.isEmpty() || name == Model::Tag::unknownName())
        return RenameOutcome::refused;
    if (name == tag->content())
        return RenameOutcome::unchanged;
    tags.updateTagContent(tag, name);
    return RenameOutcome::renamed;
}

QList<QList<Label>> labelGroups()
{
    return {{Label::decision, Label::actionItem, Label::question}, {Label::highlight},
        {Label::positive, Label::negative}};
}

} // namespace TranscriptView::SegmentEditing
