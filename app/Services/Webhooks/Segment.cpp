/*
 * Turns a stored job into what webhook integrations receive: a flat list of segments with speaker
 * names filled in, or the bare text.
 */
#include "Services/Webhooks/Segment.h"

#include <QHash>
#include <QStringList>

namespace Webhooks::DTO {

QList<Segment> Segment::from(const Store::StoredJob& job)
{
    QHash<QUuid, QString> speakers;
    for (const Store::StoredTag& tag : job.tags) {
        // The first of two tags sharing an identifier names the speaker.
        if (!speakers.contains(tag.id))
            speakers.insert(tag.id, tag.content);
    }
    QList<Segment> segments;
    segments.reserve(job.segments.size());
    for (const Store::StoredSegment& stored : job.segments) {
        QString tag;
        // A speaker listed with an empty name keeps that empty name; the identifier stands in just
        // for a missing entry.
        if (!stored.tag)
            tag = QStringLiteral("Unknown");
        else
            tag = speakers.value(*stored.tag, stored.tag->toString(QUuid::WithoutBraces).toUpper());
        segments.append({stored.id, stored.start, stored.end, stored.content, tag, stored.label, stored.comment});
    }
    return segments;
}

QString Segment::plainTranscript(const Store::StoredJob& job)
{
    QStringList texts;
    texts.reserve(job.segments.size());
    for (const Store::StoredSegment& stored : job.segments)
        texts.append(stored.content);
    // An empty text still takes its place: "a", "" and "b" join to "a", four line breaks, "b".
    return texts.join(QLatin1String("\n\n"));
}

} // namespace Webhooks::DTO
