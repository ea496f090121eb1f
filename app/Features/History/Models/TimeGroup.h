#pragma once

#include "Features/History/Models/Calendar.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace History {

// The section an entry of the history stands in: pinned entries apart, the
// others by how long ago their date lies.
class TimeGroup {
public:
    enum class Kind { pinned, today, yesterday, lastWeek, lastMonth, monthYear };

    TimeGroup() = default;
    static TimeGroup of(Kind kind) { return TimeGroup(kind, {}); }
    // The month holding `day`.
    static TimeGroup monthOf(const QDate& day) { return TimeGroup(Kind::monthYear, QDate(day.year(), day.month(), 1)); }

    // The group of `date` seen from the calendar's now. A date later than
    // now but not today or tomorrow counts among the previous seven days;
    // "Previous 30 days" reaches back one calendar month.
    static TimeGroup groupFor(const QDateTime& date, const Calendar& calendar);

    // Groups many dates seen from one moment: the day and bounds are
    // worked out once.
    class Grouper {
    public:
        explicit Grouper(const Calendar& calendar);
        TimeGroup groupFor(const QDateTime& date) const;

    private:
        Calendar m_calendar;
        QDateTime m_now;
        QDate m_today;
        qint64 m_weekAgo;
        qint64 m_monthAgo;
    };

    Kind kind() const { return m_kind; }
    // The first day of the month, for `monthYear`.
    const QDate& month() const { return m_month; }

    // The section header: "Pinned", "Today", "Yesterday", "Previous 7 days",
    // "Previous 30 days", or the month and year ("January 2025").
    QString title(const QLocale& locale = QLocale()) const;

    friend bool operator==(const TimeGroup&, const TimeGroup&) = default;

private:
    TimeGroup(Kind kind, QDate month)
        : m_kind(kind)
        , m_month(month)
    {
    }

    Kind m_kind = Kind::today;
    QDate m_month;
};

} // namespace History
