#pragma once

#include "Processing/Export/Exporter.h"
#include "Store/Model/StoredJob.h"

#include <QList>
#include <QString>

#include <optional>

namespace Webhooks::DTO {

// One timed segment of a stored job as every integration receives it.
struct Segment {
    QString id;
    qint64 startTimeMillis = 0;
    qint64 endTimeMillis = 0;
    QString text;
    // The speaker's name; for a speaker missing from the job's list, its
    // identifier in upper case; "Unknown" for a segment without a speaker.
    QString tag;
    std::optional<QString> label;
    std::optional<QString> comment;

    // The segments of `job` in stored order, nothing trimmed.
    static QList<Segment> from(const Store::StoredJob& job);
    // The segments' texts joined by blank lines, nothing else.
    static QString plainTranscript(const Store::StoredJob& job);

    operator Exporter::ExportableSegment() const { return {startTimeMillis, endTimeMillis, text, tag, label}; }
};

} // namespace Webhooks::DTO
