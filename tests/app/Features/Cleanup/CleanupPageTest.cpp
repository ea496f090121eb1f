/*
 * Checks the page's behaviour without any widgets: its texts, its signals and the calls it makes
 * to the cleaner. The fake cleaner leaves an analysis open until the test answers it, which makes
 * the busy state in between visible, while runs finish by themselves on the thread pool. A cleanup
 * by click therefore goes cleanupNow(), settle(), confirmCleanup(), settle(), with the counts set
 * before the settle() or run that uses them. A fixed clock and a fixed locale make the texts
 * exact.
 */
#include "Features/Cleanup/Models/CleanupPage.h"
#include "Models/Settings/Cleanup/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"

#include "../../Models/Settings/UsageRecorder.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using Cleanup::Models::CleanupInfo;
using Cleanup::Models::CleanupMode;
using Cleanup::Models::CleanupPage;
using Cleanup::Models::CleanupResult;

// Answers with the counts the test sets and records what was asked.
class FakeCleaner final : public Cleanup::Models::Cleaner {
public:
    // The future returned here stays unfinished until answer() is called. Only one promise is
    // kept, so a second request replaces the first.
    QFuture<CleanupInfo> getCleanupInfo() override
    {
        ++analyses;
        pendingInfo = std::make_unique<QPromise<CleanupInfo>>();
        pendingInfo->start();
        return pendingInfo->future();
    }
    QFuture<CleanupResult> performCleanup(bool requireAutomatic) override
    {
        runs.append(requireAutomatic);
        // The counts are copied on the calling thread, so a test may change result afterwards
        // without disturbing the run on the pool.
        return QtConcurrent::run([counts = result] { return counts; });
    }

    // Answers the analysis asked last.
    void answer()
    {
        // Nothing may be pending, as after a confirmed run; settle() can then be used for both
        // kinds of step.
        if (!pendingInfo)
            return;
        // The counts are those set at the time of the answer, not at the time of the request.
        pendingInfo->addResult(info);
        pendingInfo->finish();
        pendingInfo.reset();
    }

    CleanupInfo info;
    CleanupResult result;
    std::unique_ptr<QPromise<CleanupInfo>> pendingInfo;
    int analyses = 0;
    QList<bool> runs;
};

const QDateTime now = QDateTime::fromSecsSinceEpoch(1'780'000'000);

class CleanupPageTest : public ::testing::Test {
protected:
    // Members are built in this order, and each later one refers to an earlier one: settings needs
    // the store, page needs settings and cleaner. Destruction runs the other way round.
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    Cleanup::Models::Settings settings{*store};
    FakeCleaner cleaner;
    CleanupPage page{settings, cleaner, Model::Clock([] { return now; }, QLocale(QLocale::English, QLocale::UnitedStates))};
    UsageRecorder usage;

    // Until the page's pending analysis or run has answered.
    void settle()
    {
        // The answer has to come first, or the page would stay busy and the wait would run until
        // its limit. Draining the pool and then the event queue lets results from other threads
        // arrive before the test checks them.
        cleaner.answer();
        TestSupport::waitUntil([&] { return !page.isPerformingCleanup() && !page.isAnalyzingForAutomatic(); });
        QThreadPool::globalInstance()->waitForDone();
        TestSupport::processPendingEvents();
    }
};

struct PolicyTexts {
    const char* name;
    const char* stored;
    const char* button;
    const char* confirmation;
    const char* automatic;
    const char* empty;
    const char* errors;
};

class CleanupPageTextsTest : public CleanupPageTest, public ::testing::WithParamInterface<PolicyTexts> {};

// The texts are read only after both steps, as the first settle() supplies the counts of the
// analysis and the second the outcome. Each policy picks its own count from the same data: 3 files
// or 2 jobs. Sizes use decimal units, so 1,500,000 bytes read as 1.5 MB.
TEST_P(CleanupPageTextsTest, TextsFollowThePolicy)
{
    store->setString(QStringLiteral("cleanup.policy"), QString::fromLatin1(GetParam().stored));
    cleaner.info = {3, 2, 1'500'000};
    cleaner.result = {0, 1};
    page.cleanupNow();
    settle();
    page.confirmCleanup();
    settle();
    EXPECT_EQ(page.confirmationButtonText(), QString::fromUtf8(GetParam().button));
    EXPECT_EQ(page.confirmationMessage(), QString::fromUtf8(GetParam().confirmation));
    EXPECT_EQ(page.automaticCleanupMessage(), QString::fromUtf8(GetParam().automatic));
    EXPECT_EQ(page.emptyMessage(), QString::fromUtf8(GetParam().empty));
    EXPECT_EQ(page.resultMessage(), QString::fromUtf8(GetParam().errors));
}

constexpr PolicyTexts audioTexts{"AudioOnly", "audio_only", "Delete 3 audio files",
    "This will delete 3 audio files (1.5 MB) while keeping all transcripts. \nThis action cannot be undone.",
    "This will delete 3 audio files (1.5 MB) now and enable automatic cleanup to run every 24 hours.",
    "No audio files found that are older than the retention period.", "Deleted audio files with 1 errors."};

INSTANTIATE_TEST_SUITE_P(Policies, CleanupPageTextsTest,
    ::testing::Values(audioTexts,
        PolicyTexts{"FullTranscriptions", "complete_history", "Delete 2 transcriptions",
            "This will permanently delete 2 transcriptions (1.5 MB) including both audio files and transcripts. "
            "\nThis action cannot be undone.",
            "This will permanently delete 2 transcriptions (1.5 MB) now and enable automatic cleanup to run every "
            "24 hours.",
            "No transcriptions found that are older than the retention period.",
            "Deleted transcriptions with 1 errors."},
        [] {
            // Only the name and the stored value differ from the audio-only case, so the texts
            // expected for an unknown policy cannot drift away from it.
            PolicyTexts unknown = audioTexts;
            unknown.name = "UnknownReadsAsAudioOnly";
            unknown.stored = "everything";
            return unknown;
        }()),
    [](const auto& info) { return std::string(info.param.name); });

struct ElapsedCase {
    double seconds;
    const char* text;
};

TEST_F(CleanupPageTest, TheLastCleanupTextCountsTheTimeSince)
{
    EXPECT_EQ(page.lastCleanupText(), std::nullopt);
    // The pairs sit on both sides of each change of unit, and units are cut off, not rounded: 119
    // s is still 1 minute and 86399 s still 23 hours. A time 30 seconds in the future reads as
    // just now.
    const QList<ElapsedCase> cases{{59, "Last cleanup: Just now"}, {60, "Last cleanup: 1 minute ago"},
        {119, "Last cleanup: 1 minute ago"}, {120, "Last cleanup: 2 minutes ago"},
        {3599, "Last cleanup: 59 minutes ago"}, {3600, "Last cleanup: 1 hour ago"},
        {86399, "Last cleanup: 23 hours ago"}, {86400, "Last cleanup: 1 day ago"},
        {604799, "Last cleanup: 6 days ago"}, {-30, "Last cleanup: Just now"}};
    for (const ElapsedCase& c : cases) {
        settings.setLastRunTimestamp(double(now.toSecsSinceEpoch()) - c.seconds);
        EXPECT_EQ(page.lastCleanupText(), QString::fromUtf8(c.text)) << c.seconds;
    }
    // From exactly seven days on, the text gives the date in local time instead of a count.
    const QDateTime weekAgo = now.addSecs(-604800);
    settings.setLastRunTimestamp(double(weekAgo.toSecsSinceEpoch()));
    EXPECT_EQ(page.lastCleanupText(),
        QStringLiteral("Last cleanup: ") + QLocale(QLocale::English, QLocale::UnitedStates)
                                              .toString(weekAgo.toLocalTime().date(), QStringLiteral("MMM d, yyyy")));
}

// The counts keep their defaults, so the analysis finds nothing. The page is busy from the click
// until the answer, then sends one signal and never calls performCleanup().
TEST_F(CleanupPageTest, NothingExpiredEndsInNothingToCleanWithoutARun)
{
    QSignalSpy empty(&page, &CleanupPage::nothingToClean);
    QSignalSpy confirm(&page, &CleanupPage::confirmationRequested);
    page.cleanupNow();
    EXPECT_TRUE(page.isPerformingCleanup());
    settle();
    EXPECT_FALSE(page.isPerformingCleanup());
    EXPECT_EQ(empty.size(), 1);
    EXPECT_TRUE(confirm.isEmpty());
    EXPECT_TRUE(cleaner.runs.isEmpty());
    EXPECT_EQ(page.lastCleanupText(), std::nullopt);
}

TEST_F(CleanupPageTest, ConfirmingRunsTheCleanupAndReportsIt)
{
    store->setDouble(QStringLiteral("cleanup.retention.days"), 30);
    cleaner.info = {2, 0, 2'000'000};
    QSignalSpy confirm(&page, &CleanupPage::confirmationRequested);
    QSignalSpy result(&page, &CleanupPage::resultReady);
    page.cleanupNow();
    settle();
    ASSERT_EQ(confirm.size(), 1);
    // Were the page to look at the cleaner again, the report below would contain 9 instead of 2.
    cleaner.info = {9, 9, 9}; // the counts of the alert are those of the click
    page.confirmCleanup();
    settle();
    // False means that the run does not require automatic mode, so a click also works while the
    // mode is manual.
    EXPECT_EQ(cleaner.runs, QList<bool>{false});
    EXPECT_EQ(result.size(), 1);
    EXPECT_EQ(usage.reports(),
        (QList<UsageReport>{{QStringLiteral("App_Settings_Cleanup_CleanupNow_clicked"),
            {{"retentionDays", "30.0"}, {"policy", "audio_only"}, {"filesCount", "2"}, {"jobsCount", "0"},
                {"totalSize", "2.0 MB"}}}}));

    // Errors decide the text before deletions do: two deleted with three errors is reported as
    // errors, and plain success needs an error count of 0.
    const QList<std::pair<CleanupResult, const char*>> outcomes{{{2, 0}, "Successfully deleted."},
        {{0, 0}, "Nothing was deleted."}, {{2, 3}, "Deleted audio files with 3 errors."}};
    for (const auto& [counts, text] : outcomes) {
        cleaner.result = counts;
        page.confirmCleanup();
        settle();
        EXPECT_EQ(page.resultMessage(), QString::fromUtf8(text));
    }
    // The manager, not the page, records the time of a run.
    EXPECT_EQ(settings.lastRunTimestamp(), 0);
}

struct SwitchCase {
    const char* name;
    bool confirms;
};

class CleanupSwitchTest : public CleanupPageTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(CleanupSwitchTest, TurningOnAnalysesAsksAndActsOnTheAnswer)
{
    QSignalSpy asked(&page, &CleanupPage::automaticConfirmationRequested);
    page.setAutomaticCleanup(true);
    EXPECT_TRUE(page.isAnalyzingForAutomatic());
    // The switch stays off while the question is open; the mode is stored only on confirmation, so
    // cancelling has nothing to undo.
    EXPECT_FALSE(page.automaticCleanup());
    settle();
    ASSERT_EQ(asked.size(), 1); // also with nothing to delete
    EXPECT_EQ(cleaner.analyses, 1);
    EXPECT_EQ(page.automaticCleanupMessage(),
        QStringLiteral("This will delete 0 audio files (0 MB) now and enable automatic cleanup to run every 24 "
                       "hours."));
    // Reports sent before the answer are dropped, so the names collected below belong to
    // confirming or cancelling alone.
    usage.clear();
    if (GetParam().confirms)
        page.confirmAutomatic();
    else
        page.cancelAutomatic();
    settle();
    EXPECT_EQ(page.automaticCleanup(), GetParam().confirms);
    // Confirming also starts one cleanup right away, again without requiring automatic mode.
    // Cancelling starts none.
    EXPECT_EQ(cleaner.runs, GetParam().confirms ? QList<bool>{false} : QList<bool>{});
    QStringList names;
    for (const UsageReport& report : usage.reports())
        names.append(report.name);
    EXPECT_EQ(names.contains(QStringLiteral("App_Settings_Cleanup_AutomaticEnabled_clicked")), GetParam().confirms);
}

INSTANTIATE_TEST_SUITE_P(Answers, CleanupSwitchTest,
    ::testing::Values(SwitchCase{"Confirm", true}, SwitchCase{"Cancel", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Turning off deletes nothing, so it needs neither an analysis nor a confirmation and takes effect
// at once.
TEST_F(CleanupPageTest, TurningOffStoresManualWithoutAsking)
{
    settings.setCleanupMode(CleanupMode::automatic);
    QSignalSpy asked(&page, &CleanupPage::automaticConfirmationRequested);
    page.setAutomaticCleanup(false);
    settle();
    EXPECT_FALSE(page.automaticCleanup());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(cleaner.analyses, 0);
    EXPECT_TRUE(cleaner.runs.isEmpty());
}

TEST_F(CleanupPageTest, AStoredPeriodOutsideTheChoicesIsShownButNeverRewritten)
{
    EXPECT_EQ(page.retentionChoiceIndex(), 4); // 90 days
    store->setDouble(QStringLiteral("cleanup.retention.days"), 45);
    // 45 days matches none of the choices, so there is no index, and asking for it leaves the
    // stored value alone. Only an explicit choice writes: index 3 stores 30.
    EXPECT_EQ(page.retentionChoiceIndex(), std::nullopt);
    EXPECT_EQ(settings.cleanupRetentionDays(), 45);
    page.chooseRetention(3);
    EXPECT_EQ(settings.cleanupRetentionDays(), 30);
}

} // namespace
