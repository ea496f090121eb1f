#include "Features/History/Models/TimeGroup.h"

namespace History {

TimeGroup TimeGroup::groupFor(const QDateTime& date, const Calendar& calendar)
{
    const QDateTime now = calendar.now();
    const QDateTime local = calendar.local(date);
    const QDate today = now.date();
    if (local.date() == today)
        return of(Kind::today);
    if (local.date() == today.addDays(-1))
        return of(Kind::yesterday);
    if (local >= now.addDays(-7))
        return of(Kind::lastWeek);
    if (local >= now.addMonths(-1))
        return of(Kind::lastMonth);
    return monthOf(local.date());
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
