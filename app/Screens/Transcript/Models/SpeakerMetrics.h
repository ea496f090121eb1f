#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace Model {
class Tag;
class VisibleSegment;
} // namespace Model

namespace TranscriptView {

// What the properties sidebar counts per speaker, in switching order.
enum class SpeakerMetric { words, characters, segments, percentage, time };

namespace SpeakerMetrics {

struct Entry {
    std::shared_ptr<Model::Tag> tag;
    double value = 0;
    QString displayValue;
};

// The stored setting's metric; `words` for a text that names none.
SpeakerMetric metricFrom(const QString& rawValue);
QString rawValue(SpeakerMetric metric);
// The metric a click on the header switches to from the stored one.
SpeakerMetric next(const QString& stored);
QString title(SpeakerMetric metric);
QString symbol(SpeakerMetric metric);

// One entry per speaker but the unassigned one, in tag order, then by
// value, largest first; equal values keep the tag order. A speaker without
// segments shows 0. The percentage is of all segments, the unassigned
// speaker's included.
QList<Entry> compute(const QList<std::shared_ptr<Model::Tag>>& tags,
    const QList<std::shared_ptr<Model::VisibleSegment>>& segments, SpeakerMetric metric);

} // namespace SpeakerMetrics

} // namespace TranscriptView
