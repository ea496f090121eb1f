/*
 * Divides a segment's text in two at a chosen time. The time's share of the segment's duration
 * gives a position in the text, counted in grapheme clusters, which then moves to the nearest
 * punctuation mark or blank. State ties time, time text, both parts and the validation message
 * together: typed text goes through validate() and then move(), while slider values and reset() go
 * through move() first and are validated afterwards. Each move() divides the parts again.
 */
#include "Screens/Transcript/Models/SegmentSplit.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace TranscriptView::SegmentSplit {

namespace {

QStringList graphemes(const QString& text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    // The finder starts at position 0 and returns -1 past the end. A letter with its combining
    // accent stays one entry, so a cut between entries never tears a character apart.
    while (finder.toNextBoundary() != -1) {
        const qsizetype to = finder.position();
        if (to > from)
            clusters.append(text.mid(from, to - from));
        from = to;
    }
    return clusters;
}

bool isBoundary(const QString& cluster)
{
    static const QString boundaries = QStringLiteral(".?!,;:\n\t ");
    // A cluster of several code units is no boundary, not even "\r\n".
    return cluster.size() == 1 && boundaries.contains(cluster.front());
}

std::optional<qsizetype> nearestIn(const QStringList& clusters, qsizetype from)
{
    const qsizetype n = clusters.size();
    // The distance to the farther end, so the search covers the whole text. At equal distance the
    // left position wins: in "a b c" from index 2 the result is 1, not 3. An empty list gives
    // none.
    const qsizetype reach = std::max(from, n - 1 - from);
    for (qsizetype distance = 0; distance <= reach; ++distance) {
        for (const qsizetype position : {from - distance, from + distance}) {
            if (position >= 0 && position < n && isBoundary(clusters.at(position)))
                return position;
            if (distance == 0)
                break;
        }
    }
    return std::nullopt;
}

std::optional<double> readDecimal(QString text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // An exponent too large reads as infinity, which no segment contains.
    if (!ok && !std::isinf(value))
        return std::nullopt;
    return value;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("SplitSegmentView", text);
}

} // namespace

QString formatTime(double seconds)
{
    // Rounding to whole milliseconds before splitting lets the carry reach the minutes: 59.9996
    // becomes 60000 and shows as "1:00.000".
    const double millis = std::round(seconds * 1000);
    // The bound lies below the largest 64-bit integer, since converting a larger double would be
    // undefined.
    if (!std::isfinite(millis) || std::abs(millis) > 9.0e18)
        return QStringLiteral("0:00.000");
    const auto ms = std::int64_t(millis);
    return QStringLiteral("%1:%2.%3")
        .arg(ms / 60000)
        .arg(ms % 60000 / 1000, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

std::optional<double> parseTimeInput(const QString& input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    std::optional<double> value;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
        const QString minutesText = text.left(colon);
        if (!integer.match(minutesText).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qlonglong minutes = minutesText.toLongLong(&ok);
        // Keeps minutes * 60 below from overflowing.
        constexpr qlonglong limit = std::numeric_limits<qlonglong>::max() / 60;
        if (!ok || minutes > limit || minutes < -limit)
            return std::nullopt;
        const std::optional<double> seconds = readDecimal(text.mid(colon + 1));
        if (!seconds)
            return std::nullopt;
        // The seconds are not limited to 59: "1:75" is 135, and "1:30,5" is 90.5.
        value = *seconds + double(minutes * 60);
    } else {
        value = readDecimal(text);
    }
    if (!value || std::isnan(*value))
        return std::nullopt;
    return value;
}

double sliderStep(double duration)
{
    // Each range includes its lower end, so exactly 10 seconds gives 0.1. Negative durations and
    // those from 300 up fall through to 1.
    if (duration >= 0 && duration < 10)
        return 0.05;
    if (duration >= 10 && duration < 60)
        return 0.1;
    if (duration >= 60 && duration < 300)
        return 0.5;
    return 1;
}

QString formatStepSize(double step)
{
    if (step >= 1)
        return QStringLiteral("%1s").arg(std::int64_t(step));
    return QStringLiteral("%1ms").arg(std::llround(step * 1000));
}

std::optional<qsizetype> nearestBoundary(const QString& text, qsizetype from)
{
    return nearestIn(graphemes(text), from);
}

std::optional<Parts> distribute(const QString& before, const QString& after, double start, double end, double at)
{
    const QString joined = after.isEmpty() ? before : before + QLatin1Char(' ') + after;
    if (joined.isEmpty())
        return std::nullopt;
    const QStringList clusters = graphemes(joined);
    const qsizetype n = clusters.size();
    // The floor keeps a segment without duration from dividing by zero.
    const double duration = std::max(end - start, 0.0001);
    const double p = (at - start) / duration * double(n);
    qsizetype i = 0;
    // Clamped before the cast, as a double outside the integer's range must not be converted. NaN
    // and minus infinity leave i at 0.
    if (std::isfinite(p))
        i = qsizetype(std::clamp(std::trunc(p), 0.0, double(n - 1)));
    else if (p > 0)
        i = n - 1;
    // "Hello world" from 0 to 10 split at 7 gives p = 7.7 and i = 7; the nearest boundary is the
    // blank at 5, so the parts are "Hello" and "world". The boundary itself goes to the second
    // part, where trimming removes a blank. Without a boundary the cut stays at i.
    const qsizetype k = nearestIn(clusters, i).value_or(i);
    return Parts{clusters.mid(0, k).join(QString()).trimmed(), clusters.mid(k).join(QString()).trimmed()};
}

QString formatMessage()
{
    return tr("Enter time as mm:ss.mmm, m:ss, ss.mmm, or s");
}

QString rangeMessage(double start, double end)
{
    return tr("Time must be within segment range ") + formatTime(start) + QStringLiteral(" \u2013 ") + formatTime(end);
}

// Members are initialised in the order the class declares them, so m_text must come before
// m_before and m_splitTime before m_splitTimeText. The text is not divided yet; that takes a first
// move().
State::State(QString text, double start, double end)
    : m_text(std::move(text))
    , m_start(start)
    , m_end(end)
    , m_splitTime(midpoint())
    , m_splitTimeText(formatTime(m_splitTime))
    , m_before(m_text)
{
}

void State::setSplitTimeText(const QString& text)
{
    m_splitTimeText = text;
    validate(text);
}

void State::setSplitTime(double seconds)
{
    // An unchanged time also leaves a message about badly typed text standing.
    if (seconds == m_splitTime)
        return;
    move(seconds);
    validate(m_splitTimeText);
}

void State::reset()
{
    // The parts go back to the full text before move(), which divides whatever they hold.
    m_before = m_text;
    m_after.clear();
    move(midpoint());
    validate(m_splitTimeText);
}

void State::validate(const QString& text)
{
    const std::optional<double> value = parseTimeInput(text);
    // A rejected text leaves the split time and the parts at their last values.
    if (!value) {
        m_validationMessage = formatMessage();
        m_showValidation = true;
        return;
    }
    // Either end would leave one part without any time.
    if (!(*value > m_start && *value < m_end)) {
        m_validationMessage = rangeMessage(m_start, m_end);
        m_showValidation = true;
        return;
    }
    // When called with m_splitTimeText, `text` is that member itself, so after move() both compare
    // equal and the recursion ends. Typed "1:15.5" becomes "1:15.500" and is validated once more.
    move(*value);
    // The written-back text is validated like a typed one and settles on
    // the whole milliseconds it shows.
    if (m_splitTimeText != text)
        validate(m_splitTimeText);
}

void State::move(double seconds)
{
    // Set before redistribute(), which reads it. The range is not checked here.
    m_splitTime = seconds;
    m_splitTimeText = formatTime(seconds);
    m_validationMessage.reset();
    m_showValidation = false;
    redistribute();
}

bool State::canFinish() const
{
    return !m_before.isEmpty() && !m_after.isEmpty() && !m_showValidation && m_splitTime > m_start
        && m_splitTime < m_end;
}

void State::redistribute()
{
    // Works on the current parts, not on m_text, so their present wording is what gets divided.
    // With both parts empty nothing changes.
    if (const std::optional<Parts> parts = distribute(m_before, m_after, m_start, m_end, m_splitTime)) {
        m_before = parts->before;
        m_after = parts->after;
    }
}

} // namespace TranscriptView::SegmentSplit
