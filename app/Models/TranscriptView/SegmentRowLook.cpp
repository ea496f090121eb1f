#include "Models/TranscriptView/SegmentRowLook.h"

#include "Models/TranscriptView/SegmentListModel.h"

namespace TranscriptView::SegmentRowLook {

Background background(bool playing, bool selected)
{
    if (playing)
        return Background::playing;
    return selected ? Background::selected : Background::speaker;
}

bool showsConnector(const SegmentListModel& model, bool showSpeakers)
{
    return showSpeakers && model.transcript()->tags()->all().size() >= 2;
}

Chip chip(const SegmentListModel& model, int row, bool showSpeakers)
{
    const Model::VisibleSegmentPtr segment = model.segmentAt(row);
    if (!segment || !showsConnector(model, showSpeakers) || !model.isFirstInSpeakerBlock(row))
        return Chip::none;
    return segment->tag()->isUnknown() ? Chip::unknown : Chip::named;
}

QString accessibleName(const QString& id)
{
    return QStringLiteral("Segment_") + id;
}

} // namespace TranscriptView::SegmentRowLook
