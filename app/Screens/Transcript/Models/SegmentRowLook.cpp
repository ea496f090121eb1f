/*
 * Decides a row's background, speaker chip and connector from the playing and selected states, the
 * transcript's tags and the model's speaker blocks, keeping no state of its own.
 */
#include "Screens/Transcript/Models/SegmentRowLook.h"

#include "Screens/Transcript/Models/SegmentListModel.h"

namespace TranscriptView::SegmentRowLook {

Background background(bool playing, bool selected)
{
    if (playing)
        return Background::playing;
    return selected ? Background::selected : Background::speaker;
}

bool showsConnector(const SegmentListModel& model, bool showSpeakers)
{
    return showSpeakers && !model.transcript()->tags()->all().isEmpty();
}

Chip chip(const SegmentListModel& model, int row, bool showSpeakers)
{
    // The range check comes first, so a stale row number gives no chip and never reaches the row
    // lookups.
    if (row < 0 || row >= model.shown().size() || !showsConnector(model, showSpeakers)
        || !model.isFirstInSpeakerBlock(row))
        return Chip::none;
    return model.shown().at(row)->tag()->isUnknown() ? Chip::unknown : Chip::named;
}

QString accessibleName(const QString& id)
{
    return QStringLiteral("Segment_") + id;
}

} // namespace TranscriptView::SegmentRowLook
