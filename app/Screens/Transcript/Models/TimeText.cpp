/*
 * Converts segment times between milliseconds and clock text, and decides whether a typed time may
 * replace one end of a segment. `judge` first compares the text with what `display` gives for the
 * current time, then has `parse` read it, and last checks the result against the segment's other
 * end.
 */
#include "Screens/Transcript/Models/TimeText.h"

#include <QStringList>

#include <limits>

namespace TranscriptView::TimeText {

namespace {

QString twoDigits(std::int64_t value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// One to nine ASCII digits; the cap keeps every sum far inside 64 bits.
std::optional<std::int64_t> digits(QStringView part)
{
    // Even 999999999 hours come to about 3.6e15 milliseconds, while 64 bits hold about 9.2e18.
    if (part.isEmpty() || part.size() > 9)
        return std::nullopt;
    std::int64_t value = 0;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

QString display(std::int64_t millis)
{
    if (millis < 0) {
        // The magnitude of the lowest value does not fit; clamp it first.
        const std::int64_t magnitude = millis == std::numeric_limits<std::int64_t>::min()
            ? std::numeric_limits<std::int64_t>::max()
            : -millis;
        // Recurses once with a positive magnitude, so the rounding is toward zero: -1500 gives
        // "-00:01".
        return QLatin1Char('-') + display(magnitude);
    }
    const std::int64_t seconds = millis / 1000;
    const QString secondsText = twoDigits(seconds % 60);
    if (millis < 3'600'000)
        return twoDigits(seconds / 60) + QLatin1Char(':') + secondsText;
    // 3725000 ms is 3725 s, which gives 1 hour, 62 % 60 = 2 minutes and 5 seconds: "01:02:05".
    return twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits((seconds / 60) % 60) + QLatin1Char(':') + secondsText;
}

std::optional<std::int64_t> parse(const QString& text)
{
    // Empty parts are kept by the split, so "1::5" has three parts and fails in `digits` on the
    // middle one.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    QStringView first = parts.first();
    bool negative = false;
    if (first.startsWith(QLatin1Char('+')) || first.startsWith(QLatin1Char('-'))) {
        negative = first.front() == QLatin1Char('-');
        first = first.mid(1);
    }
    std::int64_t values[3] = {};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::optional<std::int64_t> value = digits(i == 0 ? first : QStringView(parts.at(i)));
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    // Parts are not held below 60: "1:90" is read as 60 + 90 = 150 seconds.
    const std::int64_t seconds = parts.size() == 2 ? values[0] * 60 + values[1]
                                                   : values[0] * 3600 + values[1] * 60 + values[2];
    const std::int64_t millis = seconds * 1000;
    return negative ? -millis : millis;
}

QString invalidFormatMessage()
{
    return QStringLiteral("Invalid time format");
}

Verdict judge(End which, const QString& typed, std::int64_t start, std::int64_t end)
{
    const std::int64_t current = which == End::start ? start : end;
    // Must come before parsing: a start of 61500 shows as "01:01", and reading that back would
    // store 61000.
    if (typed == display(current))
        return {};
    const std::optional<std::int64_t> value = parse(typed);
    if (!value)
        return {std::nullopt, invalidFormatMessage()};
    if (which == End::start) {
        if (*value < 0)
            return {std::nullopt, QStringLiteral("Start time cannot be negative")};
        // Equal times are rejected for either end, so an accepted time leaves the segment longer
        // than zero.
        if (*value >= end)
            return {std::nullopt, QStringLiteral("Start time must be before end time")};
    } else if (*value <= start) {
        return {std::nullopt, QStringLiteral("End time must be after start time")};
    }
    return {value, {}};
}

} // namespace TranscriptView::TimeText
