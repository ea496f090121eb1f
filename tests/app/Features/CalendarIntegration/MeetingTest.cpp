/*
 * Checks what a meeting takes from the text of a calendar event: its title, attendees and video
 * link. Each case's properties are wrapped in a calendar, parsed, expanded over January 2026 and
 * turned into meetings by `Meeting::fromEvent`, so parser and conversion are tested together. Two
 * plain tests cover the error texts and input that is no calendar.
 */
#include "CalendarText.h"

#include "Features/CalendarIntegration/Models/CalendarError.h"
#include "Features/CalendarIntegration/Models/CalendarEvent.h"
#include "Features/CalendarIntegration/Models/Meeting.h"
#include "Features/CalendarIntegration/Services/ICalendar.h"

#include <gtest/gtest.h>

using namespace CalendarIntegration;

namespace {

// The meetings of a calendar over January 2026.
QList<Meeting> meetingsOf(const QByteArray& text)
{
    QString error;
    const std::optional<ICalendar::Document> document = ICalendar::Document::parse(text, &error);
    EXPECT_TRUE(document) << error.toStdString();
    // The EXPECT above records the failure but lets the function go on, so this return keeps the
    // empty optional from being dereferenced.
    if (!document)
        return {};
    QList<Meeting> meetings;
    for (const CalendarEvent& event : document->occurrences(
             QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC), QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC)))
        meetings.append(Meeting::fromEvent(event));
    return meetings;
}

struct MeetingCase {
    const char* name;
    QStringList properties; // besides the identifier and the start
    QString title;
    // Kept apart from `attendees` because the two can disagree: an attendee with neither a name
    // nor a mail address sets the flag but adds nothing to the list.
    bool hasAttendees;
    QStringList attendees;
    // Empty when no link is expected; `service` is then empty too.
    std::optional<QString> url;
    std::optional<QString> service;
};

// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of the bytes of the struct.
void PrintTo(const MeetingCase& c, std::ostream* out)
{
    *out << c.name;
}

class MeetingFromEvent : public ::testing::TestWithParam<MeetingCase> { };

TEST_P(MeetingFromEvent, ReadsTitleAttendeesAndLink)
{
    const MeetingCase& c = GetParam();
    // The shared start and end lie on 14 January, inside the range `meetingsOf` covers, and the
    // case's own properties follow them.
    const QList<Meeting> meetings = meetingsOf(CalendarText::calendar(CalendarText::event(
        QStringList {QStringLiteral("UID:case@example.org"), QStringLiteral("DTSTART:20260114T100000Z"),
            QStringLiteral("DTEND:20260114T110000Z")}
        + c.properties)));
    ASSERT_EQ(meetings.size(), 1);
    const Meeting& meeting = meetings.first();
    EXPECT_EQ(meeting.id, QStringLiteral("case@example.org"));
    EXPECT_EQ(meeting.eventIdentifier, QStringLiteral("case@example.org"));
    EXPECT_EQ(meeting.title, c.title);
    EXPECT_EQ(meeting.hasAttendees, c.hasAttendees);
    EXPECT_EQ(meeting.attendees, c.attendees);
    EXPECT_EQ(meeting.meetingURL, c.url);
    EXPECT_EQ(meeting.meetingService, c.service);
}

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

INSTANTIATE_TEST_SUITE_P(Events, MeetingFromEvent,
    ::testing::Values(MeetingCase {"NoSummaryIsUntitled", {}, s("Untitled Event"), false, {}, {}, {}},
        MeetingCase {"EmptySummaryStaysEmpty", {s("SUMMARY:")}, s(""), false, {}, {}, {}},
        MeetingCase {"EscapesInTheSummaryAreUndone", {s("SUMMARY:Design review\\, part 2\\; final")},
            s("Design review, part 2; final"), false, {}, {}, {}},
        MeetingCase {"AttendeesByNameElseByAddress",
            {s("SUMMARY:Sync"), s("ATTENDEE;CN=Ada Lovelace:mailto:ada@example.org"),
                s("ATTENDEE:mailto:bob@example.org")},
            s("Sync"), true, {s("Ada Lovelace"), s("bob@example.org")}, {}, {}},
        MeetingCase {"AttendeeWithoutNameOrMailIsLeftOut", {s("ATTENDEE:urn:uuid:f81d4fae-7dec-11d0-a765")},
            s("Untitled Event"), true, {}, {}, {}},
        MeetingCase {"ServiceOrderDecidesOverTextOrder",
            {s("DESCRIPTION:Join https://teams.microsoft.com/l/meetup-join/19%3ameeting"),
                s("LOCATION:https://us02web.zoom.us/j/8123456789?pwd=abc")},
            s("Untitled Event"), false, {}, s("https://us02web.zoom.us/j/8123456789?pwd=abc"), s("zoom")},
        MeetingCase {"ZoomWithTwoLabelsIsNoLink", {s("LOCATION:https://a.b.zoom.us/j/123456")}, s("Untitled Event"),
            false, {}, {}, {}},
        MeetingCase {"ZoomPathEndsAtItsDigits", {s("DESCRIPTION:https://zoom.us/j/123abc")}, s("Untitled Event"),
            false, {}, s("https://zoom.us/j/123"), s("zoom")},
        MeetingCase {"MeetCodeInCapitals", {s("URL:HTTPS://MEET.GOOGLE.COM/ABC-DEFG-HIJ")}, s("Untitled Event"),
            false, {}, s("HTTPS://MEET.GOOGLE.COM/ABC-DEFG-HIJ"), s("googlemeet")},
        MeetingCase {"HostInsideAnotherHostIsNoLink", {s("LOCATION:https://zoom.us.evil.com/j/123456")},
            s("Untitled Event"), false, {}, {}, {}},
        MeetingCase {"OnlyWebLinksCount", {s("DESCRIPTION:zoommtg://zoom.us/j/123456 or ftp://meet.google.com/abc-defg-hij")},
            s("Untitled Event"), false, {}, {}, {}},
        MeetingCase {"DiscordInvite", {s("DESCRIPTION:Voice at https://discord.gg/invite/abc-123 tonight")},
            s("Untitled Event"), false, {}, s("https://discord.gg/invite/abc-123"), s("discord")},
        MeetingCase {"WebexMeetStopsAtTheAllowedCharacters",
            {s("LOCATION:https://acme.webex.com/meet/jane.doe,room")}, s("Untitled Event"), false, {},
            s("https://acme.webex.com/meet/jane.doe"), s("webex")},
        MeetingCase {"NoFieldsNoLink", {s("SUMMARY:Lunch")}, s("Lunch"), false, {}, {}, {}}),
    [](const ::testing::TestParamInfo<MeetingCase>& info) { return std::string(info.param.name); });

// The wording is compared in full, so a change to the prefix in `errorDescription` has to be made
// here as well.
TEST(CalendarErrors, QueryFailureCarriesTheUnderlyingText)
{
    EXPECT_EQ(CalendarError::eventQueryFailedError(QStringLiteral("the server went away")).errorDescription(),
        QStringLiteral("Failed to query calendar events: the server went away"));
    EXPECT_EQ(CalendarError::permissionDeniedError().errorCase(), CalendarError::permissionDenied);
}

TEST(CalendarText, TextThatIsNoCalendarDoesNotParse)
{
    // Plain text, no text at all, and a well-formed event without a calendar around it. Each has
    // to give both an empty result and a message, since callers such as `meetingsOf` print that
    // message.
    for (const QByteArray& text : {QByteArray("not a calendar\n"), QByteArray(),
             CalendarText::lines({QStringLiteral("BEGIN:VEVENT"), QStringLiteral("UID:x"), QStringLiteral("END:VEVENT")})}) {
        QString error;
        EXPECT_FALSE(ICalendar::Document::parse(text, &error)) << text.constData();
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
