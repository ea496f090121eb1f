/*
 * Combines several calendar sources by asking each in turn and appending the results.
 */
#include "Features/CalendarIntegration/Services/CalendarSources.h"

namespace CalendarIntegration {

CalendarSources::CalendarSources(std::vector<std::shared_ptr<CalendarSource>> sources)
{
    // Null entries are dropped here, so the other methods call through the pointers without a
    // test.
    for (auto& source : sources) {
        if (source)
            m_sources.push_back(std::move(source));
    }
}

CalendarSource::Access CalendarSources::access()
{
    Access combined = Access::absent;
    for (const auto& source : m_sources) {
        const Access access = source->access();
        if (access == Access::readable)
            return Access::readable;
        // Remembered only in case no later source is readable.
        if (access == Access::unreadable)
            combined = Access::unreadable;
    }
    return combined;
}

QList<CalendarInfo> CalendarSources::calendars()
{
    QList<CalendarInfo> calendars;
    for (const auto& source : m_sources) {
        if (source->access() != Access::absent)
            calendars += source->calendars();
    }
    return calendars;
}

QList<Meeting> CalendarSources::occurrences(const QDateTime& from, const QDateTime& to)
{
    QList<Meeting> meetings;
    for (const auto& source : m_sources) {
        // An unreadable source is still asked, and an exception from any source ends the whole
        // call without the results gathered so far.
        if (source->access() != Access::absent)
            meetings += source->occurrences(from, to);
    }
    return meetings;
}

} // namespace CalendarIntegration
