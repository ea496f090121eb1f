#include "Models/TrascribeJob/Transcript/ExportableSegments.h"

#include "Models/TrascribeJob/Transcript/VisibleSegment.h"

namespace Model {

Exporter::ExportableSegment exportable(const VisibleSegment& segment)
{
    Exporter::ExportableSegment exported;
    exported.startTimeMillis = segment.startTimeMillis();
    exported.endTimeMillis = segment.endTimeMillis();
    exported.text = segment.text();
    // The exporter names an unknown speaker its own way; this is the one
    // place that turns the transcript's unknown tag into it.
    const bool known = segment.tag() && !segment.tag()->isUnknown();
    exported.tag = known ? segment.tag()->content() : Exporter::unknownSpeaker();
    if (segment.label())
        exported.label = VisibleSegment::rawValue(*segment.label());
    return exported;
}

QList<Exporter::ExportableSegment> exportable(const QList<std::shared_ptr<VisibleSegment>>& segments)
{
    QList<Exporter::ExportableSegment> exported;
    exported.reserve(segments.size());
    for (const auto& segment : segments) {
        if (segment)
            exported.append(exportable(*segment));
    }
    return exported;
}

} // namespace Model
