/*
 * Gathers what the quality answer reports about a job and sends it as a usage signal. Facts::of()
 * takes a snapshot of the job, parameters() turns it into strings, and track() picks the signal
 * name by the answer. The transcript's text serves only for counting: its character and word
 * counts are sent, not the text.
 */
#include "Screens/Transcript/Models/QualityFeedback.h"

#include "Models/Formatting/PropertyFormatters.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Utilities/Analytics/Analytics.h"

#include <algorithm>

namespace TranscriptView::QualityFeedback {

Facts Facts::of(const Model::TranscribeJob& job, std::optional<double> audioDuration)
{
    Facts facts;
    if (job.language())
        facts.language = job.language()->detected().rawValue();
    // Without a speech model the id stays empty and the provider keeps the default from its
    // declaration.
    if (const auto& model = job.model()) {
        facts.model = model->id();
        facts.provider = model->model().provider();
    }
    facts.audioDuration = audioDuration;
    if (const auto& transcript = job.transcript()) {
        facts.plain = transcript->plain();
        facts.segmentCount = transcript->visibleSegments().size();
        if (const auto& tags = transcript->tags()) {
            const auto& all = tags->all();
            // Null tags and the unassigned speaker don't count, so a transcript with "Unknown" and
            // two named speakers reports 2.
            facts.speakerCount
                = std::count_if(all.cbegin(), all.cend(), [](const auto& tag) { return tag && !tag->isUnknown(); });
        }
    }
    return facts;
}

QString durationText(std::optional<double> seconds)
{
    const QString text = QString::number(seconds.value_or(0.0), 'g', QLocale::FloatingPointShortest);
    // Only plain digits get ".0": 60 prints as "60" and becomes "60.0", while 754.32 has its point
    // already. An exponent as in "1e+20", and "nan" or "inf", are caught by their letters and stay
    // as they are.
    const bool whole = !text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i');
    return whole ? text + QStringLiteral(".0") : text;
}

Sink::Parameters parameters(const Facts& facts)
{
    return {
        {QStringLiteral("language"), facts.language},
        {QStringLiteral("model"), facts.model},
        {QStringLiteral("engine"), facts.provider.rawValue()},
        {QStringLiteral("duration"), durationText(facts.audioDuration)},
        {QStringLiteral("characterCount"), QString::number(PropertyFormatters::characterCount(facts.plain))},
        {QStringLiteral("wordCount"), QString::number(PropertyFormatters::wordCount(facts.plain))},
        {QStringLiteral("speakerCount"), QString::number(facts.speakerCount)},
        {QStringLiteral("segmentCount"), QString::number(facts.segmentCount)},
    };
}

void track(bool accurate, const Facts& facts)
{
    Analytics::instance().track(accurate ? QStringLiteral("App_Transcript_Quality_Accurate")
                                         : QStringLiteral("App_Transcript_Quality_NotAccurate"),
        parameters(facts));
}

} // namespace TranscriptView::QualityFeedback
