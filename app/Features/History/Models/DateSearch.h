#pragma once

#include "Features/History/Models/Calendar.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace History {

// Whether a search term names a date: "today" or "yesterday" as the whole
// term, a weekday or month name, the year, month or day number, a time on
// the 24- or 12-hour clock ("14:3", "2:35 pm"), "last week" or "last
// month". Made once for a pass over many dates: the names and bounds are
// worked out here, not per date.
class DateSearch {
public:
    explicit DateSearch(const Calendar& calendar);

    // `term` is in lower case already.
    bool matches(const QDateTime& date, const QString& term) const;

private:
    // Names match only terms this long, so a letter or two does not keep
    // every job.
    static constexpr qsizetype minimumNameTerm = 3;

    static bool names(const QString& name, const QString& term);

    Calendar m_calendar;
    QDateTime m_now;
    QDate m_today;
    QDateTime m_weekAgo;
    QDateTime m_monthAgo;
    // By day of the week (Monday first) and by month, in lower case.
    QStringList m_weekdays;
    QStringList m_months;
};

} // namespace History
