/*
 * Checks which occurrences a parsed calendar yields for a range of time, and at which instants.
 * Calendar text goes through the `occurrences` helper, which parses it, expands it over the range
 * and sorts the result by start. The cases cover recurrence with exceptions, the edges of the
 * range, time zones, floating times and incomplete events. The fixture changes the TZ variable of
 * the whole process for the length of a suite and puts it back afterwards.
 */
#include "CalendarText.h"

#include "Features/CalendarIntegration/Models/CalendarEvent.h"
#include "Features/CalendarIntegration/Services/ICalendar.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <ctime>

using namespace CalendarIntegration;

namespace {

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

QList<CalendarEvent> occurrences(const QByteArray& text, const QDateTime& from, const QDateTime& to)
{
    QString error;
    const std::optional<ICalendar::Document> document = ICalendar::Document::parse(text, &error);
    EXPECT_TRUE(document) << error.toStdString();
    // An empty list lets the caller's own checks fail normally; going on would dereference an
    // empty optional.
    if (!document)
        return {};
    QList<CalendarEvent> found = document->occurrences(from, to);
    // Sorting by start lets tests list what they expect in time order, wherever the expansion
    // places a moved occurrence.
    std::stable_sort(found.begin(), found.end(),
        [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
    return found;
}

// Local time is set to a zone far from UTC for these tests, so a floating
// time read as UTC (or the other way round) shows.
class Occurrences : public ::testing::Test {
protected:
    // Runs once per suite, not per test. `EventTimes` inherits it, so its suite gets the same zone
    // and restores it in the same way.
    static void SetUpTestSuite()
    {
        s_previous = qgetenv("TZ");
        qputenv("TZ", "Asia/Kolkata");
        // The C library may go on using the zone it has already loaded; `tzset` makes it read TZ
        // again.
        tzset();
    }
    static void TearDownTestSuite()
    {
        // `qgetenv` gives a null array for a variable that isn't set. In that case TZ is removed
        // again, as setting it to an empty value would not bring back the earlier state.
        if (s_previous.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", s_previous);
        tzset();
    }

    // Has to be static, since the suite's set-up and tear-down run without a fixture object.
    static QByteArray s_previous;
};

QByteArray Occurrences::s_previous;

// The second event has the same UID, and its RECURRENCE-ID names the start it replaces: the
// meeting of 8 January at 09:00 moves to 14:30 and must not also appear at its old time. EXDATE
// removes 7 January.
TEST_F(Occurrences, DailyMeetingWithAnExcludedDayAndAMovedOne)
{
    const QByteArray text = CalendarText::calendar(CalendarText::event({
                                                       QStringLiteral("UID:standup@example.org"),
                                                       QStringLiteral("SUMMARY:Standup"),
                                                       QStringLiteral("DTSTART:20260105T090000Z"),
                                                       QStringLiteral("DTEND:20260105T091500Z"),
                                                       QStringLiteral("RRULE:FREQ=DAILY"),
                                                       QStringLiteral("EXDATE:20260107T090000Z"),
                                                   })
        + CalendarText::event({
            QStringLiteral("UID:standup@example.org"),
            QStringLiteral("RECURRENCE-ID:20260108T090000Z"),
            QStringLiteral("SUMMARY:Standup (moved)"),
            QStringLiteral("DTSTART:20260108T143000Z"),
            QStringLiteral("DTEND:20260108T144500Z"),
        }));

    // A week from Monday 6 a.m.: the first meeting is ahead.
    const QList<CalendarEvent> week = occurrences(text, utc(2026, 1, 5, 6), utc(2026, 1, 12, 6));

    QList<QDateTime> starts;
    for (const CalendarEvent& event : week)
        starts.append(event.start);
    // Six starts for seven days: the 7th is excluded, the 8th shows its moved time, and the
    // meeting of the 12th at 09:00 lies past the range's end at 06:00.
    EXPECT_EQ(starts,
        (QList<QDateTime> {utc(2026, 1, 5, 9), utc(2026, 1, 6, 9), utc(2026, 1, 8, 14, 30), utc(2026, 1, 9, 9),
            utc(2026, 1, 10, 9), utc(2026, 1, 11, 9)}));
    for (const CalendarEvent& event : week) {
        EXPECT_EQ(event.uid, QStringLiteral("standup@example.org"));
        // The generated occurrences have to keep the 15 minutes of the first one; the moved one
        // has an end of its own.
        EXPECT_EQ(event.start.secsTo(event.end), 15 * 60) << event.start.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(*event.title,
            event.start == utc(2026, 1, 8, 14, 30) ? QStringLiteral("Standup (moved)") : QStringLiteral("Standup"));
    }
}

TEST_F(Occurrences, AMeetingThatHasBegunStillOverlapsTheRange)
{
    const QByteArray text = CalendarText::calendar(CalendarText::event({QStringLiteral("UID:long@example.org"),
        QStringLiteral("DTSTART:20260105T080000Z"), QStringLiteral("DTEND:20260105T120000Z")}));

    // The meeting runs from 08:00 to 12:00. A range from 10:00 catches it, but one that starts at
    // 12:00 or ends at 08:00 only touches it and finds nothing.
    EXPECT_EQ(occurrences(text, utc(2026, 1, 5, 10), utc(2026, 1, 6)).size(), 1);
    EXPECT_TRUE(occurrences(text, utc(2026, 1, 5, 12), utc(2026, 1, 6)).isEmpty());
    EXPECT_TRUE(occurrences(text, utc(2026, 1, 4), utc(2026, 1, 5, 8)).isEmpty());
}

// Eastern time as the file defines it, under the zone's own name and under
// a name only the file knows.
QStringList easternZone(const QString& tzid)
{
    // Daylight time, four hours behind UTC, starts on the second Sunday in March; standard time,
    // five hours behind, returns on the first Sunday in November. So 09:00 is 14:00 UTC in January
    // and 13:00 UTC in July.
    return {
        QStringLiteral("BEGIN:VTIMEZONE"),
        QStringLiteral("TZID:") + tzid,
        QStringLiteral("BEGIN:DAYLIGHT"),
        QStringLiteral("TZOFFSETFROM:-0500"),
        QStringLiteral("TZOFFSETTO:-0400"),
        QStringLiteral("TZNAME:EDT"),
        QStringLiteral("DTSTART:19700308T020000"),
        QStringLiteral("RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU"),
        QStringLiteral("END:DAYLIGHT"),
        QStringLiteral("BEGIN:STANDARD"),
        QStringLiteral("TZOFFSETFROM:-0400"),
        QStringLiteral("TZOFFSETTO:-0500"),
        QStringLiteral("TZNAME:EST"),
        QStringLiteral("DTSTART:19701101T020000"),
        QStringLiteral("RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU"),
        QStringLiteral("END:STANDARD"),
        QStringLiteral("END:VTIMEZONE"),
    };
}

// One event's text with the start, end and all-day flag it should yield. `body` may also carry a
// zone definition ahead of the event.
struct TimeCase {
    const char* name;
    QStringList body;
    QDateTime start;
    QDateTime end;
    bool allDay;
};

void PrintTo(const TimeCase& c, std::ostream* out)
{
    *out << c.name;
}

// Combines the fixture, for its local zone, with GoogleTest's parameter interface; `TestWithParam`
// would bring in a second `Test` base.
class EventTimes : public Occurrences, public ::testing::WithParamInterface<TimeCase> { };

TEST_P(EventTimes, StartAtTheRightInstant)
{
    const TimeCase& c = GetParam();
    // The range spans nearly all of 2026, so winter and summer cases share it and a wrong offset
    // shows as a wrong time, not as a missing event.
    const QList<CalendarEvent> found
        = occurrences(CalendarText::calendar(c.body), utc(2026, 1, 1), utc(2026, 12, 31));
    ASSERT_EQ(found.size(), 1);
    // QDateTime compares instants, so an expected time in UTC equals the same moment given in
    // another zone.
    EXPECT_EQ(found.first().start, c.start) << found.first().start.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_EQ(found.first().end, c.end) << found.first().end.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_EQ(found.first().isAllDay, c.allDay);
}

// The two-argument `arg` fills both places in one pass, so a percent sign inside `tzid` would not
// be taken for a placeholder.
QStringList zoned(const QString& tzid, const QString& start, const QString& end)
{
    return easternZone(tzid)
        + CalendarText::event({QStringLiteral("UID:zoned@example.org"),
            QStringLiteral("DTSTART;TZID=%1:%2").arg(tzid, start), QStringLiteral("DTEND;TZID=%1:%2").arg(tzid, end)});
}

// Wall-clock time in the process's own zone, for events whose text names none.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

// "Office Eastern" is no system zone, so its offset can come only from the definition in the text;
// Berlin has no definition there and needs the system's zone data. The floating 09:00 is 03:30 UTC
// in Kolkata, five and a half hours ahead. An all-day DTEND is exclusive: an event on the 12th
// ends at midnight as the 13th begins.
INSTANTIATE_TEST_SUITE_P(Zones, EventTimes,
    ::testing::Values(
        TimeCase {"NewYorkInWinter", zoned(QStringLiteral("America/New_York"), "20260112T090000", "20260112T100000"),
            utc(2026, 1, 12, 14), utc(2026, 1, 12, 15), false},
        TimeCase {"NewYorkInSummer", zoned(QStringLiteral("America/New_York"), "20260706T090000", "20260706T100000"),
            utc(2026, 7, 6, 13), utc(2026, 7, 6, 14), false},
        TimeCase {"ZoneKnownOnlyToTheFile", zoned(QStringLiteral("Office Eastern"), "20260706T090000", "20260706T093000"),
            utc(2026, 7, 6, 13), utc(2026, 7, 6, 13, 30), false},
        TimeCase {"ZoneFromTheSystemWithoutDefinition",
            CalendarText::event({QStringLiteral("UID:berlin@example.org"),
                QStringLiteral("DTSTART;TZID=Europe/Berlin:20260112T090000"),
                QStringLiteral("DTEND;TZID=Europe/Berlin:20260112T100000")}),
            utc(2026, 1, 12, 8), utc(2026, 1, 12, 9), false},
        TimeCase {"FloatingIsLocal",
            CalendarText::event({QStringLiteral("UID:floating@example.org"), QStringLiteral("DTSTART:20260112T090000"),
                QStringLiteral("DTEND:20260112T094500")}),
            local(2026, 1, 12, 9), local(2026, 1, 12, 9, 45), false},
        TimeCase {"AllDayIsFlagged",
            CalendarText::event({QStringLiteral("UID:day@example.org"), QStringLiteral("DTSTART;VALUE=DATE:20260112"),
                QStringLiteral("DTEND;VALUE=DATE:20260113")}),
            local(2026, 1, 12), local(2026, 1, 13), true}),
    [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

// COUNT includes the first occurrence, so the meeting falls on the 5th, 6th and 7th although the
// range runs on to the 10th. Read as UTC, 18:30 would show up as midnight of the following day in
// Kolkata.
TEST_F(Occurrences, FloatingRecurrenceKeepsTheWallClock)
{
    const QByteArray text = CalendarText::calendar(CalendarText::event({QStringLiteral("UID:gym@example.org"),
        QStringLiteral("DTSTART:20260105T183000"), QStringLiteral("DTEND:20260105T193000"),
        QStringLiteral("RRULE:FREQ=DAILY;COUNT=3")}));

    const QList<CalendarEvent> found = occurrences(text, local(2026, 1, 5), local(2026, 1, 10));

    QList<QDateTime> starts;
    for (const CalendarEvent& event : found)
        starts.append(event.start);
    EXPECT_EQ(starts, (QList<QDateTime> {local(2026, 1, 5, 18, 30), local(2026, 1, 6, 18, 30), local(2026, 1, 7, 18, 30)}));
}

// An incomplete event is dropped by itself: the calendar still parses and its other events come
// through. The one that remains has no DTEND, so a missing end is no reason to skip.
TEST_F(Occurrences, EventsWithoutIdentifierOrStartAreSkipped)
{
    const QByteArray text = CalendarText::calendar(
        CalendarText::event({QStringLiteral("SUMMARY:No id"), QStringLiteral("DTSTART:20260112T090000Z")})
        + CalendarText::event({QStringLiteral("UID:nostart@example.org"), QStringLiteral("SUMMARY:No start")})
        + CalendarText::event({QStringLiteral("UID:ok@example.org"), QStringLiteral("DTSTART:20260112T090000Z")}));

    const QList<CalendarEvent> found = occurrences(text, utc(2026, 1, 1), utc(2026, 2, 1));

    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().uid, QStringLiteral("ok@example.org"));
}

} // namespace
