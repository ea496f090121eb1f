/*
 * Turns a transcript's tags and segments into a ranked list of figures per speaker, and supplies
 * the title, symbol name and stored text of each kind of figure. A metric is kept outside as its
 * raw text: `metricFrom` reads it back, `next` steps on from it, and `compute` takes the metric
 * itself. The array `all` ties these together, as it decides both which texts can be read back and
 * the switching order. Nothing is kept between calls.
 */
#include "Screens/Transcript/Models/SpeakerMetrics.h"

#include "Models/Formatting/PropertyFormatters.h"
#include "Models/TrascribeJob/Transcript/Tag.h"
#include "Models/TrascribeJob/Transcript/VisibleSegment.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>

namespace TranscriptView::SpeakerMetrics {

namespace {

// `next` steps through this order, and a metric left out here would be read back by `metricFrom`
// as words.
constexpr std::array all{SpeakerMetric::words, SpeakerMetric::characters, SpeakerMetric::segments,
    SpeakerMetric::percentage, SpeakerMetric::time};

QString tr(const char* text)
{
    return QCoreApplication::translate("TranscriptView::SpeakerMetrics", text);
}

QString display(SpeakerMetric metric, double value)
{
    switch (metric) {
    case SpeakerMetric::words:
    case SpeakerMetric::characters:
    case SpeakerMetric::segments:
        return QString::number(static_cast<long long>(value));
    case SpeakerMetric::percentage:
        // Rounds to the nearest whole: 2 of 3 segments is 66.67 and shows "67%", so the shown
        // figures need not add up to 100.
        return QString::asprintf("%.0f%%", value);
    case SpeakerMetric::time: {
        // Drops the fraction and leaves minutes uncapped: 125.9 gives "2:05" and 3725 gives
        // "62:05".
        const auto whole = static_cast<long long>(std::trunc(value));
        return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
    }
    }
    return {};
}

} // namespace

SpeakerMetric metricFrom(const QString& rawValue)
{
    for (SpeakerMetric metric : all) {
        if (SpeakerMetrics::rawValue(metric) == rawValue)
            return metric;
    }
    return SpeakerMetric::words;
}

// `metricFrom` compares with these texts exactly, case included, so a setting stored under a text
// changed here would fall back to words.
QString rawValue(SpeakerMetric metric)
{
    switch (metric) {
    case SpeakerMetric::words:
        return QStringLiteral("words");
    case SpeakerMetric::characters:
        return QStringLiteral("characters");
    case SpeakerMetric::segments:
        return QStringLiteral("segments");
    case SpeakerMetric::percentage:
        return QStringLiteral("percentage");
    case SpeakerMetric::time:
        return QStringLiteral("time");
    }
    return {};
}

SpeakerMetric next(const QString& stored)
{
    const auto at = std::find(all.cbegin(), all.cend(), metricFrom(stored));
    // `metricFrom` yields a member of `all`, so the search cannot miss. Time, at index 4, wraps to
    // (4 + 1) % 5 = 0, which is words; an unreadable stored text counts as words and so steps to
    // characters.
    return all[(std::size_t(at - all.cbegin()) + 1) % all.size()];
}

QString title(SpeakerMetric metric)
{
    switch (metric) {
    case SpeakerMetric::words:
        return tr("Words per Speaker");
    case SpeakerMetric::characters:
        return tr("Characters per Speaker");
    case SpeakerMetric::segments:
        return tr("Segments per Speaker");
    case SpeakerMetric::percentage:
        return tr("Percentage per Speaker");
    case SpeakerMetric::time:
        return tr("Time per Speaker");
    }
    return {};
}

QString symbol(SpeakerMetric metric)
{
    switch (metric) {
    case SpeakerMetric::words:
        return QStringLiteral("text.word.spacing");
    case SpeakerMetric::characters:
        return QStringLiteral("textformat.abc");
    case SpeakerMetric::segments:
        return QStringLiteral("rectangle.3.group");
    case SpeakerMetric::percentage:
        return QStringLiteral("percent");
    case SpeakerMetric::time:
        return QStringLiteral("clock");
    }
    return {};
}

QList<Entry> compute(const QList<std::shared_ptr<Model::Tag>>& tags,
    const QList<std::shared_ptr<Model::VisibleSegment>>& segments, SpeakerMetric metric)
{
    QList<Entry> entries;
    for (const auto& tag : tags) {
        if (!tag || tag->isUnknown())
            continue;
        double words = 0;
        double characters = 0;
        double count = 0;
        double milliseconds = 0;
        for (const auto& segment : segments) {
            // Speakers are matched by id, not by pointer. A segment without a tag is passed over
            // here but still counts in `segments.size()` below.
            if (!segment || !segment->tag() || segment->tag()->id() != tag->id())
                continue;
            words += double(PropertyFormatters::wordCount(segment->text()));
            characters += double(PropertyFormatters::characterCount(segment->text()));
            count += 1;
            // Adds up segment lengths, so segments that overlap in time are each counted in full.
            milliseconds += double(segment->endTimeMillis() - segment->startTimeMillis());
        }
        double value = 0;
        switch (metric) {
        case SpeakerMetric::words:
            value = words;
            break;
        case SpeakerMetric::characters:
            value = characters;
            break;
        case SpeakerMetric::segments:
            value = count;
            break;
        case SpeakerMetric::percentage:
            // An empty transcript gives 0 here instead of dividing zero by zero.
            value = segments.isEmpty() ? 0 : count / double(segments.size()) * 100.0;
            break;
        case SpeakerMetric::time:
            value = milliseconds / 1000.0;
            break;
        }
        entries.append({tag, value, display(metric, value)});
    }
    // Sorts on the exact value, not the shown text, so two speakers that both show "33%" may still
    // be ranked by their fractions.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.value > b.value; });
    return entries;
}

} // namespace TranscriptView::SpeakerMetrics
