#pragma once

#include "Processing/Export/Exporter.h"

#include <QList>

#include <memory>

namespace Model {

class VisibleSegment;

// A transcript segment as the exporter takes it: the speaker's display name
// ("Unknown" without a speaker) and the label's raw value.
Exporter::ExportableSegment exportable(const VisibleSegment& segment);
QList<Exporter::ExportableSegment> exportable(const QList<std::shared_ptr<VisibleSegment>>& segments);

} // namespace Model
