#pragma once

#include "Features/CalendarIntegration/Models/Meeting.h"

// A half-hour video call on a fixed morning, as the calendar hands it over.
inline CalendarIntegration::Meeting designReviewMeeting()
{
    CalendarIntegration::Meeting meeting;
    meeting.id = QStringLiteral("uid-1");
    meeting.title = QStringLiteral("Design review");
    meeting.startDate = QDateTime(QDate(2026, 3, 2), QTime(9, 30));
    meeting.endDate = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    meeting.meetingURL = QStringLiteral("https://meet.google.com/abc-defg-hij");
    meeting.meetingService = QStringLiteral("googlemeet");
    return meeting;
}
