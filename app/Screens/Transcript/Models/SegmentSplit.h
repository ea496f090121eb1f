#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace TranscriptView {

// The split-time texts and the text cut of the split-segment sheet. Times
// are seconds; characters are user-perceived characters (grapheme clusters).
namespace SegmentSplit {

// "m:ss.mmm", minutes unbounded and without a leading zero, rounded to whole
// milliseconds (halves away from zero).
QString formatTime(double seconds);

// "m:s.s" (whole minutes, the first colon only) or "s.s"; a comma may stand
// for the decimal point and white space around the text is ignored. None
// for anything else, NaN, and minutes whose seconds do not fit 64 bits.
std::optional<double> parseTimeInput(const QString& text);

// The slider's step for a segment of `duration` seconds.
double sliderStep(double duration);
// "1s" from a second on, else whole milliseconds ("50ms").
QString formatStepSize(double step);

// The position of the boundary character (".?!,;:", line feed, tab, space)
// nearest to `from`, the earlier one first at equal distance; none when the
// text has none. Positions count characters.
std::optional<qsizetype> nearestBoundary(const QString& text, qsizetype from);

struct Parts {
    QString before;
    QString after;

    friend bool operator==(const Parts&, const Parts&) = default;
};

// Joins both texts and cuts the result in proportion to where `at` lies
// between `start` and `end`, at the nearest boundary character; each part is
// trimmed. None when the joined text is empty.
std::optional<Parts> distribute(const QString& before, const QString& after, double start, double end, double at);

QString formatMessage();
QString rangeMessage(double start, double end);

// The sheet's state for one segment, from `start` to `end` seconds.
class State {
public:
    State(QString text, double start, double end);

    double start() const { return m_start; }
    double end() const { return m_end; }
    double midpoint() const { return (m_start + m_end) * 0.5; }
    double splitTime() const { return m_splitTime; }
    const QString& splitTimeText() const { return m_splitTimeText; }
    const QString& before() const { return m_before; }
    const QString& after() const { return m_after; }
    const std::optional<QString>& validationMessage() const { return m_validationMessage; }
    bool showValidation() const { return m_showValidation; }

    void setBefore(const QString& text) { m_before = text; }
    void setAfter(const QString& text) { m_after = text; }

    // A typed time: taken (and written back formatted) when it lies strictly
    // inside the segment, else the message and nothing else changes.
    void setSplitTimeText(const QString& text);
    // The slider: moves the time, redistributes, then validates its text.
    void setSplitTime(double seconds);
    // Back to the whole text, the midpoint, and a fresh distribution.
    void reset();

    // Both parts hold text and the time lies strictly inside the segment.
    bool canFinish() const;

private:
    void validate(const QString& text);
    void move(double seconds);
    void redistribute();

    const QString m_text;
    const double m_start;
    const double m_end;
    double m_splitTime;
    QString m_splitTimeText;
    QString m_before;
    QString m_after;
    std::optional<QString> m_validationMessage;
    bool m_showValidation = false;
};

} // namespace SegmentSplit

} // namespace TranscriptView
