/*
 * Runs the cleanup manager on real job folders and checks what it deletes, what it leaves and what
 * it records. The walk tests share a jobs folder filled by SetUp; they note the folder listings
 * first, let the manager analyse or delete, then compare the listings again. Other tests change
 * one condition at a time: who holds a job, where its audio lies, how long jobs are kept. The
 * timer tests move the timers forward by hand and count runs through the captured log, so they
 * depend on the exact wording of the log messages.
 */
#include "CleanupFixture.h"

#include "Features/Summarization/Services/Storage.h"
#include "Models/Transcriber/WorkingJobs.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Store/JobStoreRegistry.h"
#include "Utilities/FileSystem/Directories.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

using namespace std::chrono_literals;
using CleanupTesting::CleanupFixture;

namespace {

constexpr auto day = std::chrono::milliseconds(24h);

// Hidden and system entries are listed too, so a leftover with a dot name or a dangling link would
// show up. The fixed order by name lets two listings be compared with ==. Subfolders appear by
// name only, without their contents.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// The jobs of the walk: A expired with audio, B recent, C expired and
// pinned, D a folder that holds no job, E a link to a folder outside.
class CleanupWalkTest : public CleanupFixture {
protected:
    void SetUp() override
    {
        CleanupFixture::SetUp();
        // The braces give the age, the pin, the files to write and which of them the record names
        // as originals. The extension in capitals checks that audio is recognised whatever its
        // case. tc_x.wav is audio although it is no original, while notes.txt and the nested
        // inner.wav must survive an audio-only cleanup.
        a = makeJob({100 * day, false, {"or_x.MP3", "tc_x.wav", "notes.txt", "sub/inner.wav"}, {"or_x.MP3"}});
        b = makeJob({10 * day, false, {"or_b.wav", "tc_b.wav"}, {"or_b.wav"}});
        c = makeJob({100 * day, true, {"or_c.wav", "tc_c.wav"}, {"or_c.wav"}});
        QDir(Directories::jobs()).mkdir(QStringLiteral("D"));
        // Audio in a folder without a record must stay. This folder is the one error in the
        // results of the walk tests; the link E adds none.
        writeFile(QDir(Directories::jobs()).filePath(QStringLiteral("D/tc_d.wav")), 10);
        writeFile(m_outside.filePath(QStringLiteral("x.wav")), 10);
        ASSERT_TRUE(QFile::link(m_outside.path(), QDir(Directories::jobs()).filePath(QStringLiteral("E"))));
        // The listings are taken once everything is written, and serve as the state that untouched
        // jobs must still have after a run.
        aFiles = entries(folderOf(a));
        bFiles = entries(folderOf(b));
        cFiles = entries(folderOf(c));
    }

    QString a, b, c;
    QStringList aFiles, bFiles, cFiles;
};

TEST_F(CleanupWalkTest, AudioOnlyRemovesTheAudioOfExpiredJobsAndNothingElse)
{
    const Cleanup::Models::CleanupInfo info = analyse();
    // The fields are files, jobs and bytes: two audio files of 100 bytes each make 200, and the
    // job count is 0 because an audio-only cleanup removes no job.
    EXPECT_EQ(info, (Cleanup::Models::CleanupInfo{2, 0, 200}));

    QSignalSpy completed(m_manager.get(), &CleanupManager::cleanupCompleted);
    // Two files deleted and one error, for D. The analysis before it deleted nothing, or this
    // count would be lower. As something was deleted, the error does not keep the signal or the
    // time of the run from being recorded.
    EXPECT_EQ(run(), (CleanupManager::Result{2, 1}));
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.at(0).at(0).toInt(), 2);
    EXPECT_EQ(m_settings->lastRunTimestamp(), double(m_now.toSecsSinceEpoch()));

    QStringList kept = aFiles;
    kept.removeAll(QStringLiteral("or_x.MP3"));
    kept.removeAll(QStringLiteral("tc_x.wav"));
    EXPECT_EQ(entries(folderOf(a)), kept);
    EXPECT_TRUE(kept.contains(QStringLiteral("job.plist")) && kept.contains(QStringLiteral("or_x_MP3.plist")));
    EXPECT_TRUE(QFile::exists(QDir(folderOf(a)).filePath(QStringLiteral("sub/inner.wav"))));
    EXPECT_EQ(entries(folderOf(b)), bFiles);
    EXPECT_EQ(entries(folderOf(c)), cFiles);
    EXPECT_TRUE(QFile::exists(m_outside.filePath(QStringLiteral("x.wav"))));
    // The link itself must still be there, not only the file in the folder it points to.
    EXPECT_TRUE(QFileInfo(QDir(Directories::jobs()).filePath(QStringLiteral("E"))).isSymLink());

    // Nothing is left to delete; the broken folder is still an error, so
    // the time of the last run stays that of the first.
    m_settings->setLastRunTimestamp(1);
    EXPECT_EQ(run(), (CleanupManager::Result{0, 1}));
    // The count is still that of the first run: a run that deletes nothing sends no signal.
    EXPECT_EQ(completed.size(), 1);
    EXPECT_EQ(m_settings->lastRunTimestamp(), 1);
}

TEST_F(CleanupWalkTest, FullTranscriptionsRemoveTheWholeExpiredJob)
{
    setPolicy("complete_history");
    const qsizetype filesDirectlyInA = aFiles.size() - 1; // the subfolder is no file
    // Three files of 100 bytes, the record and the original's metadata.
    const QDir folder(folderOf(a));
    // The sizes have to be read before run() removes the files. sub/inner.wav disappears with the
    // folder but is counted neither as a file nor in the bytes.
    const qint64 bytes = 300 + QFileInfo(folder.filePath(QStringLiteral("job.plist"))).size()
        + QFileInfo(folder.filePath(QStringLiteral("or_x_MP3.plist"))).size();
    EXPECT_EQ(analyse(), (Cleanup::Models::CleanupInfo{int(filesDirectlyInA), 1, bytes}));
    EXPECT_EQ(run(), (CleanupManager::Result{int(filesDirectlyInA), 1}));
    EXPECT_FALSE(QFileInfo::exists(folderOf(a)));
    EXPECT_EQ(entries(folderOf(b)), bFiles);
    EXPECT_EQ(entries(folderOf(c)), cFiles);
    EXPECT_TRUE(QFile::exists(m_outside.filePath(QStringLiteral("x.wav"))));
    // Nothing is left aside in the jobs folder.
    QStringList left{b, c, QStringLiteral("D"), QStringLiteral("E")};
    // The ids of b and c come from makeJob, so their place among D and E is not known in advance;
    // sorting gives the order that entries() uses.
    left.sort();
    EXPECT_EQ(entries(Directories::jobs()), left);
}

TEST_F(CleanupWalkTest, AnExpiredJobTakesItsCachedSummaryAlong)
{
    QTemporaryDir summaries;
    // The shared summary store is swapped for one in a temporary folder, so that the manager and
    // this test work on the same throwaway database. The folder is declared first and therefore
    // outlives the store.
    std::unique_ptr<Summarization::Storage> previous = Summarization::Storage::replaceShared(
        std::make_unique<Summarization::Storage>(summaries.filePath(QStringLiteral("summary.sqlite"))));
    Summarization::Storage& store = Summarization::Storage::shared();
    store.save(QStringLiteral("Expired"), std::nullopt, std::nullopt, std::nullopt, a);
    store.save(QStringLiteral("Recent"), std::nullopt, std::nullopt, std::nullopt, b);
    setPolicy("complete_history");

    run();
    EXPECT_FALSE(QFileInfo::exists(folderOf(a)));
    // The summary may still be there when run() returns, so its removal is waited for instead of
    // checked at once.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !store.loadSummary(a).has_value(); }));
    // A missing summary becomes an empty one here, which fails the comparison instead of reading
    // an empty optional.
    EXPECT_EQ(store.loadSummary(b).value_or(Summarization::CachedSummary{}).text, QStringLiteral("Recent"));
    // The earlier store goes back for the tests that follow. The temporary one is handed back and
    // destroyed in this statement, before its folder is removed.
    Summarization::Storage::replaceShared(std::move(previous));
}

// How a job in use is seen: named by the application, opened through the
// registry while the walk runs, or held by a window, an export or a queue
// while the application says no open store counts (as it does, since the
// history keeps one open for every job it lists).
enum class Holder { application, registry, hold };

struct InUseCase {
    const char* name;
    Holder holder;
};

class CleanupInUseTest : public CleanupWalkTest, public ::testing::WithParamInterface<InUseCase> {};

TEST_P(CleanupInUseTest, AJobInUseIsNeverTouched)
{
    setPolicy("complete_history");
    // Both holders live outside the switch because they must last through analyse() and run();
    // declared inside a case, they would let the job go before the walk.
    std::shared_ptr<Store::FilesJobStore> held;
    std::optional<WorkingJobs::Hold> hold;
    switch (GetParam().holder) {
    case Holder::application:
        m_manager->setActiveJobIDs([&]() -> QSet<QString> { return {a}; });
        break;
    case Holder::registry:
        // The store is opened only when the manager asks for the active jobs, so the job comes
        // into use after the walk has begun. The check on held keeps one store open from the
        // analysis to the run, and the empty set means that only the registry can reveal the job.
        m_manager->setActiveJobIDs([&]() -> QSet<QString> {
            if (!held)
                held = Store::JobStoreRegistry::shared().restore(folderOf(a));
            return {};
        });
        break;
    case Holder::hold:
        // With open stores declared irrelevant, the hold on the next line is the only thing left
        // that can protect the job.
        m_manager->setHeldElsewhere([](const QString&) { return false; });
        hold.emplace(a);
        break;
    }
    EXPECT_EQ(analyse().jobCount, 0);
    // The one error is again D; a job that is skipped because it is in use does not count as an
    // error.
    EXPECT_EQ(run(), (CleanupManager::Result{0, 1}));
    EXPECT_EQ(entries(folderOf(a)), aFiles);
}

// The names end up in the names of the tests, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Holders, CleanupInUseTest,
    ::testing::Values(InUseCase{"NamedByTheApplication", Holder::application},
        InUseCase{"OpenedAfterTheWalkBegan", Holder::registry}, InUseCase{"HeldByAWindowOrExport", Holder::hold}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CleanupWalkTest, AJobLetGoIsCleanedUpAgain)
{
    setPolicy("complete_history");
    // The hold below ends with its own block, so it is already gone when run() starts. This shows
    // that a hold leaves no lasting mark on the job.
    m_manager->setHeldElsewhere([](const QString&) { return false; });
    { const WorkingJobs::Hold hold(a); }
    run();
    EXPECT_FALSE(QFileInfo::exists(folderOf(a)));
}

TEST_F(CleanupWalkTest, AStoreLeftOpenOnADeletedJobCannotBringItBack)
{
    setPolicy("complete_history");
    // Opened past the registry, so the walk does not see it.
    const auto stale = Store::FilesJobStore::open(folderOf(a));
    // The rest of the test means something only if the job really was deleted, hence an assertion
    // that stops here.
    ASSERT_EQ(run().deletedCount, int(aFiles.size() - 1));
    QFuture<void> write = stale->rename(QStringLiteral("Back again"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return write.isFinished(); }));
    // Waiting on the finished future rethrows the exception of the failed write. A write that
    // succeeded would have recreated the record.
    EXPECT_THROW(write.waitForFinished(), std::exception);
    // Writes still queued are allowed to end first, or one of them could bring the folder back
    // after the check.
    Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(10));
    EXPECT_FALSE(QFileInfo::exists(folderOf(a)));
    // Any entry whose name contains the id counts, so a folder set aside under a longer name is
    // found as well.
    for (const QString& name : entries(Directories::jobs()))
        EXPECT_FALSE(name.contains(a)) << name.toStdString();
}

// A run with neither deletions nor errors does record its time, unlike the second run of the
// audio-only walk test, which deleted nothing but met an error.
TEST_F(CleanupFixture, AnEmptyJobsFolderRecordsTheRunAndTellsNobody)
{
    QSignalSpy completed(m_manager.get(), &CleanupManager::cleanupCompleted);
    EXPECT_EQ(run(), (CleanupManager::Result{0, 0}));
    EXPECT_EQ(analyse(), (Cleanup::Models::CleanupInfo{0, 0, 0}));
    EXPECT_EQ(m_settings->lastRunTimestamp(), double(m_now.toSecsSinceEpoch()));
    EXPECT_TRUE(completed.isEmpty());
}

// Audio that is not the job's own: a link in its folder to a file outside,
// or a record whose original names a file outside.
struct OutsideAudioCase {
    const char* name;
    bool asLink;
};

class CleanupOutsideAudioTest : public CleanupFixture, public ::testing::WithParamInterface<OutsideAudioCase> {};

TEST_P(CleanupOutsideAudioTest, AudioOutsideTheJobStays)
{
    const QString outside = m_outside.filePath(QStringLiteral("y.wav"));
    writeFile(outside, 50);
    // The job is old enough to expire and has no audio of its own, so any count above 0 below
    // would have to come from the audio added next.
    const QString id = makeJob({100 * day, false, {}, {}});
    if (GetParam().asLink) {
        ASSERT_TRUE(QFile::link(outside, QDir(folderOf(id)).filePath(QStringLiteral("or_y.wav"))));
        rewriteRecord(id, [&](Store::StoredJob& record) {
            record.originals.append({QUrl::fromLocalFile(QDir(folderOf(id)).filePath(QStringLiteral("or_y.wav"))),
                QUrl::fromLocalFile(QDir(folderOf(id)).filePath(QStringLiteral("or_y_wav.plist"))),
                QStringLiteral("or_y"), QStringLiteral("wav"), {}, {}, {}, {}});
        });
    } else {
        rewriteRecord(id, [&](Store::StoredJob& record) {
            // The relative address leads out of the job's folder, so the record alone must not be
            // enough to make a file deletable.
            record.originals.append({QUrl(QStringLiteral("../y.wav")), QUrl(QStringLiteral("../y_wav.plist")),
                QStringLiteral("y"), QStringLiteral("wav"), {}, {}, {}, {}});
        });
    }
    EXPECT_EQ(analyse().fileCount, 0);
    EXPECT_EQ(run().deletedCount, 0);
    EXPECT_TRUE(QFile::exists(outside));
    // The size is compared too, since a file emptied through the link would still exist.
    EXPECT_EQ(QFileInfo(outside).size(), 50);
}

INSTANTIATE_TEST_SUITE_P(Audio, CleanupOutsideAudioTest,
    ::testing::Values(OutsideAudioCase{"LinkInTheJob", true}, OutsideAudioCase{"RecordNamingAParent", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- retention ----

struct RetentionCase {
    const char* name;
    double stored;
    int days;
};

class RetentionDaysTest : public ::testing::TestWithParam<RetentionCase> {};

// Fractions are cut off, so 7.9 gives 7. Whatever is below one day, not finite or far too large
// gives 90: 0.5 would otherwise become 0 days and expire nearly everything. Infinity and NaN have
// to be caught before the conversion, as turning them into an int is undefined in C++.
TEST_P(RetentionDaysTest, StoredValuesBecomeWholeDays)
{
    EXPECT_EQ(CleanupManager::retentionDays(GetParam().stored), GetParam().days);
}

INSTANTIATE_TEST_SUITE_P(Values, RetentionDaysTest,
    ::testing::Values(RetentionCase{"Zero", 0, 90}, RetentionCase{"Negative", -3, 90},
        RetentionCase{"HalfADay", 0.5, 90}, RetentionCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), 90},
        RetentionCase{"Infinite", std::numeric_limits<double>::infinity(), 90},
        RetentionCase{"BeyondAHundredYears", 1e12, 90}, RetentionCase{"Fraction", 7.9, 7},
        RetentionCase{"OneDay", 1, 1}, RetentionCase{"HundredYears", 36500, 36500}),
    [](const auto& info) { return std::string(info.param.name); });

// No period is stored here, so 90 days apply, and jobs one day to either side of that limit show
// it. The policy removes whole jobs, which makes the folder's existence the answer.
TEST_F(CleanupFixture, AnAbsentRetentionPeriodIsNinetyDays)
{
    setPolicy("complete_history");
    const QString kept = makeJob({89 * day, false, {}, {}});
    const QString gone = makeJob({91 * day, false, {}, {}});
    run();
    EXPECT_TRUE(QFileInfo::exists(folderOf(kept)));
    EXPECT_FALSE(QFileInfo::exists(folderOf(gone)));
}

TEST_F(CleanupFixture, AJobChangedExactlyAtTheCutoffStays)
{
    setPolicy("complete_history");
    m_settings->setAudioCleanupRetentionDays(30);
    const QDateTime cutoff = CleanupManager::cutoff(m_now, 30);
    const QString atCutoff = makeJob({0ms, false, {}, {}});
    const QString justBefore = makeJob({0ms, false, {}, {}});
    // The times are set directly from the cutoff instead of through an age in milliseconds,
    // because 30 calendar days can differ from 30 times 24 hours when the clocks change. One
    // millisecond then separates the job that stays from the one that goes.
    rewriteRecord(atCutoff, [&](Store::StoredJob& record) { record.modified = cutoff; });
    rewriteRecord(justBefore, [&](Store::StoredJob& record) { record.modified = cutoff.addMSecs(-1); });
    run();
    EXPECT_TRUE(QFileInfo::exists(folderOf(atCutoff)));
    EXPECT_FALSE(QFileInfo::exists(folderOf(justBefore)));
}

TEST(CleanupCutoffTest, ADayAcrossTheSpringChangeKeepsItsWallClockTime)
{
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library takes over a changed TZ only when told to, both here and after the variable is
    // restored.
    tzset();
    const QDateTime now(QDate(2026, 3, 30), QTime(12, 0));
    const QDateTime cutoff = CleanupManager::cutoff(now, 7);
    EXPECT_EQ(cutoff.toLocalTime().date(), QDate(2026, 3, 23));
    EXPECT_EQ(cutoff.toLocalTime().time(), QTime(12, 0));
    // The clocks went forward on 29 March 2026, so one of the seven days had 23 hours: 604800 -
    // 3600 = 601200 seconds, while the time of day stays 12:00.
    EXPECT_EQ(cutoff.secsTo(now), 7 * 86400 - 3600);
    // A null array means that the variable was not set at all, which differs from being set to an
    // empty text.
    if (previous.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
}

// ---- timers ----

class CleanupTimersTest : public CleanupFixture {
protected:
    void SetUp() override
    {
        CleanupFixture::SetUp();
        m_settings->setAudioCleanupMode(QStringLiteral("automatic"));
    }
    // Counts each firing that reached the manager, whether it cleaned up or found the mode manual.
    // It relies on one of the two messages being logged per firing.
    qsizetype runs() const
    {
        return logs.messages().filter(QStringLiteral("Performing cleanup")).size()
            + logs.messages().filter(QStringLiteral("Cleanup is disabled, skipping")).size();
    }
    void settle() { TestSupport::processPendingEvents(); }

    TestSupport::LogCapture logs{"orvanta.Cleanup"};
};

TEST_F(CleanupTimersTest, TheFirstAutomaticRunComesAMinuteAfterLaunch)
{
    m_manager->startAutomaticCleanupOnLaunch();
    m_timers->advance(59s);
    EXPECT_EQ(runs(), 0);
    m_timers->advance(1s);
    EXPECT_EQ(runs(), 1);
    // The second run comes 24 hours after launch, not 24 hours after the first run: 60 s plus 24 h
    // - 60 s.
    m_timers->advance(24h - 60s);
    EXPECT_EQ(runs(), 2);
    settle();
}

TEST_F(CleanupTimersTest, StoppingBeforeTheFirstRunPreventsEveryRun)
{
    m_manager->startAutomaticCleanupOnLaunch();
    m_timers->advance(30s);
    m_manager->stopAutomaticCleanup();
    // Three days would cover the delayed first run as well as several daily ones, so stopping must
    // end both.
    m_timers->advance(72h);
    EXPECT_EQ(runs(), 0);
}

// Unlike at launch, there is no run after a minute; the first comes after the full 24 hours.
TEST_F(CleanupTimersTest, EnablingWaitsADayForTheFirstRun)
{
    m_manager->startAutomaticCleanupOnEnable();
    m_timers->advance(24h - 1s);
    EXPECT_EQ(runs(), 0);
    m_timers->advance(1s);
    EXPECT_EQ(runs(), 1);
    settle();
}

TEST_F(CleanupTimersTest, ATimerRunInManualModeDoesNothing)
{
    const QString id = makeJob({100 * day, false, {"tc.wav"}, {}});
    m_settings->setAudioCleanupMode(QStringLiteral("manual"));
    m_manager->startAutomaticCleanupOnLaunch();
    m_timers->advance(60s);
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Cleanup is disabled, skipping")));
    EXPECT_TRUE(QFile::exists(QDir(folderOf(id)).filePath(QStringLiteral("tc.wav"))));
    EXPECT_EQ(m_settings->lastRunTimestamp(), 0);
    // The page's run does not ask for the mode.
    EXPECT_EQ(run(), (CleanupManager::Result{1, 0}));
}

TEST_F(CleanupTimersTest, ANewerTimerRunCancelsTheEarlierAtItsNextJob)
{
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids.append(makeJob({100 * day, false, {"tc.wav"}, {}}));
    m_manager->startAutomaticCleanupOnLaunch();
    m_timers->advance(60s); // the first run is at its first job
    // With the mode now manual, the second run deletes nothing itself. Otherwise it would clear
    // the remaining audio and hide where the first one stopped.
    m_settings->setAudioCleanupMode(QStringLiteral("manual"));
    m_timers->advance(24h - 60s); // the next one finds the mode manual
    ASSERT_TRUE(TestSupport::waitUntil([&] { return logs.messages().contains(QStringLiteral("Cleanup cancelled")); }));
    settle();
    int withAudio = 0;
    for (const QString& id : std::as_const(ids))
        withAudio += QFile::exists(QDir(folderOf(id)).filePath(QStringLiteral("tc.wav"))) ? 1 : 0;
    // The first run finished the job it was at and stopped before the next, so one of three lost
    // its audio. A cancelled run records no time and logs no completion.
    EXPECT_EQ(withAudio, 2);
    EXPECT_EQ(m_settings->lastRunTimestamp(), 0);
    EXPECT_TRUE(logs.messages().filter(QStringLiteral("Cleanup complete")).isEmpty());
}

} // namespace
