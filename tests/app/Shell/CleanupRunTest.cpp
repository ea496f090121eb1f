// The built application's Cleanup page as a user meets it: expired jobs
// written before the start, a clean-up of whole transcriptions chosen and
// confirmed on the page, and the result read from the jobs folder, the
// history sidebar and the settings file.

#include "Store/Files/FilesJobStore.h"
#include "Store/Files/RecordFile.h"
#include "Store/Model/StoredJob.h"
#include "Utilities/FileSystem/AtomicFile.h"

#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Writes a job through the store, last changed `daysAgo` days before now.
QString writeJob(const QString& jobs, const QString& name, int daysAgo, bool pinned = false)
{
    QString folder;
    {
        // The store lives only inside this block, so it is gone before the record is edited below.
        const auto store = Store::FilesJobStore::create(Store::JobCategory::standard, {}, jobs, std::nullopt,
            Store::InputVoiceModel{QStringLiteral("tiny-ggml"), Sonari::VoiceLanguage::en},
            Store::InputLangauge{Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en}, name);
        folder = store->directory();
    }
    // The record is read and rewritten next. A write still pending could leave it incomplete now
    // or later overwrite the changed dates.
    Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(10));
    const QString record = QDir(folder).filePath(QStringLiteral("job.plist"));
    Store::StoredJob stored = Store::StoredJob::fromData(Store::readRecordFile(record));
    stored.timestamp = QDateTime::currentDateTimeUtc().addDays(-daysAgo);
    // Both dates move back together, so the job is equally old by either one.
    stored.modified = stored.timestamp;
    stored.isPinned = pinned;
    Store::writeAtomically(record, stored.toData());
    return folder;
}

TEST(CleanupRun, FullTranscriptionsCleanedUpFromTheSettingsPageLeaveTheJobsFolderAndTheHistory)
{
    const QString missing = TestSupport::RealApplication::missing();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    // Created before the jobs, because it decides the data folder they are written to.
    TestSupport::RealApplication app(QStringLiteral(ORVANTA_EXECUTABLE));
    const QString jobs = app.filePath(QStringLiteral("data/jobs"));
    ASSERT_TRUE(QDir().mkpath(jobs));
    // Only Alpha should go: Bravo is too recent at 10 days, and Charlie is as old as Alpha but
    // pinned. No retention period is set, so the test relies on the default lying between 10 and
    // 100 days.
    const QString alpha = writeJob(jobs, QStringLiteral("Alpha"), 100);
    const QString bravo = writeJob(jobs, QStringLiteral("Bravo"), 10);
    const QString charlie = writeJob(jobs, QStringLiteral("Charlie"), 100, true);

    QString error;
    ASSERT_TRUE(app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(app.waitForWindow(QStringLiteral("Orvanta"), 60s)) << app.output().toStdString();
    ASSERT_TRUE(app.passWelcome(&error)) << error.toStdString();
    // All three rows must be there first; otherwise Alpha's absence later could mean that it was
    // never loaded.
    ASSERT_TRUE(app.drive({"wait|Alpha|list item", "wait|Bravo|list item", "wait|Charlie|list item"}, &error))
        << error.toStdString();

    ASSERT_TRUE(app.drive({"press|Orvanta|menu item", "press|Settings\u2026|menu item"}, &error))
        << error.toStdString();
    ASSERT_TRUE(app.waitForWindow(QStringLiteral("General \u2014 Orvanta")))
        << app.mappedWindowTitles().join(", ").toStdString();
    // The window title follows the chosen page, so waiting for the new title shows that the page
    // has changed.
    ASSERT_TRUE(app.drive({"click|Cleanup|list item"}, &error)) << error.toStdString();
    ASSERT_TRUE(app.waitForWindow(QStringLiteral("Cleanup \u2014 Orvanta")))
        << app.mappedWindowTitles().join(", ").toStdString();

    // The choice is confirmed before going on, so the clean-up does not start with another option
    // selected.
    ASSERT_TRUE(app.drive({"press|Full transcriptions|radio button", "checked|Full transcriptions|radio button"}, &error))
        << error.toStdString();
    // The count in the label is part of the check: had Bravo or the pinned Charlie been included,
    // no button with this name would exist to press.
    ASSERT_TRUE(app.drive({"press|Cleanup now|push button", "press|Delete 1 transcriptions|push button"}, &error))
        << error.toStdString() << app.log().toStdString();
    ASSERT_TRUE(app.drive({"press|OK|push button"}, &error)) << error.toStdString() << app.log().toStdString();

    // The folder goes some time after OK is pressed, so this polls. The two kept jobs are checked
    // afterwards, when the clean-up has reached Alpha.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !QFileInfo::exists(alpha); })) << app.log().toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(bravo).filePath(QStringLiteral("job.plist"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(charlie).filePath(QStringLiteral("job.plist"))));
    EXPECT_TRUE(app.drive({"gone|Alpha|list item", "wait|Bravo|list item", "wait|Charlie|list item"}, &error))
        << error.toStdString();

    const QJsonObject settings = app.settings();
    EXPECT_EQ(settings.value("cleanup.policy").toString(), QStringLiteral("complete_history"))
        << QJsonDocument(settings).toJson().toStdString();
    // Stored in seconds since the epoch, so the current milliseconds are divided by 1000. The
    // clock is read after the setting, which lets the upper bound be exact, and the lower one
    // allows a minute for the steps since the clean-up.
    const double lastRun = settings.value("cleanup.last_run_timestamp").toDouble();
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    EXPECT_GT(lastRun, now - 60) << QJsonDocument(settings).toJson().toStdString();
    EXPECT_LE(lastRun, now);

    // The application must also exit normally after the clean-up.
    EXPECT_EQ(app.terminate(), 0) << app.output().toStdString();
}

} // namespace
