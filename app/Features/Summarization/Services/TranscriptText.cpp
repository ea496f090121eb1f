#include "Features/Summarization/Services/TranscriptText.h"

#include "Models/Settings/Settings.h"
#include "Models/Settings/Transcript.h"
#include "Models/TrascribeJob/Transcript/ClockText.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"

#include <QStringList>

namespace Summarization::TranscriptText {

QString of(const QList<Model::VisibleSegmentPtr>& segments, bool withSpeakers)
{
    QStringList lines;
    lines.reserve(segments.size());
    for (const Model::VisibleSegmentPtr& segment : segments) {
        // A line break inside a segment would read as the start of another.
        const QString text = segment->text().simplified();
        if (text.isEmpty())
            continue;
        QString line = u'[' + Model::clockText(segment->startTimeMillis()) + QStringLiteral("] ");
        const Model::TagPtr& tag = segment->tag();
        if (withSpeakers && tag && !tag->isUnknown() && !tag->content().trimmed().isEmpty())
            line += tag->content().simplified() + QStringLiteral(": ");
        lines.append(line + text);
    }
    return lines.join(u'\n');
}

QString of(const Model::Transcript& transcript, const ::Settings& settings)
{
    // A named speaker on a segment is one recognised or given by the user;
    // the transcript's flag for recognised speakers is set only once a job
    // is reopened, so a summary right after the run would lose them.
    const bool withSpeakers = settings.transcript()->showSpeakers();
    return of(transcript.visibleSegments(), withSpeakers);
}

} // namespace Summarization::TranscriptText
