#include "../../Models/Settings/UsageRecorder.h"
#include "../../Processing/Transcriber/TranscriberFixture.h"

#include "Features/History/Models/Model.h"
#include "Features/WatchFolders/Models/Settings.h"
#include "Features/WatchFolders/Models/State.h"
#include "Features/WatchFolders/Services/Service.h"
#include "Features/WatchFolders/Services/Worker.h"
#include "Utilities/FileSystem/Directories.h"

#include "Core/Error.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace TranscriberTesting;
using WatchFolders::WatchedFolder;

namespace {

using namespace std::chrono_literals;

// Every wait but the debounce a tenth as long; counts the periodic rescans.
class ScaledTimers final : public WatchFolders::MonitorTimers {
public:
    std::unique_ptr<QTimer> make(Wait wait, double seconds) const override
    {
        auto timer = MonitorTimers::make(wait, wait == Wait::debounce ? seconds : seconds * 0.1);
        if (wait == Wait::rescan)
            QObject::connect(timer.get(), &QTimer::timeout, [rescans = rescans] { ++*rescans; });
        return timer;
    }
    std::shared_ptr<int> rescans = std::make_shared<int>(0);
};

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList jobFolders()
{
    return QDir(Directories::jobs()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

class WatchFolderRun : public TranscriberTest {
protected:
    void SetUp() override
    {
        TranscriberTest::SetUp();
        for (const QString& folder : jobFolders())
            QDir(Directories::jobs() + u'/' + folder).removeRecursively();
        m_script->tokens = {{QStringLiteral(" Hello"), 0.0, 0.5}, {QStringLiteral(" world."), 0.5, 1.0}};
        inbox = folder(QStringLiteral("Inbox"));
        section().addFolder(watched(inbox));
        section().setExportFormat(QStringLiteral("srt"));
        section().setDebounceDelay(0.3);
    }

    void TearDown() override
    {
        service.stop();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !section().state()->isBusy(); }, 30s));
        TranscriberTest::TearDown();
    }

    WatchFolders::Settings& section() const { return *m_settings->watchFolders(); }

    QString folder(const QString& name) const
    {
        const QString path = QDir(m_dir.path()).canonicalPath() + u'/' + name;
        QDir().mkpath(path);
        return path;
    }

    static WatchedFolder watched(const QString& path)
    {
        return WatchedFolder::make(QUrl::fromLocalFile(path), QFile::encodeName(path));
    }

    WatchFolders::Worker::Services workerServices() const
    {
        WatchFolders::Worker::Services services;
        services.activeModel = [script = m_script](::Settings&) {
            return std::make_shared<VoiceConfig::ModelSettings>(Sonari::AnyVoiceModel(ScriptedModel(script)));
        };
        return services;
    }

    void startService(WatchFolders::Worker::Services worker)
    {
        WatchFolders::WatchFolderManager::Services services;
        services.monitor.timers = timers;
        services.timers = timers;
        services.worker = std::move(worker);
        service.setServices(services);
        service.setup(*m_settings);
    }

    // Files that are there when monitoring starts are not new.
    void waitUntilWatching()
    {
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return service.manager() && !service.manager()->monitor().watchedPaths().isEmpty(); }));
    }

    // A second of tone made elsewhere and moved in whole.
    QString arrive(const QString& name, const QString& into, int hertz = 440)
    {
        const QString made = media(name, TestSupport::tone(hertz, 1, 16000));
        const QString path = into + u'/' + name;
        EXPECT_TRUE(QFile::rename(made, path));
        return path;
    }

    // Runs one worker over `files`, queued in this order, to its end.
    void work(const QStringList& files, WatchFolders::Worker::Services services, const QString& format = "srt")
    {
        WatchFolders::Config config = WatchFolders::Config::snapshot(section());
        config.exportFormat = format;
        section().state()->setQueue(files);
        auto* worker = new WatchFolders::Worker(config, *m_settings, *section().state(),
            {{inbox, section().folders().at(0)}}, std::make_shared<WatchFolders::ProcessedFiles>(), services);
        bool finished = false;
        QObject::connect(worker, &WatchFolders::Worker::finished, [&] { finished = true; });
        worker->process();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return finished; }, 60s));
    }

    qsizetype countLogged(const QString& prefix) const
    {
        const QStringList messages = log.messages();
        return std::count_if(
            messages.cbegin(), messages.cend(), [&](const QString& line) { return line.startsWith(prefix); });
    }

    QString inbox;
    std::shared_ptr<ScaledTimers> timers = std::make_shared<ScaledTimers>();
    WatchFolders::Service service;
    UsageRecorder recorder;
    TestSupport::LogCapture log{"orvanta.WatchFolders"};
};

} // namespace

TEST_F(WatchFolderRun, ARecordingDroppedInAFolderGetsItsSubtitlesBesideIt)
{
    startService(workerServices());
    waitUntilWatching();
    arrive(QStringLiteral("recording.wav"), inbox);

    const QString srt = inbox + QStringLiteral("/recording.srt");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(srt); }, 60s));
    const QString text = readAll(srt);
    EXPECT_TRUE(text.contains(QStringLiteral("00:00:00,000 --> 00:00:01,000"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Hello world."))) << qPrintable(text);

    arrive(QStringLiteral("recording.mp3"), inbox);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return QFile::exists(inbox + QStringLiteral("/recording_transcript_1.srt")); }, 60s));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !section().state()->isBusy(); }, 30s));
    EXPECT_TRUE(jobFolders().isEmpty()) << qPrintable(jobFolders().join(u' '));
    EXPECT_EQ(countLogged(QStringLiteral("Created transcription job for: ")), 2);
}

TEST_F(WatchFolderRun, AFileIsTranscribedOnceUntilItIsRewritten)
{
    startService(workerServices());
    waitUntilWatching();
    const QString path = arrive(QStringLiteral("memo.wav"), inbox);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(inbox + QStringLiteral("/memo.srt")); }, 60s));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !section().state()->isBusy(); }, 30s));

    // Its own export changed the folder; the periodic rescans look again.
    const int seen = *timers->rescans;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return *timers->rescans >= seen + 3; }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !section().state()->isBusy(); }, 30s));
    EXPECT_EQ(countLogged(QStringLiteral("Created transcription job for: ")), 1);
    EXPECT_EQ(QDir(inbox).entryList(QDir::Files).size(), 2);

    ASSERT_TRUE(QFile::remove(path));
    arrive(QStringLiteral("memo.wav"), inbox, 880);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return QFile::exists(inbox + QStringLiteral("/memo_transcript_1.srt")); }, 60s));
}

struct FormatCase {
    const char* source;
    const char* format;
    const char* output;
};

void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.source << " as \"" << c.format << '"';
}

class ExportFormats : public WatchFolderRun, public ::testing::WithParamInterface<FormatCase> { };

TEST_P(ExportFormats, NameTheExportAfterTheSourceWithTheFormatsExtension)
{
    const QString source = arrive(QString::fromLatin1(GetParam().source), inbox);

    work({source}, workerServices(), QString::fromLatin1(GetParam().format));

    const QString output = inbox + u'/' + QString::fromLatin1(GetParam().output);
    ASSERT_TRUE(QFile::exists(output)) << qPrintable(QDir(inbox).entryList().join(u' '));
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_TRUE(content.contains("Hello world.")) << content.constData() << qPrintable(log.messages().join(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(Names, ExportFormats,
    ::testing::Values(FormatCase{"talk.final.mp4", "md", "talk.final.md"}, FormatCase{"a.wav", "TXT", "a.txt"},
        FormatCase{"b.wav", "doc", "b.txt"}, FormatCase{"c.wav", "", "c.txt"}, FormatCase{"e.flac", "vtt", "e.vtt"}));

TEST_F(WatchFolderRun, KeptJobsAreListedInTheHistory)
{
    section().setAddToHistory(true);
    work({arrive(QStringLiteral("kept.wav"), inbox)}, workerServices());

    EXPECT_EQ(jobFolders().size(), 1);
    History::Model history;
    QFuture<void> loaded = history.load();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return loaded.isFinished(); }, 30s));
    EXPECT_EQ(history.sourceItems().size(), 1);
}

TEST_F(WatchFolderRun, AFailureIsRecordedOnItsFolderAndTheQueueGoesOn)
{
    m_script->failOnRun = 0;
    const QString first = arrive(QStringLiteral("first.wav"), inbox);
    const QString second = arrive(QStringLiteral("second.wav"), inbox, 660);

    work({first, second}, workerServices());

    const auto error = section().folders().at(0).lastError;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("Failed to process file: "))) << qPrintable(*error);
    EXPECT_FALSE(QFile::exists(inbox + QStringLiteral("/first.srt")));
    EXPECT_TRUE(QFile::exists(inbox + QStringLiteral("/second.srt")));
    const auto reports = recorder.reports();
    const auto named = [&](const char* name) {
        return std::count_if(reports.cbegin(), reports.cend(),
            [&](const UsageReport& report) { return report.name == QLatin1String(name); });
    };
    EXPECT_EQ(named("App_watchedFolder_failed"), 1);
    EXPECT_EQ(named("App_watchedFolders_success"), 1);
    EXPECT_TRUE(jobFolders().isEmpty());
}

TEST_F(WatchFolderRun, AStoppedRunIsNeitherExportedNorRecordedOnTheFolder)
{
    WatchFolders::Worker::Services services = workerServices();
    services.stop.request_stop();
    recorder.clear();

    work({arrive(QStringLiteral("stopped.wav"), inbox)}, services);

    EXPECT_FALSE(QFile::exists(inbox + QStringLiteral("/stopped.srt")));
    EXPECT_FALSE(section().folders().at(0).lastError);
    EXPECT_EQ(recorder.reports(),
        (QList<UsageReport>{{QStringLiteral("App_watchedFolders_failed"), {{QStringLiteral("fileExt"), "wav"}}}}));
}

TEST_F(WatchFolderRun, AnExportThatCannotBeWrittenIsAFailureAndTheJobIsKept)
{
    WatchFolders::Worker::Services services = workerServices();
    services.writeExport = [](const QUrl&, const QString&, const QByteArray&) -> QString {
        throw Core::Error(QStringLiteral("No space left on device"));
    };

    work({arrive(QStringLiteral("full.wav"), inbox)}, services);

    EXPECT_EQ(section().folders().at(0).lastError, QStringLiteral("Failed to write export: No space left on device"));
    EXPECT_EQ(jobFolders().size(), 1);
    EXPECT_TRUE(QDir(inbox).entryList({QStringLiteral("*.srt")}, QDir::Files).isEmpty());
}

TEST_F(WatchFolderRun, AFailureLandsOnTheFolderThatHoldsTheFile)
{
    const WatchedFolder rec = watched(QStringLiteral("/x/rec"));
    const WatchedFolder recordings = watched(QStringLiteral("/x/recordings"));
    WatchFolders::Worker worker(WatchFolders::Config::snapshot(section()), *m_settings, *section().state(),
        {{QStringLiteral("/x/rec"), rec}, {QStringLiteral("/x/recordings"), recordings}}, nullptr, workerServices());

    EXPECT_EQ(worker.findWatchedFolder(QUrl::fromLocalFile(QStringLiteral("/x/recordings/a.mp4"))), recordings);
    EXPECT_EQ(worker.findWatchedFolder(QUrl::fromLocalFile(QStringLiteral("/x/rec/a.mp4"))), rec);
    EXPECT_FALSE(worker.findWatchedFolder(QUrl::fromLocalFile(QStringLiteral("/x/rec/sub/a.mp4"))));
    // The current list serves when the worker's own map has no such folder.
    EXPECT_EQ(
        worker.findWatchedFolder(QUrl::fromLocalFile(inbox + QStringLiteral("/a.mp4"))), section().folders().at(0));
}

TEST_F(WatchFolderRun, SettingsChangesRestartMonitoringOnlyForOtherFolders)
{
    const QStringList startUp{QStringLiteral("Folder paths changed, restarting monitoring"),
        QStringLiteral("Transcription queue cleared"), QStringLiteral("Stopped monitoring watched folders"),
        QStringLiteral("Starting to monitor 1 folders")};
    startService(workerServices());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.messages().size() >= 4; }));
    EXPECT_EQ(log.messages().mid(0, 4), startUp);
    ASSERT_TRUE(service.manager());

    // A format change takes effect without a restart; waiting files stay.
    section().state()->setQueue({QStringLiteral("/elsewhere/waiting.mp4")});
    section().setExportFormat(QStringLiteral("vtt"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return service.manager()->config().exportFormat == "vtt"; }));
    EXPECT_EQ(countLogged(QStringLiteral("Folder paths changed")), 1);
    EXPECT_EQ(section().state()->queue(), QStringList{QStringLiteral("/elsewhere/waiting.mp4")});

    // Another folder restarts and drops the waiting files.
    section().addFolder(watched(folder(QStringLiteral("Second"))));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return countLogged(QStringLiteral("Starting to monitor 2 folders")) == 1; }));
    EXPECT_TRUE(section().state()->queue().isEmpty());

    // Switched off: the manager goes.
    section().setIsEnabled(false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return service.manager() == nullptr; }));
}

TEST_F(WatchFolderRun, NothingRunsWhileTheFeatureIsOff)
{
    section().setIsEnabled(false);
    startService(workerServices());
    TestSupport::processPendingEvents();
    EXPECT_EQ(service.manager(), nullptr);
    EXPECT_TRUE(log.messages().isEmpty());
}
