/*
 * Answers requests from one widened read of another source, cut down to the range asked for.
 */
#include "Features/CalendarIntegration/Services/CachedCalendarSource.h"

namespace CalendarIntegration {

CachedCalendarSource::CachedCalendarSource(std::shared_ptr<CalendarSource> source, std::chrono::seconds interval)
    : m_source(std::move(source))
    , m_interval(interval)
{
}

QList<Meeting> CachedCalendarSource::occurrences(const QDateTime& from, const QDateTime& to)
{
    std::lock_guard lock(m_mutex);
    // With an interval of 300 seconds, a read for 10:00 to 11:00 reaches 11:05; it serves a
    // request for 10:04 to 11:04, but not one from 10:05.
    const bool fresh = m_readFrom.isValid() && from >= m_readFrom && m_readFrom.secsTo(from) < m_interval.count()
        && to <= m_readTo;
    if (!fresh) {
        const QDateTime readTo = to.addSecs(m_interval.count());
        // A failed read keeps nothing, so the next request asks again.
        m_readFrom = QDateTime();
        m_read = m_source->occurrences(from, readTo);
        m_readFrom = from;
        m_readTo = readTo;
    }
    QList<Meeting> inside;
    for (const Meeting& meeting : std::as_const(m_read)) {
        // A meeting without length that starts exactly at `from` would fail the end test alone.
        const bool instant = meeting.endDate <= meeting.startDate;
        if (meeting.startDate < to && (meeting.endDate > from || (instant && meeting.startDate >= from)))
            inside.append(meeting);
    }
    return inside;
}

} // namespace CalendarIntegration
