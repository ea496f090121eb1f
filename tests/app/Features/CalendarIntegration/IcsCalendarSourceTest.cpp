/*
 * Checks how calendar files on disk become calendars and meetings. The tests write real files
 * below a temporary folder, hand their paths to an `IcsCalendarSource` and compare its answers.
 * The generated events start on 12 January 2026, the one day that the queries cover.
 */
#include "CalendarText.h"

#include "Features/CalendarIntegration/Services/IcsCalendarSource.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace CalendarIntegration;

namespace {

QDateTime utc(int day, int hour = 0)
{
    return QDateTime(QDate(2026, 1, day), QTime(hour, 0), Qt::UTC);
}

// `more` lands before the event, at calendar level, which is where a property such as X-WR-CALNAME
// belongs. The event has no DTEND.
QByteArray meeting(const QString& uid, const QString& title, const QString& start, const QStringList& more = {})
{
    return CalendarText::calendar(more
        + CalendarText::event({QStringLiteral("UID:") + uid, QStringLiteral("SUMMARY:") + title,
            QStringLiteral("DTSTART:") + start, QStringLiteral("LOCATION:https://meet.google.com/abc-defg-hij")}));
}

class IcsSource : public ::testing::Test {
protected:
    QString write(const QString& relative, const QByteArray& content)
    {
        const QString file = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        // A failed ASSERT returns without a value, which a function returning a QString can't do,
        // so this is an EXPECT. The file is flushed and closed when `out` is destroyed on return,
        // before a source reads it.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        return file;
    }

    QTemporaryDir m_dir;
};

// Five files are written and two count: notes.txt has another extension, broken.ics holds no
// calendar, and three.ics lies in a subfolder, which is not searched. The broken file spoils
// neither its neighbours nor the folder's access.
TEST_F(IcsSource, AFolderIsOneCalendarOfItsFiles)
{
    write(QStringLiteral("Work/one.ics"), meeting(QStringLiteral("one"), QStringLiteral("Planning"), "20260112T090000Z"));
    write(QStringLiteral("Work/two.ics"), meeting(QStringLiteral("two"), QStringLiteral("Review"), "20260112T150000Z"));
    write(QStringLiteral("Work/notes.txt"), "BEGIN:VCALENDAR\r\n");
    write(QStringLiteral("Work/broken.ics"), "garbage");
    write(QStringLiteral("Work/Nested/three.ics"),
        meeting(QStringLiteral("three"), QStringLiteral("Hidden"), "20260112T100000Z"));
    const QString folder = m_dir.filePath(QStringLiteral("Work"));
    IcsCalendarSource source({folder});

    const QList<Meeting> meetings = source.occurrences(utc(12), utc(13));

    ASSERT_EQ(meetings.size(), 2);
    QStringList titles;
    for (const Meeting& found : meetings) {
        titles.append(found.title);
        EXPECT_EQ(found.calendarTitle, QStringLiteral("Work"));
        // The identifier is the path with symbolic links resolved, so it can differ from `folder`
        // where the temporary directory is itself reached through a link.
        EXPECT_EQ(found.calendarIdentifier, QFileInfo(folder).canonicalFilePath());
        EXPECT_EQ(found.meetingService, QStringLiteral("googlemeet"));
    }
    EXPECT_EQ(titles, (QStringList {QStringLiteral("Planning"), QStringLiteral("Review")}));
    EXPECT_EQ(source.access(), CalendarSource::Access::readable);
}

TEST_F(IcsSource, AFileIsNamedByItsCalendarNameElseItsFileName)
{
    const QString named = write(QStringLiteral("export.ics"),
        meeting(QStringLiteral("a"), QStringLiteral("A"), "20260112T090000Z", {QStringLiteral("X-WR-CALNAME:Family")}));
    const QString plain
        = write(QStringLiteral("holidays.ics"), meeting(QStringLiteral("b"), QStringLiteral("B"), "20260112T090000Z"));
    IcsCalendarSource source({named, plain});

    const QList<CalendarInfo> calendars = source.calendars();

    ASSERT_EQ(calendars.size(), 2);
    // Calendars come in the order of the paths given to the source.
    EXPECT_EQ(calendars[0].title, QStringLiteral("Family"));
    EXPECT_EQ(calendars[1].title, QStringLiteral("holidays.ics"));
    const QList<Meeting> meetings = source.occurrences(utc(12), utc(13));
    ASSERT_EQ(meetings.size(), 2);
    EXPECT_EQ(meetings[0].calendarTitle, QStringLiteral("Family"));
    EXPECT_EQ(meetings[0].calendarIdentifier, QFileInfo(named).canonicalFilePath());
}

TEST_F(IcsSource, AChangedFileIsReadAgain)
{
    const QString file
        = write(QStringLiteral("cal.ics"), meeting(QStringLiteral("x"), QStringLiteral("Before"), "20260112T090000Z"));
    IcsCalendarSource source({file});
    // `value(0)` yields a default meeting when the list is empty, so a missing meeting fails the
    // comparison instead of reading out of bounds.
    ASSERT_EQ(source.occurrences(utc(12), utc(13)).value(0).title, QStringLiteral("Before"));

    // The same size, so only the modification time tells.
    write(QStringLiteral("cal.ics"), meeting(QStringLiteral("x"), QStringLiteral("Later!"), "20260112T090000Z"));
    // Both writes may fall within one tick of the file system's clock, so the time is moved 60
    // seconds ahead to make the change certain to show.
    QFile touched(file);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QFileInfo(file).lastModified().addSecs(60), QFileDevice::FileModificationTime));
    touched.close();

    EXPECT_EQ(source.occurrences(utc(12), utc(13)).value(0).title, QStringLiteral("Later!"));

    // A vanished file gives no meetings rather than an error or the ones read earlier; only
    // `access` reports the loss.
    QFile::remove(file);
    EXPECT_TRUE(source.occurrences(utc(12), utc(13)).isEmpty());
    EXPECT_EQ(source.access(), CalendarSource::Access::unreadable);
}

} // namespace
