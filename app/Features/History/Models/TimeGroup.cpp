#include "Features/History/Models/TimeGroup.h"

namespace History {

TimeGroup TimeGroup::groupFor(const QDateTime& date, const Calendar& calendar)
{
    return Grouper(calendar).groupFor(date);
}

TimeGroup::Grouper::Grouper(const Calendar& calendar)
    : m_calendar(calendar)
    , m_now(calendar.now())
    , m_today(m_now.date())
    , m_weekAgo(m_now.addDays(-7).toMSecsSinceEpoch())
    , m_monthAgo(m_now.addMonths(-1).toMSecsSinceEpoch())
{
}

TimeGroup TimeGroup::Grouper::groupFor(const QDateTime& date) const
{
    const QDate day = m_calendar.local(date).date();
    if (day == m_today)
        return of(Kind::today);
    if (day == m_today.addDays(-1))
        return of(Kind::yesterday);
    const qint64 instant = date.toMSecsSinceEpoch();
    if (instant >= m_weekAgo)
        return of(Kind::lastWeek);
    if (instant >= m_monthAgo)
        return of(Kind::lastMonth);
    return monthOf(day);
}

QString TimeGroup::title(const QLocale& locale) const
{
    switch (m_kind) {
    case Kind::pinned:
        return QStringLiteral("Pinned");
    case Kind::today:
        return QStringLiteral("Today");
    case Kind::yesterday:
        return QStringLiteral("Yesterday");
    case Kind::lastWeek:
        return QStringLiteral("Previous 7 days");
    case Kind::lastMonth:
        return QStringLiteral("Previous 30 days");
    case Kind::monthYear:
        return locale.toString(m_month, QStringLiteral("MMMM yyyy"));
    }
    return {};
}

} // namespace History
