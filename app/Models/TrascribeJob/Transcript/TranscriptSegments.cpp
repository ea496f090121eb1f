/*
 * Copies shown segments into plain export records, the list overload calling the single one for
 * each non-null entry.
 */
#include "Models/TrascribeJob/Transcript/VisibleSegment.h"
#include "Processing/Export/Exporter.h"

Exporter::ExportableSegment Exporter::exportable(const Model::VisibleSegment& segment)
{
    ExportableSegment exported;
    exported.startTimeMillis = segment.startTimeMillis();
    exported.endTimeMillis = segment.endTimeMillis();
    exported.text = segment.text();
    // A segment without a speaker is exported under the unknown name.
    exported.tag = segment.tag() ? segment.tag()->content() : Model::Tag::unknownName();
    if (segment.label())
        exported.label = Model::VisibleSegment::rawValue(*segment.label());
    return exported;
}

QList<Exporter::ExportableSegment> Exporter::exportable(const QList<std::shared_ptr<Model::VisibleSegment>>& segments)
{
    QList<ExportableSegment> exported;
    exported.reserve(segments.size());
    for (const auto& segment : segments) {
        // Null entries are skipped, so three pointers with one null give two records.
        if (segment)
            exported.append(exportable(*segment));
    }
    return exported;
}
