#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace CalendarIntegration {

struct CalendarEvent;

// The application's own record of one upcoming calendar occurrence: what the
// meeting panel shows and what a recorded meeting's job keeps. A plain value,
// safe to hand between threads.
struct Meeting {
    QString id;
    QString eventIdentifier;
    QString title;
    QDateTime startDate;
    QDateTime endDate;
    bool isAllDay = false;
    // True for any participant, also one that yields no display text.
    bool hasAttendees = false;
    QStringList attendees;
    QString calendarTitle;
    QString calendarIdentifier;
    // Both present or both absent; the service is one of "zoom",
    // "googlemeet", "discord", "webex", "msteams".
    std::optional<QString> meetingURL;
    std::optional<QString> meetingService;

    // The title an event without one is shown with.
    static QString untitled();

    // The meeting for one occurrence of `event`.
    static Meeting fromEvent(const CalendarEvent& event);

    friend bool operator==(const Meeting&, const Meeting&) = default;
};

} // namespace CalendarIntegration
