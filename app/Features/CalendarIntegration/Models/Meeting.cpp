/*
 * Turns a calendar event into the application's meeting record, filling in a missing title,
 * reducing participants to display strings and searching the event's text fields for a conference
 * link.
 */
#include "Features/CalendarIntegration/Models/Meeting.h"

#include "Features/CalendarIntegration/Models/CalendarEvent.h"
#include "Features/CalendarIntegration/Models/VideoConferenceExtractor.h"

namespace CalendarIntegration {

QString Meeting::untitled()
{
    return QStringLiteral("Untitled Event");
}

Meeting Meeting::fromEvent(const CalendarEvent& event)
{
    Meeting meeting;
    meeting.id = event.uid;
    meeting.eventIdentifier = event.uid;
    // Only an absent title is replaced; one that is present but empty stays empty.
    meeting.title = event.title.value_or(untitled());
    meeting.startDate = event.start;
    meeting.endDate = event.end;
    meeting.isAllDay = event.isAllDay;
    meeting.hasAttendees = event.participants && !event.participants->isEmpty();
    if (event.participants) {
        static const QString mailto = QStringLiteral("mailto:");
        // A name wins over the address. An unnamed participant is shown by the address with its
        // seven-character prefix cut off, and one whose address lacks that prefix adds no entry.
        for (const CalendarEvent::Participant& participant : *event.participants) {
            if (!participant.name.isEmpty())
                meeting.attendees.append(participant.name);
            else if (participant.address.startsWith(mailto, Qt::CaseInsensitive))
                meeting.attendees.append(participant.address.mid(mailto.size()));
        }
    }
    meeting.calendarTitle = event.calendarTitle;
    meeting.calendarIdentifier = event.calendarIdentifier;
    const VideoConferenceExtractor::Result link = VideoConferenceExtractor::extractMeetingInfo(event);
    meeting.meetingURL = link.url;
    meeting.meetingService = link.service;
    return meeting;
}

} // namespace CalendarIntegration
