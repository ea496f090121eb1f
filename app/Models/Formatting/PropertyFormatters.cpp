/*
 * Turns the figures of a record into display text, and counts the words and characters of a text.
 * The functions keep no state. A duration or date that is missing or unusable ends in the same
 * translated "N/A", while numbers and counts have a result for every input.
 */
#include "Models/Formatting/PropertyFormatters.h"

#include "Models/VoiceConfig/ModelSettings.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

#include <cmath>

namespace TranscriptView::PropertyFormatters {

namespace {

QString notAvailable()
{
    return QCoreApplication::translate("TranscriptView::PropertyFormatters", "N/A");
}

} // namespace

QString formatDuration(std::optional<double> seconds)
{
    // Beyond a few thousand years of media the whole seconds no longer fit;
    // such a record is as unusable as one without a duration.
    constexpr double longest = 1e12;
    // The range test must come before the cast below, because converting a double that does not
    // fit a long long is undefined.
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) > longest)
        return notAvailable();
    // 3725.9 becomes 3725, which reads "1:02:05".
    const auto whole = static_cast<long long>(std::trunc(*seconds));
    return QString::asprintf("%lld:%02lld:%02lld", whole / 3600, (whole % 3600) / 60, whole % 60);
}

QString formatDate(const std::optional<QDateTime>& date, const QLocale& locale)
{
    if (!date || !date->isValid())
        return notAvailable();
    return locale.toString(date->toLocalTime(), QStringLiteral("d MMM yyyy 'at' HH:mm"));
}

QString formatNumber(std::int64_t value, const QLocale& locale)
{
    // Works on a copy, so that grouping can be forced on even when the given locale omits
    // separators.
    QLocale grouped = locale;
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    const QString text = grouped.toString(static_cast<qlonglong>(value));
    return text.isEmpty() ? QString::number(value) : text;
}

qsizetype wordCount(const QString& text)
{
    // Skipping empty parts keeps runs of spaces from counting: "a  b" is two words.
    return text.split(QChar(u' '), Qt::SkipEmptyParts).size();
}

qsizetype characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Starting at 0, each step lands on the end of one cluster, so a letter with a combining
    // accent counts once.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString engineLabel(Sonari::VoiceProvider provider)
{
    return VoiceConfig::providerTitle(provider);
}

} // namespace TranscriptView::PropertyFormatters
