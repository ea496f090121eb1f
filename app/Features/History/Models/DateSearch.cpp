#include "Features/History/Models/DateSearch.h"

#include <QLocale>

namespace History {

DateSearch::DateSearch(const Calendar& calendar)
    : m_calendar(calendar)
    , m_now(calendar.now())
    , m_today(m_now.date())
    , m_weekAgo(m_now.addDays(-7))
    , m_monthAgo(m_now.addMonths(-1))
{
    const QLocale locale = calendar.locale();
    for (int day = 1; day <= 7; ++day)
        m_weekdays.append(locale.standaloneDayName(day, QLocale::LongFormat).toLower());
    for (int month = 1; month <= 12; ++month)
        m_months.append(locale.standaloneMonthName(month, QLocale::LongFormat).toLower());
}

bool DateSearch::names(const QString& name, const QString& term)
{
    if (name.isEmpty())
        return false;
    return (term.size() >= minimumNameTerm && name.contains(term)) || term.contains(name);
}

bool DateSearch::matches(const QDateTime& date, const QString& term) const
{
    if (term.isEmpty())
        return true;
    const QDateTime local = m_calendar.local(date);
    const QDate day = local.date();
    if ((term == u"today" && day == m_today) || (term == u"yesterday" && day == m_today.addDays(-1)))
        return true;
    if (names(m_weekdays.value(day.dayOfWeek() - 1), term) || names(m_months.value(day.month() - 1), term))
        return true;
    if (QString::number(day.year()).contains(term) || QString::number(day.month()).contains(term)
        || QString::number(day.day()).contains(term))
        return true;

    const QTime time = local.time();
    const QString minutes = QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0'));
    if (QString(QString::number(time.hour()) + u':' + minutes).contains(term))
        return true;
    const int hour12 = time.hour() == 0 ? 12 : (time.hour() > 12 ? time.hour() - 12 : time.hour());
    const QString suffix = time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
    if (QString(QString::number(hour12) + u':' + minutes + u' ' + suffix).contains(term))
        return true;

    if ((term.contains(u"last week") || term.contains(u"lastweek")) && local >= m_weekAgo && local <= m_now)
        return true;
    if (term.contains(u"last month") || term.contains(u"lastmonth"))
        return m_monthAgo.isValid() && local >= m_monthAgo && local <= m_now;
    return false;
}

} // namespace History
