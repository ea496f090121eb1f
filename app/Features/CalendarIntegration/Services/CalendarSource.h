#pragma once

#include "Features/CalendarIntegration/Models/CalendarInfo.h"
#include "Features/CalendarIntegration/Models/Meeting.h"

#include <QDateTime>
#include <QList>

namespace CalendarIntegration {

// Where meetings are read from: the desktop's calendar server, iCalendar
// files, or several of them together. Reading may block on disk or on the
// server, so `calendars()` and `occurrences()` are called off the main
// thread; an implementation lets any one thread call at a time.
class CalendarSource {
public:
    enum class Access {
        absent, // nothing to read: no server, no file added
        unreadable, // there is something, but none of it reads as a calendar
        readable,
    };

    virtual ~CalendarSource() = default;

    // Cheap enough for the main thread: it never reads events.
    virtual Access access() = 0;
    // Throws CalendarError when the source cannot be listed.
    virtual QList<CalendarInfo> calendars() = 0;
    // A meeting for every occurrence that overlaps [from, to). Throws
    // CalendarError when the source cannot be read.
    virtual QList<Meeting> occurrences(const QDateTime& from, const QDateTime& to) = 0;
};

} // namespace CalendarIntegration
