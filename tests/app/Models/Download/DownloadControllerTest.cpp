#include "../../Processing/Downloading/FakePluginManager.h"
#include "../../Services/Notifications/FakeNotificationCenter.h"
#include "../Main/MainFakes.h"
#include "../Settings/UsageRecorder.h"

#include "Processing/Downloading/Download.h"
#include "Screens/Main/Models/DownloadController.h"
#include "Screens/Main/Models/Intake.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Services/Notifications/Notifications.h"
#include "Utilities/FileSystem/Directories.h"

#include "Quillon/Activity.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUuid>

#include <gtest/gtest.h>

using Model::Download;
using Model::DownloadController;
using Record = DownloadController::Record;
using Status = Download::Status;

namespace {

const QString address = QStringLiteral("https://example.com/watch");
const QString file = QStringLiteral("/media/downloads/talk.m4a");

class DownloadControllerTest : public ::testing::Test {
protected:
    struct StartedRun {
        QUrl url;
        DownloadController::Options options;
        Core::Channel<Record> records;
        std::shared_ptr<int> cancels = std::make_shared<int>(0);
    };

    void SetUp() override
    {
        auto center = std::make_unique<FakeNotificationCenter>();
        m_notifications = center.get();
        m_previousNotifications = Notifications::replaceShared(std::make_unique<Notifications>(std::move(center)));
        m_store = SettingsStore::inMemory();
        m_settings = std::make_unique<Settings>(SettingsSection::general, *m_store);
        m_model = std::make_unique<Model::Main>(nullptr, m_jobs);
        m_plugIns->installed();
        m_controller = std::make_unique<DownloadController>(*m_model, *m_settings, m_plugIns,
            [this](const QUrl& url, const DownloadController::Options& options) {
                StartedRun run{url, options, {}, std::make_shared<int>(0)};
                m_runs.append(run);
                return DownloadController::Run{run.records, [cancels = run.cancels] { ++*cancels; }};
            });
    }

    void TearDown() override
    {
        m_controller.reset();
        m_model.reset();
        Notifications::replaceShared(std::move(m_previousNotifications));
    }

    Download& download() { return m_model->currentDownload(); }

    // Starts a download of `url` and waits for its run.
    StartedRun& start(const QString& url = address)
    {
        download().setUrl(url);
        const qsizetype before = m_runs.size();
        m_controller->submit();
        EXPECT_EQ(m_runs.size(), before + 1);
        return m_runs.last();
    }

    // Sends the records, then ends the run, and lets the controller take
    // them in.
    void play(StartedRun& run, const QList<Record>& records, bool end = true)
    {
        for (const Record& record : records)
            run.records.push(record);
        if (end)
            run.records.finish();
        TestSupport::processPendingEvents();
        TestSupport::processPendingEvents();
    }

    QList<NotificationRequest> notifications()
    {
        // Posting runs off the main thread.
        TestSupport::waitUntil([&] { return !m_notifications->posted().isEmpty(); }, std::chrono::seconds(2));
        return m_notifications->posted();
    }

    std::shared_ptr<FakePluginManager> m_plugIns = std::make_shared<FakePluginManager>();
    std::shared_ptr<FakeJobFactory> m_jobs = std::make_shared<FakeJobFactory>();
    FakeNotificationCenter* m_notifications = nullptr;
    std::unique_ptr<Notifications> m_previousNotifications;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<Model::Main> m_model;
    std::unique_ptr<DownloadController> m_controller;
    QList<StartedRun> m_runs;
    UsageRecorder m_usage;
};

Record finished(const QString& title = QStringLiteral("Talk"), std::optional<QString> path = file)
{
    return {title, std::move(path), Status::finished, 100};
}

} // namespace

TEST_F(DownloadControllerTest, WithoutThePlugInEveryStartAsksForIt)
{
    m_plugIns->removeFiles();
    for (const QString& text : {QString(), QStringLiteral("not an address"), address}) {
        SCOPED_TRACE(text.toStdString());
        m_controller->setShowPluginInstallationSuggestion(false);
        download().setUrl(text);
        m_controller->submit();
        EXPECT_TRUE(m_controller->showPluginInstallationSuggestion());
        EXPECT_EQ(download().status(), Status::none);
    }
    EXPECT_TRUE(m_runs.isEmpty());
}

TEST_F(DownloadControllerTest, AFinishedDownloadOpensAJobThatRecordsTheAddressOfItsStart)
{
    m_settings->general()->setPreferVideoDownloads(true);
    m_settings->general()->setDownloadsQuality(QStringLiteral("best"));
    StartedRun& run = start();
    EXPECT_EQ(download().status(), Status::starting);
    EXPECT_EQ(download().progress(), 0.0);
    EXPECT_EQ(run.url, QUrl(address));
    EXPECT_TRUE(run.options.preferVideoDownloads);
    EXPECT_EQ(run.options.downloadsQuality, "best");

    play(run, {{"Talk", file, Status::downloading, 37}}, false);
    EXPECT_EQ(download().status(), Status::downloading);
    EXPECT_DOUBLE_EQ(download().progress(), 0.37);
    // The field changes while the media comes: the job keeps the first.
    download().setUrl(QStringLiteral("https://example.com/other"));
    play(run, {finished()});
    EXPECT_EQ(download().progress(), 1.0);
    EXPECT_EQ(download().status(), Status::finished);

    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model->currentJob() != nullptr; }));
    ASSERT_EQ(m_jobs->requests.size(), 1);
    EXPECT_EQ(m_jobs->requests[0].category, Store::JobCategory::download);
    EXPECT_EQ(m_jobs->requests[0].inputs, QList<QUrl>{QUrl::fromLocalFile(file)});
    EXPECT_EQ(m_jobs->requests[0].name, "Talk");
    const auto job = std::dynamic_pointer_cast<FakeJob>(m_model->currentJob());
    ASSERT_TRUE(job);
    EXPECT_EQ(job->downloadedURL, QUrl(address));

    const QList<NotificationRequest> posted = notifications();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].title, "Download finished");
    EXPECT_EQ(posted[0].body, "Finished downloading " + address);
    EXPECT_EQ(posted[0].categoryIdentifier, "DOWNLOAD");
    const QList<UsageReport> reports = m_usage.reports();
    EXPECT_TRUE(reports.contains(UsageReport{"App_Main_fromURL_done", {}})) << "no host in usage signals";
}

TEST_F(DownloadControllerTest, AFinishedRecordWithoutAFileMakesNothing)
{
    StartedRun& run = start();
    play(run, {finished("Talk", std::nullopt)});
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(m_jobs->requests.isEmpty());
    EXPECT_EQ(m_model->currentJob(), nullptr);
    EXPECT_TRUE(m_notifications->posted().isEmpty());
}

TEST_F(DownloadControllerTest, AStartWhileOneRunsIsRefused)
{
    start();
    download().setUrl(QStringLiteral("https://example.com/second"));
    m_controller->submit();
    EXPECT_EQ(m_runs.size(), 1);
}

TEST_F(DownloadControllerTest, CancelStopsTheRunAndMarksItAtOnce)
{
    StartedRun& run = start();
    play(run, {{"Talk", file, Status::downloading, 10}}, false);
    m_controller->cancel();
    EXPECT_EQ(*run.cancels, 1);
    EXPECT_EQ(download().status(), Status::cancelled);
    play(run, {{"Cancelled", std::nullopt, Status::cancelled, 0}});
    EXPECT_TRUE(m_usage.names().contains("App_Main_fromURL_cancelled"));
}

TEST_F(DownloadControllerTest, AFailureAsksToCheckForAnUpdateUnlessThePlugInIsFresh)
{
    const Record failed{"Unable to download", std::nullopt, Status::failed, 0};
    struct Case {
        const char* name;
        std::function<void(DownloadController&, FakePluginManager&)> restart; // brings the second, fresh run
    };
    const Case cases[] = {
        {"after an install",
            [](DownloadController& controller, FakePluginManager& plugIns) {
                controller.acceptInstallation();
                controller.startInstallation();
                plugIns.finish(QStringLiteral("install"), true);
            }},
        {"after a check that found nothing newer",
            [](DownloadController& controller, FakePluginManager& plugIns) {
                controller.checkForUpdate();
                plugIns.answerCheck(false);
            }},
        {"after an upgrade",
            [](DownloadController& controller, FakePluginManager& plugIns) {
                controller.checkForUpdate();
                plugIns.answerCheck(true);
                EXPECT_TRUE(controller.showPluginUpgradeInstallSuggestion());
                controller.upgrade();
                plugIns.finish(QStringLiteral("upgrade"), true);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_runs.clear();
        m_plugIns->installed();
        m_usage.clear();
        StartedRun& first = start();
        play(first, {failed});
        EXPECT_EQ(download().status(), Status::failed);
        EXPECT_TRUE(m_controller->showPluginUpgradeSuggestion());
        EXPECT_TRUE(m_usage.names().contains("App_Main_fromURL_failed"));
        m_controller->setShowPluginUpgradeSuggestion(false);

        c.restart(*m_controller, *m_plugIns);
        ASSERT_EQ(m_runs.size(), 2) << "the download restarts once";
        play(m_runs.last(), {failed});
        EXPECT_EQ(download().status(), Status::failed);
        EXPECT_FALSE(m_controller->showPluginUpgradeSuggestion());
    }
}

// A download that grew too large or found the disk full is no fault of the
// plug-in: the user is told why instead of offered an update, and the next
// start clears what was told.
TEST_F(DownloadControllerTest, AFailureAtTheLimitsIsToldInsteadOfOfferingAnUpdate)
{
    const QString reason = QStringLiteral("Unable to download: the file is larger than 16.00 GiB, the most one "
                                          "download may take.");
    StartedRun& run = start();
    play(run, {{"Unable to download", std::nullopt, Status::failed, 0, reason}});
    EXPECT_EQ(download().status(), Status::failed);
    EXPECT_EQ(m_controller->failureMessage(), reason);
    EXPECT_FALSE(m_controller->showPluginUpgradeSuggestion());
    EXPECT_TRUE(m_usage.names().contains("App_Main_fromURL_failed"));

    start();
    EXPECT_EQ(m_controller->failureMessage(), QString());
}

// Only a failure a newer plug-in could mend (its extractor no longer reads
// the site) offers to look for one; a missing page or a time-out does not.
TEST_F(DownloadControllerTest, OnlyAFailureANewerPlugInCouldMendOffersAnUpdate)
{
    const struct {
        const char* detail;
        bool asks;
    } cases[] = {
        {"Unable to extract uploader id; please report this issue", true},
        {"Unsupported URL: https://example.com/watch", true},
        {"", true},
        {"Unable to download webpage: HTTP Error 404: Not Found", false},
        {"HTTP 403 Forbidden", false},
        {"Unable to download webpage: The read operation timed out", false},
        {"Unable to download webpage: Name or service not known", false},
        {"Connection refused", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        m_runs.clear();
        StartedRun& run = start();
        play(run, {{"Unable to download", std::nullopt, Status::failed, 0, {}, 0, true, QString::fromUtf8(c.detail)}});
        EXPECT_EQ(download().status(), Status::failed);
        EXPECT_EQ(m_controller->showPluginUpgradeSuggestion(), c.asks);
        m_controller->setShowPluginUpgradeSuggestion(false);
    }
}

TEST_F(DownloadControllerTest, CheckingForAnUpdateClearsTheFailureFirst)
{
    StartedRun& run = start();
    play(run, {{"Unable to download", std::nullopt, Status::failed, 0}});
    m_controller->checkForUpdate();
    EXPECT_EQ(download().status(), Status::none);
    EXPECT_EQ(m_controller->activity().description(), "Checking...");
    EXPECT_FALSE(m_controller->showPluginUpgradeSuggestion());
    m_plugIns->answerCheck(true);
    EXPECT_TRUE(m_controller->activity().status().is(Quillon::Status::done()));
    EXPECT_TRUE(m_controller->showPluginUpgradeInstallSuggestion());
    EXPECT_EQ(m_runs.size(), 1);
}

TEST_F(DownloadControllerTest, AFailedUpgradeSaysSoAndStartsNothing)
{
    m_controller->upgrade();
    m_plugIns->finish(QStringLiteral("upgrade"), false);
    EXPECT_EQ(m_controller->activity().description(), "Failed to upgrade");
    EXPECT_TRUE(m_runs.isEmpty());
}

TEST_F(DownloadControllerTest, LinksFillTheFieldAndAskFirst)
{
    struct Case {
        const char* name;
        QString link;
        bool taken;
        QString field;
        QString log;
    };
    const Case cases[] = {
        {"an encoded address", "orvanta://open?url=https%3A%2F%2Fexample.com%2Fwatch", true,
            "https://example.com/watch", {}},
        {"decoded once", "orvanta://open?url=https%3A%2F%2Fexample.com%2Fa%2525b", true, "https://example.com/a%25b",
            {}},
        {"another host", "orvanta://other?url=https%3A%2F%2Fexample.com%2Fwatch", false, "",
            "Refused to handle URL:  scheme=orvanta, host=other"},
        {"no address", "orvanta://open?id=", false, "", "Refused to handle URL:  scheme=orvanta, host=open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        download().reset();
        m_controller->setShowStartConfirmation(false);
        TestSupport::LogCapture log("orvanta.DownloadView");
        EXPECT_EQ(m_controller->handleLink(QUrl(c.link, QUrl::StrictMode)), c.taken);
        EXPECT_EQ(download().url(), c.field);
        EXPECT_EQ(m_controller->showStartConfirmation(), c.taken);
        if (!c.log.isEmpty()) {
            EXPECT_TRUE(log.messages().contains(c.log)) << log.messages().join(" | ").toStdString();
        }
        EXPECT_TRUE(m_runs.isEmpty()) << "a link starts nothing by itself";
    }
    ASSERT_TRUE(m_controller->handleLink(QUrl(cases[1].link, QUrl::StrictMode)));
    m_controller->confirmStart();
    EXPECT_FALSE(m_controller->showStartConfirmation());
    ASSERT_EQ(m_runs.size(), 1);
    EXPECT_EQ(m_runs[0].url, QUrl("https://example.com/a%25b"));
}

TEST_F(DownloadControllerTest, LinksAreIgnoredWhileRecordingOrDownloading)
{
    const QUrl link(QStringLiteral("orvanta://open?url=https%3A%2F%2Fexample.com%2Fnew"));
    m_model->setRecorderShown(true);
    EXPECT_FALSE(m_controller->handleLink(link));
    m_model->setRecorderShown(false);
    start();
    EXPECT_FALSE(m_controller->handleLink(link));
    EXPECT_EQ(download().url(), address);
    EXPECT_FALSE(m_controller->showStartConfirmation());
}

TEST_F(DownloadControllerTest, TheIntakeHandsLinksAndDroppedAddressesOver)
{
    Model::Intake intake(*m_model, *m_settings);
    intake.setDownloads(m_controller.get());
    intake.handleUrl(QUrl(QStringLiteral("orvanta://open?url=https%3A%2F%2Fexample.com%2Fwatch")));
    EXPECT_EQ(download().url(), address);
    EXPECT_TRUE(m_controller->showStartConfirmation());

    QMimeData pasted;
    pasted.setUrls({QUrl(QStringLiteral("https://example.com/pasted"))});
    EXPECT_TRUE(intake.paste(pasted));
    TestSupport::waitUntil([&] { return download().url() == "https://example.com/pasted"; });
    EXPECT_EQ(download().url(), "https://example.com/pasted");
    EXPECT_TRUE(m_runs.isEmpty());
}

TEST_F(DownloadControllerTest, JobFailuresAreLoggedAndOpenNothing)
{
    struct Case {
        const char* name;
        FakeJobFactory::Failure failure;
        bool recordingFails;
    };
    const Case cases[] = {
        {"the job cannot be made", FakeJobFactory::Failure::failsLater, false},
        {"the job cannot be made at once", FakeJobFactory::Failure::throwsAtOnce, false},
        {"the address cannot be recorded", FakeJobFactory::Failure::none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_jobs->failure = c.failure;
        m_jobs->failRecording = c.recordingFails;
        m_jobs->requests.clear();
        download().reset();
        TestSupport::LogCapture log("orvanta.DownloadView");
        play(start(), {finished()});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !log.messages().isEmpty(); }));
        EXPECT_TRUE(log.messages().constFirst().startsWith("Error creating job from download: "))
            << log.messages().join(" | ").toStdString();
        EXPECT_EQ(m_model->currentJob(), nullptr);
        // A job that could not record its address stays made, unopened.
        EXPECT_EQ(m_jobs->requests.size(), 1);
    }
}

// The media of a download whose job could not be made is not kept in the
// download folder either.
TEST_F(DownloadControllerTest, AJobThatCannotBeMadeKeepsNoMedia)
{
    const QString folder = Directories::cache() + QStringLiteral("/Downloads/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString media = folder + QStringLiteral("/talk.m4a");
    {
        QFile file(media);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("media");
    }
    m_jobs->failure = FakeJobFactory::Failure::failsLater;
    TestSupport::LogCapture log("orvanta.DownloadView");
    play(start(), {finished(QStringLiteral("Talk"), media)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !QFileInfo::exists(folder); }, std::chrono::seconds(10)))
        << log.messages().join(" | ").toStdString();
}

// A job from a web address that fails keeps none of what the address sent;
// one that succeeds keeps its media.
TEST_F(DownloadControllerTest, AFailedJobFromAnAddressKeepsNoMedia)
{
    for (const bool failing : {true, false}) {
        SCOPED_TRACE(failing ? "failed" : "done");
        m_jobs->working = true;
        download().reset();
        m_model->setCurrentJob(nullptr);
        play(start(), {finished()});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model->currentJob() != nullptr; }));
        const auto job = std::dynamic_pointer_cast<FakeJob>(m_model->currentJob());
        ASSERT_TRUE(job);
        EXPECT_EQ(job->mediaRemoved, 0) << "nothing goes while it works";
        job->finish(failing);
        EXPECT_EQ(job->mediaRemoved, failing ? 1 : 0);
    }
}

// An address the tool cannot fetch is refused with the reason under the
// field, which goes as soon as the address changes; a local server's
// address is fetched like any other.
TEST_F(DownloadControllerTest, ARefusedAddressSaysWhyUntilItIsEdited)
{
    download().setUrl(QStringLiteral("ftp://192.168.1.20/talk.mp3"));
    m_controller->submit();
    EXPECT_TRUE(m_runs.isEmpty());
    EXPECT_TRUE(m_controller->addressProblem().contains(QStringLiteral("http://")))
        << m_controller->addressProblem().toStdString();

    download().setUrl(QStringLiteral("http://127.0.0.1:8123/clip.mp4"));
    EXPECT_EQ(m_controller->addressProblem(), QString());
    const StartedRun& run = start(QStringLiteral("http://127.0.0.1:8123/clip.mp4"));
    EXPECT_EQ(run.url, QUrl(QStringLiteral("http://127.0.0.1:8123/clip.mp4")));
    EXPECT_EQ(m_controller->addressProblem(), QString());
}

// A failure carries the tool's words to the bar, with the bytes so far of
// a download whose size was never said; a retry starts afresh.
TEST_F(DownloadControllerTest, AFailureTellsWhyAndARetryStartsAfresh)
{
    StartedRun& run = start();
    play(run,
        {{"Talk", file, Status::downloading, 0, {}, 3 * 1024 * 1024, false},
            {"Unable to download", std::nullopt, Status::failed, 0, {}, 0, true,
                "Unable to download webpage: HTTP Error 404: Not Found"}},
        false);
    EXPECT_EQ(download().status(), Status::failed);
    EXPECT_EQ(download().failureReason(), QStringLiteral("Unable to download webpage: HTTP Error 404: Not Found"));

    m_controller->setShowPluginUpgradeSuggestion(false);
    StartedRun& again = start();
    EXPECT_EQ(download().failureReason(), QString());
    EXPECT_EQ(download().status(), Status::starting);
    play(again, {{"Talk", file, Status::downloading, 0, {}, 5000, false}}, false);
    EXPECT_EQ(download().downloadedBytes(), 5000);
    EXPECT_FALSE(download().isSizeKnown());
}

TEST_F(DownloadControllerTest, TheInstallationSheetInstallsAndRestartsOnce)
{
    m_plugIns->removeFiles();
    download().setUrl(address);
    m_controller->submit();
    ASSERT_TRUE(m_controller->showPluginInstallationSuggestion());
    m_controller->acceptInstallation();
    EXPECT_FALSE(m_controller->showPluginInstallationSuggestion());
    EXPECT_TRUE(m_controller->showPluginInstallationSheet());

    // Failure: the message in place, Escape cleans up and restarts nothing.
    m_controller->startInstallation();
    EXPECT_TRUE(m_controller->isInstalling());
    m_plugIns->finish(QStringLiteral("install"), false);
    EXPECT_EQ(m_controller->installError(), "Failed to install plugin");
    EXPECT_FALSE(m_controller->isInstalling());
    EXPECT_TRUE(m_controller->showPluginInstallationSheet());
    const int cleanups = m_plugIns->cleanups;
    m_controller->cancelInstallation();
    EXPECT_EQ(m_plugIns->cleanups, cleanups + 1);
    EXPECT_FALSE(m_controller->showPluginInstallationSheet());
    EXPECT_TRUE(m_runs.isEmpty());

    // A cancel while installing: the late end changes nothing.
    m_controller->acceptInstallation();
    m_controller->startInstallation();
    FakePluginManager::Pending cancelled = m_plugIns->take(QStringLiteral("install"));
    m_controller->cancelInstallation();
    EXPECT_TRUE(cancelled.handle->cancelled);
    cancelled.done(nullptr);
    EXPECT_TRUE(m_runs.isEmpty());

    // Success: the sheet closes by itself and the download restarts once.
    m_controller->acceptInstallation();
    m_controller->startInstallation();
    m_plugIns->finish(QStringLiteral("install"), true);
    EXPECT_FALSE(m_controller->showPluginInstallationSheet());
    EXPECT_EQ(m_runs.size(), 1);
    EXPECT_EQ(download().status(), Status::starting);
}
