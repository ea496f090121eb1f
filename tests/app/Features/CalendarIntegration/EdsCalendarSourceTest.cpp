#include "CalendarText.h"

#include "Features/CalendarIntegration/Models/CalendarError.h"
#include "Features/CalendarIntegration/Services/EdsCalendarSource.h"

#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace CalendarIntegration;

namespace {

// A session bus of the test's own over a home folder holding two local
// calendars of the desktop's calendar server; the server itself starts by
// D-Bus activation when the source first asks. Each case runs in a fresh
// process, so the bus address is set before anything in it connects.
class CalendarServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        writeSource(QStringLiteral("orvanta-team"), QStringLiteral("Team"), QStringLiteral("#3465a4"));
        writeSource(QStringLiteral("orvanta-plain"), QStringLiteral("Plain"), QString());

        // A daily meeting that began yesterday, so today's occurrence comes
        // from the server's expansion, not from the event's own start.
        const QDateTime today = QDateTime::currentDateTimeUtc().addSecs(2 * 3600);
        m_occurrence = QDateTime(today.date(), QTime(today.time().hour(), today.time().minute()), Qt::UTC);
        const QString yesterday = m_occurrence.addDays(-1).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        const QString yesterdayEnd
            = m_occurrence.addDays(-1).addSecs(1800).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        writeFile(QStringLiteral("data/evolution/calendar/orvanta-team/calendar.ics"),
            CalendarText::calendar(CalendarText::event({QStringLiteral("UID:daily@example.org"),
                QStringLiteral("SUMMARY:Daily check-in"), QStringLiteral("DTSTART:") + yesterday,
                QStringLiteral("DTEND:") + yesterdayEnd, QStringLiteral("RRULE:FREQ=DAILY"),
                QStringLiteral("ATTENDEE;CN=Ada:mailto:ada@example.org"),
                QStringLiteral("DESCRIPTION:https://meet.google.com/abc-defg-hij")})));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_bus.setProcessEnvironment(environment);
        ASSERT_NO_FATAL_FAILURE(startBus());
    }

    void startBus()
    {
        m_bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_bus.waitForStarted());
        ASSERT_TRUE(m_bus.waitForReadyRead(10000));
        const QByteArray address = m_bus.readLine().trimmed();
        ASSERT_FALSE(address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }

    // Whether a read of the next day holds today's occurrence of the daily
    // meeting; a failed read holds nothing.
    bool readsTheDailyMeeting()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        try {
            for (const Meeting& meeting : m_source->occurrences(now, now.addDays(1))) {
                if (meeting.eventIdentifier == QStringLiteral("daily@example.org"))
                    return true;
            }
        } catch (const CalendarError&) {
        }
        return false;
    }

    void TearDown() override
    {
        m_source.reset();
        // The server's processes leave with the bus they were started on.
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    void writeSource(const QString& uid, const QString& name, const QString& color)
    {
        QStringList lines {QStringLiteral("[Data Source]"), QStringLiteral("DisplayName=") + name,
            QStringLiteral("Enabled=true"), QStringLiteral("Parent=local-stub"), QString(),
            QStringLiteral("[Calendar]"), QStringLiteral("BackendName=local"), QStringLiteral("Selected=true")};
        if (!color.isEmpty())
            lines.append(QStringLiteral("Color=") + color);
        writeFile(QStringLiteral("config/evolution/sources/%1.source").arg(uid), (lines.join(u'\n') + u'\n').toUtf8());
    }

    void writeFile(const QString& relative, const QByteArray& content)
    {
        const QString path = m_home.filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir m_home;
    QProcess m_bus;
    QDateTime m_occurrence;
    std::unique_ptr<EdsCalendarSource> m_source = std::make_unique<EdsCalendarSource>();
};

TEST_F(CalendarServer, ListsTheCalendarsWithTheirColours)
{
    ASSERT_EQ(m_source->access(), CalendarSource::Access::readable);

    const QList<CalendarInfo> calendars = m_source->calendars();

    auto find = [&](const QString& id) -> std::optional<CalendarInfo> {
        for (const CalendarInfo& calendar : calendars) {
            if (calendar.id == id)
                return calendar;
        }
        return std::nullopt;
    };
    const std::optional<CalendarInfo> team = find(QStringLiteral("orvanta-team"));
    ASSERT_TRUE(team);
    EXPECT_EQ(team->title, QStringLiteral("Team"));
    EXPECT_EQ(team->color, QStringLiteral("#3465a4"));
    EXPECT_FALSE(team->isSubscribed);
    EXPECT_TRUE(team->allowsContentModifications);
    const std::optional<CalendarInfo> plain = find(QStringLiteral("orvanta-plain"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->title, QStringLiteral("Plain"));
    // The server gives a calendar without a colour one of its own.
    EXPECT_TRUE(plain->color.startsWith(u'#')) << plain->color.toStdString();
    // The address book's birthdays are no calendar of meetings.
    EXPECT_FALSE(find(QStringLiteral("birthdays")));
}

TEST_F(CalendarServer, YieldsTodaysOccurrenceOfADailyMeeting)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();

    const QList<Meeting> meetings = m_source->occurrences(now, now.addDays(1));

    QList<Meeting> daily;
    for (const Meeting& meeting : meetings) {
        if (meeting.eventIdentifier == QStringLiteral("daily@example.org"))
            daily.append(meeting);
    }
    ASSERT_EQ(daily.size(), 1);
    const Meeting& meeting = daily.first();
    EXPECT_EQ(meeting.title, QStringLiteral("Daily check-in"));
    EXPECT_EQ(meeting.startDate, m_occurrence);
    EXPECT_EQ(meeting.endDate, m_occurrence.addSecs(1800));
    EXPECT_EQ(meeting.calendarTitle, QStringLiteral("Team"));
    EXPECT_EQ(meeting.calendarIdentifier, QStringLiteral("orvanta-team"));
    EXPECT_EQ(meeting.attendees, QStringList {QStringLiteral("Ada")});
    EXPECT_EQ(meeting.meetingService, QStringLiteral("googlemeet"));
}

// The session bus goes away and a new one takes its place, as when the
// desktop's session restarts: the server's processes went with the old bus,
// and the source reads from the ones the new bus starts.
TEST_F(CalendarServer, ReadsAgainOverTheSessionBusThatTookThePlaceOfAClosedOne)
{
    ASSERT_TRUE(readsTheDailyMeeting());
    m_bus.terminate();
    ASSERT_TRUE(m_bus.waitForFinished());
    ASSERT_NO_FATAL_FAILURE(startBus());

    // The old connection's end reaches the client library on a thread of
    // its own, so the first read may still meet it.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return readsTheDailyMeeting(); }, std::chrono::seconds(180)));
}

} // namespace
