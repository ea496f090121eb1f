/*
 * Answers calendar queries from public fields that a test fills in. The three overrides lock the
 * same mutex, so they can be called from another thread while the test goes on; a test that
 * changes a field during that time has to hold `mutex` itself.
 */
#pragma once

#include "Features/CalendarIntegration/Models/CalendarError.h"
#include "Features/CalendarIntegration/Services/CalendarSource.h"

#include <mutex>

// A calendar account for machines without one: answers with what the test
// put in it, or fails as the test asks.
class FakeCalendarSource final : public CalendarIntegration::CalendarSource {
public:
    Access access() override
    {
        std::lock_guard lock(mutex);
        return answer;
    }
    QList<CalendarIntegration::CalendarInfo> calendars() override
    {
        std::lock_guard lock(mutex);
        return listed;
    }
    QList<CalendarIntegration::Meeting> occurrences(const QDateTime& from, const QDateTime& to) override
    {
        std::lock_guard lock(mutex);
        if (failure)
            throw CalendarIntegration::CalendarError::eventQueryFailedError(*failure);
        QList<CalendarIntegration::Meeting> found;
        for (const CalendarIntegration::Meeting& meeting : std::as_const(meetings)) {
            // Touching the range is not enough: a meeting that ends at `from` or starts at `to` is
            // left out, while one already running at `from` is kept.
            if (meeting.startDate < to && meeting.endDate > from)
                found.append(meeting);
        }
        return found;
    }

    std::mutex mutex;
    Access answer = Access::readable;
    QList<CalendarIntegration::CalendarInfo> listed;
    QList<CalendarIntegration::Meeting> meetings;
    // While set, `occurrences` throws with this text; `access` and `calendars` still answer
    // normally.
    std::optional<QString> failure;
};
