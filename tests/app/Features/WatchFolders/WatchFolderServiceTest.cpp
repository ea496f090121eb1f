#include "../../Models/Settings/UsageRecorder.h"
#include "../../Processing/Transcriber/TranscriberFixture.h"

#include "Features/History/Models/Model.h"
#include "Models/Settings/WatchFolders/Settings.h"
#include "Models/Settings/WatchFolders/State.h"
#include "Features/WatchFolders/Services/Service.h"
#include "Features/WatchFolders/Services/Worker.h"
#include "Store/Files/FilesJobStore.h"
#include "Utilities/FileSystem/Directories.h"

#include "Core/Error.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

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

    void startService(WatchFolders::Worker::Services worker) { start(service, std::move(worker)); }

    // As the application starts: the pending files are read from their store
    // anew.
    void start(WatchFolders::Service& on, WatchFolders::Worker::Services worker)
    {
        WatchFolders::WatchFolderManager::Services services;
        services.monitor.timers = timers;
        services.timers = timers;
        services.worker = std::move(worker);
        on.setServices(services);
        on.setPendingFiles(std::make_shared<WatchFolders::PendingFiles>(pendingStore()));
        on.setup(*m_settings);
    }

    QString pendingStore() const { return m_dir.filePath(QStringLiteral("pending.sqlite")); }

    // Files that are there when monitoring starts are not new.
    void waitUntilWatching() { waitUntilWatching(service); }
    void waitUntilWatching(const WatchFolders::Service& on)
    {
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return on.manager() && !on.manager()->monitor().watchedPaths().isEmpty(); }));
    }

    // `count` files of `bytes`, made beside the inbox to be moved in at once.
    QStringList stage(int count, const QByteArray& bytes)
    {
        QStringList names;
        for (int index = 0; index < count; ++index) {
            names.append(QStringLiteral("clip%1.wav").arg(index, 4, 10, QLatin1Char('0')));
            QFile file(folder(QStringLiteral("Staging")) + u'/' + names.last());
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        return names;
    }

    void moveIn(const QStringList& names)
    {
        for (const QString& name : names)
            ASSERT_TRUE(QFile::rename(folder(QStringLiteral("Staging")) + u'/' + name, inbox + u'/' + name));
    }

    // The names of the exports in the inbox.
    QStringList exports() const { return QDir(inbox).entryList({QStringLiteral("*.srt")}, QDir::Files); }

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
        QList<QUrl> queue;
        for (const QString& file : files)
            queue.append(QUrl::fromLocalFile(file));
        section().state()->setQueue(queue);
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

// The folder's row says a file failed until a file of the folder goes
// through, in the same run or a later one (the error is stored).
TEST_F(WatchFolderRun, AFailureIsRecordedOnItsFolderUntilAFileOfItGoesThrough)
{
    m_script->failOnRun = 0;
    const QString first = arrive(QStringLiteral("first.wav"), inbox);

    work({first}, workerServices());

    const auto error = section().folders().at(0).lastError;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("Failed to process file: first.wav - "))) << qPrintable(*error);
    EXPECT_FALSE(QFile::exists(inbox + QStringLiteral("/first.srt")));

    const QString second = arrive(QStringLiteral("second.wav"), inbox, 660);
    work({second}, workerServices());
    EXPECT_TRUE(QFile::exists(inbox + QStringLiteral("/second.srt")));
    EXPECT_FALSE(section().folders().at(0).lastError) << qPrintable(*section().folders().at(0).lastError);
    const auto reports = recorder.reports();
    const auto named = [&](const char* name) {
        return std::count_if(reports.cbegin(), reports.cend(),
            [&](const UsageReport& report) { return report.name == QLatin1String(name); });
    };
    EXPECT_EQ(named("App_watchedFolder_failed"), 1);
    EXPECT_EQ(named("App_watchedFolders_success"), 1);
    EXPECT_TRUE(jobFolders().isEmpty());
}

TEST_F(WatchFolderRun, AFileThatCannotBeReadIsNamedInItsFoldersError)
{
    const QString notes = inbox + QStringLiteral("/notes.mp3");
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("These are notes, not sound.\n");
    }

    work({notes}, workerServices());

    const auto error = section().folders().at(0).lastError;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("Failed to process file: notes.mp3 - "))) << qPrintable(*error);
    EXPECT_GT(error->size(), QStringLiteral("Failed to process file: notes.mp3 - ").size()) << "the reason follows";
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
    const QUrl waiting = QUrl::fromLocalFile(QStringLiteral("/elsewhere/waiting.mp4"));
    section().state()->setQueue({waiting});
    section().setExportFormat(QStringLiteral("vtt"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return service.manager()->config().exportFormat == "vtt"; }));
    EXPECT_EQ(countLogged(QStringLiteral("Folder paths changed")), 1);
    EXPECT_EQ(section().state()->queue(), QList<QUrl>{waiting});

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

TEST_F(WatchFolderRun, ThousandsOfFilesDroppedAtOnceAreEachTakenOnceAcrossAQuit)
{
    constexpr int files = 5000;
    const QStringList names = stage(files, "RIFF");
    // Each file's job is asked for and refused at once, so that thousands
    // pass in seconds; a refused file is done with, as a transcribed one is.
    auto taken = std::make_shared<QHash<QString, int>>();
    WatchFolders::Worker::Services worker = workerServices();
    worker.makeJob = [taken](const QUrl& file, ::Settings&) {
        ++(*taken)[file.toLocalFile()];
        return QtFuture::makeExceptionalFuture<WatchFolders::Worker::JobPtr>(
            std::make_exception_ptr(Core::Error(QStringLiteral("unsupported input"))));
    };
    startService(worker);
    waitUntilWatching();

    moveIn(names);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return taken->size() >= 100; }, 120s));
    // The application quits with most of the files still to do.
    service.stop();
    ASSERT_LT(taken->size(), files);

    WatchFolders::Service restarted;
    start(restarted, worker);
    const bool allTaken = TestSupport::waitUntil([&] { return taken->size() >= files; }, 300s);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !section().state()->isBusy(); }, 60s));
    // Anything taken twice would be taken by now.
    const int seen = *timers->rescans;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return *timers->rescans >= seen + 2 && !section().state()->isBusy(); }));
    restarted.stop();

    ASSERT_TRUE(allTaken) << taken->size() << " of " << files << " taken";
    QStringList twice;
    for (auto it = taken->cbegin(); it != taken->cend(); ++it) {
        if (it.value() != 1)
            twice.append(it.key());
    }
    EXPECT_TRUE(twice.isEmpty()) << qPrintable(twice.mid(0, 10).join(u' '));
    EXPECT_TRUE(WatchFolders::PendingFiles(pendingStore()).pathsIn(inbox).isEmpty());
}

TEST_F(WatchFolderRun, FilesDroppedAtOnceAreEachExportedOnceAcrossAQuit)
{
    constexpr int files = 60;
    QFile tone(media(QStringLiteral("tone.wav"), TestSupport::tone(440, 0.3, 16000)));
    ASSERT_TRUE(tone.open(QIODevice::ReadOnly));
    const QStringList names = stage(files, tone.readAll());
    startService(workerServices());
    waitUntilWatching();

    moveIn(names);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return exports().size() >= 5; }, 120s));
    service.stop();
    EXPECT_TRUE(jobFolders().isEmpty()) << "no half-made job is left: " << qPrintable(jobFolders().join(u' '));
    ASSERT_LT(exports().size(), files);

    WatchFolders::Service restarted;
    start(restarted, workerServices());
    const bool allDone = TestSupport::waitUntil([&] { return exports().size() >= files; }, 300s);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !section().state()->isBusy(); }, 60s));
    restarted.stop();

    ASSERT_TRUE(allDone) << exports().size() << " of " << files << " exported";
    QStringList expected;
    for (const QString& name : std::as_const(names))
        expected.append(QFileInfo(name).completeBaseName() + QStringLiteral(".srt"));
    EXPECT_EQ(exports(), expected) << "each file exported once, under its own name";
    EXPECT_TRUE(jobFolders().isEmpty()) << qPrintable(jobFolders().join(u' '));
}

class QuitDuringATranscription : public WatchFolderRun, public ::testing::WithParamInterface<bool> { };

TEST_P(QuitDuringATranscription, RemovesItsJobAndTheNextStartTranscribesTheFileOnce)
{
    section().setAddToHistory(GetParam());
    m_script->holdFromRun = 0;
    startService(workerServices());
    waitUntilWatching();
    arrive(QStringLiteral("long.wav"), inbox);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_script->holding > 0; }, 60s));

    service.stop();

    EXPECT_TRUE(jobFolders().isEmpty()) << "no half-made job is left: " << qPrintable(jobFolders().join(u' '));
    EXPECT_TRUE(exports().isEmpty());

    m_script->holdFromRun.reset();
    WatchFolders::Service restarted;
    start(restarted, workerServices());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !exports().isEmpty(); }, 60s));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !section().state()->isBusy(); }, 30s));
    restarted.stop();
    EXPECT_EQ(exports(), QStringList{QStringLiteral("long.srt")});
    EXPECT_EQ(jobFolders().size(), GetParam() ? 1 : 0) << "only the finished job stays, where jobs are kept";
}

INSTANTIATE_TEST_SUITE_P(JobsKept, QuitDuringATranscription, ::testing::Bool());

// Where the last run ended: after the file was found, in the middle of its
// job, or after its export was written.
enum class CrashPoint { found, jobHalfMade, exported };

void PrintTo(CrashPoint point, std::ostream* out)
{
    *out << (point == CrashPoint::found ? "found" : point == CrashPoint::jobHalfMade ? "job half-made" : "exported");
}

class AfterACrash : public WatchFolderRun, public ::testing::WithParamInterface<CrashPoint> { };

TEST_P(AfterACrash, TheNextStartLeavesOneExportAndNoJob)
{
    const QString path = arrive(QStringLiteral("crash.wav"), inbox);
    const QByteArray native = QFile::encodeName(path);
    {
        // What the crashed run had kept of its work on the file.
        WatchFolders::PendingFiles pending(pendingStore());
        pending.add(inbox, {native});
        if (GetParam() != CrashPoint::found) {
            const auto job = makeJob({path});
            pending.setJob(native, std::dynamic_pointer_cast<Store::FilesJobStore>(job->store())->directory());
        }
        if (GetParam() == CrashPoint::exported) {
            const QByteArray written = QFile::encodeName(inbox + QStringLiteral("/crash.srt"));
            pending.setExport(native, written);
            QFile file(QFile::decodeName(written));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("1\n00:00:00,000 --> 00:00:01,000\nHello world.\n");
        }
        ASSERT_TRUE(Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(30)));
    }
    ASSERT_EQ(jobFolders().isEmpty(), GetParam() == CrashPoint::found);

    startService(workerServices());
    waitUntilWatching();

    ASSERT_TRUE(TestSupport::waitUntil([&] { return !exports().isEmpty() && !section().state()->isBusy(); }, 60s));
    // Anything still to come would come within two more rescans.
    const int seen = *timers->rescans;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return *timers->rescans >= seen + 2 && !section().state()->isBusy(); }));
    EXPECT_EQ(exports(), QStringList{QStringLiteral("crash.srt")});
    EXPECT_TRUE(jobFolders().isEmpty()) << qPrintable(jobFolders().join(u' '));
    EXPECT_FALSE(WatchFolders::PendingFiles(pendingStore()).contains(native));
}

INSTANTIATE_TEST_SUITE_P(
    Points, AfterACrash, ::testing::Values(CrashPoint::found, CrashPoint::jobHalfMade, CrashPoint::exported));

// How the store of the waiting files was damaged: bytes that are no
// database at all, or a database whose table pages were overwritten.
enum class Damage { noDatabase, brokenTable };

void PrintTo(Damage damage, std::ostream* out)
{
    *out << (damage == Damage::noDatabase ? "no database" : "broken table");
}

class ADamagedStore : public WatchFolderRun, public ::testing::WithParamInterface<Damage> { };

TEST_P(ADamagedStore, IsKeptAsideAndTheFilesWithoutATranscriptAreTranscribed)
{
    // Two files arrived and waited when the store broke; one was done.
    arrive(QStringLiteral("done.wav"), inbox);
    arrive(QStringLiteral("first.wav"), inbox);
    arrive(QStringLiteral("second.wav"), inbox, 660);
    QFile exported(inbox + QStringLiteral("/done.srt"));
    ASSERT_TRUE(exported.open(QIODevice::WriteOnly));
    exported.write("1\n00:00:00,000 --> 00:00:01,000\nDone before.\n");
    exported.close();
    {
        WatchFolders::PendingFiles pending(pendingStore());
        QList<QByteArray> paths;
        // Enough rows that the table spans pages of its own.
        for (int index = 0; index < 400; ++index)
            paths.append(QFile::encodeName(inbox + QStringLiteral("/gone%1.wav").arg(index)));
        pending.add(inbox, paths);
        pending.add(inbox, {QFile::encodeName(inbox + QStringLiteral("/first.wav")),
                               QFile::encodeName(inbox + QStringLiteral("/second.wav"))});
    }
    QFile store(pendingStore());
    ASSERT_TRUE(store.open(QIODevice::ReadWrite));
    if (GetParam() == Damage::noDatabase) {
        store.resize(0);
        store.write(QByteArray(8192, '\x5a'));
    } else {
        // Every page after the schema's.
        ASSERT_GT(store.size(), 8192);
        store.seek(4096);
        store.write(QByteArray(store.size() - 4096, '\xff'));
    }
    store.close();
    const QByteArray damaged = [&] {
        QFile file(pendingStore());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    startService(workerServices());
    waitUntilWatching();

    ASSERT_TRUE(TestSupport::waitUntil([&] { return exports().size() >= 3 && !section().state()->isBusy(); }, 60s))
        << qPrintable(log.messages().join(u'\n'));
    const int seen = *timers->rescans;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return *timers->rescans >= seen + 2 && !section().state()->isBusy(); }));
    EXPECT_EQ(exports(), (QStringList{QStringLiteral("done.srt"), QStringLiteral("first.srt"), QStringLiteral("second.srt")}));
    EXPECT_TRUE(readAll(inbox + QStringLiteral("/done.srt")).contains(QStringLiteral("Done before.")));
    EXPECT_TRUE(readAll(inbox + QStringLiteral("/first.srt")).contains(QStringLiteral("Hello world.")));

    // The damaged store is kept as it was, beside the new one, and named.
    const QFileInfo at(pendingStore());
    const QStringList kept = at.dir().entryList({at.fileName() + QStringLiteral(".bad-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << qPrintable(at.dir().entryList().join(u' '));
    QFile aside(at.dir().filePath(kept.first()));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);
    EXPECT_EQ(countLogged(QStringLiteral("The files waiting in watched folders could not be read; the store is kept as ")
                  + at.dir().filePath(kept.first())),
        1)
        << qPrintable(log.messages().join(u'\n'));
    // A table overwritten below a sound header is found only by the reading.
    EXPECT_EQ(countLogged(QStringLiteral("Failed to read the files waiting in watched folders")),
        GetParam() == Damage::brokenTable ? 1 : 0)
        << qPrintable(log.messages().join(u'\n'));
    service.stop();
    EXPECT_TRUE(WatchFolders::PendingFiles(pendingStore()).pathsIn(inbox).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ADamagedStore, ::testing::Values(Damage::noDatabase, Damage::brokenTable));

struct NameCase {
    const char* what;
    QByteArray source;
    const char* format;
    // Taken before the export comes.
    QByteArray taken;
    QByteArray output;
};

void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.what;
}

class FileSystemNames : public WatchFolderRun, public ::testing::WithParamInterface<NameCase> { };

TEST_P(FileSystemNames, AreTranscribedToAnExportBesideTheFile)
{
    const NameCase& c = GetParam();
    section().setExportFormat(QString::fromLatin1(c.format));
    // Made and moved in by bytes: a QString could not hold every such name.
    const QByteArray made = QFile::encodeName(media(QStringLiteral("named.wav"), TestSupport::tone(440, 1, 16000)));
    const QByteArray folder = QFile::encodeName(inbox) + '/';
    if (!c.taken.isEmpty()) {
        QFile file;
        ASSERT_TRUE(file.open(
            std::fopen(QByteArray(folder + c.taken).constData(), "w"), QIODevice::WriteOnly, QFile::AutoCloseHandle));
    }
    startService(workerServices());
    waitUntilWatching();

    ASSERT_EQ(std::rename(made.constData(), QByteArray(folder + c.source).constData()), 0);

    const QByteArray output = folder + c.output;
    struct stat info { };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ::stat(output.constData(), &info) == 0; }, 60s))
        << qPrintable(log.messages().join(u'\n'));
    QFile file;
    ASSERT_TRUE(file.open(std::fopen(output.constData(), "r"), QIODevice::ReadOnly, QFile::AutoCloseHandle));
    EXPECT_TRUE(file.readAll().contains("Hello world."));
    EXPECT_FALSE(section().folders().at(0).lastError);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !section().state()->isBusy(); }, 30s));
    EXPECT_TRUE(jobFolders().isEmpty());
    // Nothing hidden is left beside it.
    EXPECT_TRUE(QDir(inbox).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Names, FileSystemNames,
    ::testing::Values(NameCase{"a name that is no UTF-8", QByteArrayLiteral("caf\xe9 \xff.wav"), "srt", {},
                          QByteArrayLiteral("caf\xe9 \xff.srt")},
        NameCase{"the longest name", QByteArray(251, 'n') + ".wav", "srt", {}, QByteArray(251, 'n') + ".srt"},
        NameCase{"the longest name, its export's name taken", QByteArray(251, 'n') + ".wav", "srt",
            QByteArray(251, 'n') + ".srt", QByteArray(238, 'n') + "_transcript_1.srt"},
        NameCase{"the longest name and a longer extension", QByteArray(251, 'n') + ".wav", "html", {},
            QByteArray(250, 'n') + ".html"},
        // Cut where a letter begins, never inside one.
        NameCase{"the longest name in letters of two bytes", "x" + QByteArray("\xc3\xa9").repeated(125) + ".mp3",
            "html", {}, "x" + QByteArray("\xc3\xa9").repeated(124) + ".html"}));
