/*
 * Checks how a job is named in lists and window titles: a title from the stored name or the
 * category, and a subtitle from the modified date. A JobName is built from a store snapshot and a
 * Clock, and takes in later changes through refresh(), which must signal only the parts whose text
 * changed. The tests fix the current moment and the locale, so the expected strings do not depend
 * on the machine.
 */
#include "Models/TrascribeJob/JobName.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Model::JobName;

// Thursday 14:30 local time.
const QDateTime now(QDate(2026, 12, 17), QTime(14, 30));

// Leaves isInterrupted at its default, so a test that needs an interrupted job sets the flag on
// the result.
Store::JobSnapshot snapshot(std::optional<QString> name, Store::JobCategory category, const QDateTime& modified)
{
    Store::JobSnapshot s;
    s.id = QStringLiteral("job");
    s.name = std::move(name);
    s.category = category;
    s.modified = modified;
    return s;
}

struct DateCase {
    const char* name;
    QDateTime date;
    const char* locale;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure message
// instead of the raw bytes of the struct.
void PrintTo(const DateCase& c, std::ostream* out)
{
    *out << c.name;
}

class RelativeDates : public ::testing::TestWithParam<DateCase> { };

TEST_P(RelativeDates, AreFormattedForTheLocale)
{
    EXPECT_EQ(JobName::formatted(GetParam().date, now, QLocale(QString::fromLatin1(GetParam().locale))),
        GetParam().expected);
}

// Two rules meet here. Yesterday goes by calendar day, so 23:00 on the 16th counts though it is
// 15.5 hours back. The weekday name goes by elapsed time: 15:00 on the 10th is half an hour short
// of seven days and gives "Thursday", while 14:00 is half an hour past them and gives the full
// date. A day ahead of now also gets its weekday.
INSTANTIATE_TEST_SUITE_P(JobName, RelativeDates,
    ::testing::Values(DateCase{"TodayEnglish", QDateTime(QDate(2026, 12, 17), QTime(9, 5)), "en_US", "9:05 AM"},
        DateCase{"TodayGerman", QDateTime(QDate(2026, 12, 17), QTime(9, 5)), "de_DE", "09:05"},
        DateCase{"YesterdayInAnyLocale", QDateTime(QDate(2026, 12, 16), QTime(23, 0)), "de_DE", "Yesterday"},
        DateCase{"FourDaysAgo", QDateTime(QDate(2026, 12, 13), QTime(8, 0)), "en_US", "Sunday"},
        DateCase{"FourDaysAgoGerman", QDateTime(QDate(2026, 12, 13), QTime(8, 0)), "de_DE", "Sonntag"},
        DateCase{"SevenDaysAgoLaterInTheDay", QDateTime(QDate(2026, 12, 10), QTime(15, 0)), "en_US", "Thursday"},
        DateCase{"SevenDaysAgoEarlierInTheDay", QDateTime(QDate(2026, 12, 10), QTime(14, 0)), "en_US", "Dec 10, 2026"},
        DateCase{"TenDaysAgo", QDateTime(QDate(2026, 12, 7), QTime(12, 0)), "en_US", "Dec 7, 2026"},
        DateCase{"TenDaysAgoGerman", QDateTime(QDate(2026, 12, 7), QTime(12, 0)), "de_DE", "7. Dez. 2026"},
        DateCase{"FutureDay", QDateTime(QDate(2026, 12, 19), QTime(12, 0)), "en_US", "Saturday"}),
    [](const ::testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

TEST(JobNameTest, AnUnnamedJobIsTitledAfterItsCategory)
{
    const Model::Clock clock([] { return now; }, QLocale(QStringLiteral("en_US")));
    const QDateTime morning(QDate(2026, 12, 17), QTime(9, 5));
    JobName recording(snapshot(std::nullopt, Store::JobCategory::recording, morning), clock);
    EXPECT_EQ(recording.title(), QStringLiteral("New Recording"));
    EXPECT_EQ(recording.subtitle(), QStringLiteral("9:05 AM"));
    EXPECT_EQ(recording.full(), QStringLiteral("New Recording (9:05 AM)"));
    EXPECT_EQ(JobName::untitled(Store::JobCategory::standard), QStringLiteral("New Project"));
    EXPECT_EQ(JobName::untitled(Store::JobCategory::download), QStringLiteral("New Download"));
    // A stored name takes the place of the category's title, so the meeting category leaves no
    // trace in the full text.
    JobName named(snapshot(QStringLiteral("Interview"), Store::JobCategory::meeting, morning), clock);
    EXPECT_EQ(named.full(), QStringLiteral("Interview (9:05 AM)"));
}

TEST(JobNameTest, ARefreshFollowsTheClockAndTheStoredName)
{
    QDateTime clockNow = now;
    // The clock captures the variable by reference, so assigning clockNow moves time for the
    // JobName already built.
    const Model::Clock clock([&clockNow] { return clockNow; }, QLocale(QStringLiteral("en_US")));
    const QDateTime morning(QDate(2026, 12, 17), QTime(9, 5));
    JobName name(snapshot(QStringLiteral("Interview"), Store::JobCategory::meeting, morning), clock);
    QSignalSpy titles(&name, &JobName::titleChanged);
    QSignalSpy subtitles(&name, &JobName::subtitleChanged);

    // Overnight the same snapshot moves from a time to "Yesterday".
    clockNow = now.addDays(1);
    name.refresh(snapshot(QStringLiteral("Interview"), Store::JobCategory::meeting, morning));
    // The name is unchanged, so a titleChanged here would be a needless update; only the date text
    // moved.
    EXPECT_EQ(titles.count(), 0);
    EXPECT_EQ(subtitles.count(), 1);
    EXPECT_EQ(name.full(), QStringLiteral("Interview (Yesterday)"));

    // The category is the one the name was made with.
    name.refresh(snapshot(std::nullopt, Store::JobCategory::standard, morning));
    // Taking the category from the refreshed snapshot would give "New Project" here.
    EXPECT_EQ(name.title(), QStringLiteral("New Meeting"));
    EXPECT_EQ(name.full(), QStringLiteral("New Meeting (Yesterday)"));
}

TEST(JobNameTest, TheSubtitleSaysWhenTheJobsTranscriptionWasInterruptedUntilANewRunBegins)
{
    const Model::Clock clock([] { return now; }, QLocale(QStringLiteral("en_US")));
    const QDateTime morning(QDate(2026, 12, 17), QTime(9, 5));
    Store::JobSnapshot interrupted = snapshot(QStringLiteral("Interview"), Store::JobCategory::standard, morning);
    interrupted.isInterrupted = true;
    JobName name(interrupted, clock);
    EXPECT_EQ(name.subtitle(), QStringLiteral("9:05 AM \u00B7 Transcription was interrupted"));
    EXPECT_EQ(name.full(), QStringLiteral("Interview (9:05 AM)")) << "the window title names the job only";

    QSignalSpy subtitles(&name, &JobName::subtitleChanged);
    // The new snapshot has the same name and date but no interruption mark, so the one subtitle
    // signal comes from the mark alone.
    name.refresh(snapshot(QStringLiteral("Interview"), Store::JobCategory::standard, morning));
    EXPECT_EQ(subtitles.count(), 1);
    EXPECT_EQ(name.subtitle(), QStringLiteral("9:05 AM"));
}

} // namespace
