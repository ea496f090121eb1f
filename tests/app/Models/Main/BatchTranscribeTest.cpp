/*
 * Runs whole batches through BatchTranscribe with a scripted model and checks the files, job
 * stages, dialogs, notifications and usage reports that come out. Files are dropped into the
 * batch, transcribed one after another, exported to an intermediate folder and then moved to the
 * folder the user chose. The fixture swaps the shared file panels and notification service for
 * fakes and puts the old notifications back afterwards. Because drops and runs finish later than
 * the calls that start them, the tests go through helpers that wait, and background work must end
 * before the fakes are removed.
 */
#include "BatchFakes.h"

#include "../../Processing/Transcriber/TranscriberFixture.h"
#include "../../Services/Notifications/FakeNotificationCenter.h"
#include "../Settings/UsageRecorder.h"

#include "Screens/Main/Models/BatchFilesModel.h"
#include "Screens/Main/Models/Main.h"
#include "Screens/Main/Models/TranscribeJobFactory.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Services/Notifications/Notifications.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>

using namespace TranscriberTesting;
using Model::BatchTranscribe;
using Stage = Model::TranscribeStatus::Stage;
using Format = Exporter::Format;
using BatchExportType = BatchTranscribe::ExportType;

namespace {

// A file that cannot be opened reads as empty, so a check for contained text fails instead of
// passing by accident.
QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Hidden files are listed too, so a leftover temporary file with a leading dot would break the
// exact comparisons. The list is sorted by name.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

class BatchTest : public TranscriberTest {
protected:
    // The base fixture runs first because the steps after it use its folder, script and settings.
    // The fakes are in place before Main and the batch are built, and the batch comes last since
    // it is built on Main.
    void SetUp() override
    {
        TranscriberTest::SetUp();
        FilePanels::setShared(panels);
        auto center = std::make_unique<FakeNotificationCenter>();
        // A plain pointer, taken before ownership moves into Notifications. It is valid until
        // TearDown() puts the previous service back.
        notifications = center.get();
        m_previousNotifications = Notifications::replaceShared(std::make_unique<Notifications>(std::move(center)));
        main = std::make_unique<Model::Main>(nullptr, std::make_shared<Model::TranscribeJobFactory>());
        // Main gets the address of a member declared before it, so the history outlives it.
        main->setHistory(&history);
        destination = m_dir.filePath(QStringLiteral("chosen"));
        QDir().mkpath(destination);
        panels->openAnswer = {QUrl::fromLocalFile(destination)};
        batch = makeBatch();
    }

    void TearDown() override
    {
        // The order matters: background work ends while the fakes still stand, then the batch goes
        // before the Main it refers to, and only then are the shared services put back.
        settle();
        batch.reset();
        main.reset();
        Notifications::replaceShared(std::move(m_previousNotifications));
        FilePanels::setShared(nullptr);
        TranscriberTest::TearDown();
    }

    std::unique_ptr<BatchTranscribe> makeBatch()
    {
        BatchTranscribe::Services services;
        // Each call makes new model settings around the same script, so the run count and the
        // planned failures or holds carry over from file to file and from run to run.
        services.activeModel = [script = m_script](::Settings&) {
            return std::make_shared<VoiceConfig::ModelSettings>(Sonari::AnyVoiceModel(ScriptedModel(script)));
        };
        // The batch shares this object with the test, so an answer set later still applies.
        services.conflicts = asker;
        services.exportsFolder = intermediate();
        return std::make_unique<BatchTranscribe>(*main, *m_settings, services);
    }

    // Lets the work that runs beside a run end (the notification posts, the
    // transcriber's steps after a job): it reads what the fixture replaces.
    static void settle()
    {
        // The pool is emptied first, because its tasks may leave events for this thread. In the
        // other order those events would still be waiting.
        QThreadPool::globalInstance()->waitForDone(30000);
        TestSupport::processPendingEvents();
    }

    // Only names the path. The fixture does not create the folder, which lets a test check that a
    // run without exports leaves it absent.
    QString intermediate() const { return m_dir.filePath(QStringLiteral("cache/BatchExports")); }

    // A one-second tone at `path` (relative to the test's media folder).
    QString tone(const QString& path) { return media(path, TestSupport::tone(440, 1, 16000)); }

    // Waits until the list has grown by the number of paths. Each path must therefore be new to
    // the batch and acceptable to it: a duplicate would not raise the count and the wait would
    // time out.
    void add(const QStringList& paths)
    {
        const qsizetype before = batch->urls().size();
        for (const QString& path : paths)
            batch->dropped(QUrl::fromLocalFile(path));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return batch->urls().size() == before + paths.size(); }));
    }

    // Fails if the run is refused at the start or is still going after two minutes. An ASSERT here
    // ends only this helper, so the calling test goes on.
    void runToEnd()
    {
        ASSERT_TRUE(batch->transcribe());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !batch->isRunning(); }, std::chrono::seconds(120)));
    }

    QList<NotificationRequest> batchNotifications() const
    {
        // The condition never holds, so this spends the full 200 ms. A surplus notification gets
        // time to arrive, which matters where the test expects one or none.
        TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(200));
        return notifications->posted();
    }

    std::shared_ptr<FakeBatchPanels> panels = std::make_shared<FakeBatchPanels>();
    std::shared_ptr<FakeConflictAsker> asker = std::make_shared<FakeConflictAsker>();
    FakeNotificationCenter* notifications = nullptr;
    CountingHistory history;
    std::unique_ptr<Model::Main> main;
    std::unique_ptr<BatchTranscribe> batch;
    QString destination;

private:
    // Owned here while the fake is installed, and handed back in TearDown().
    std::unique_ptr<Notifications> m_previousNotifications;
};

TEST_F(BatchTest, ThreeFilesBecomeThreeExportsNamedAfterTheirSources)
{
    UsageRecorder usage;
    add({tone(QStringLiteral("a/first.wav")), tone(QStringLiteral("a/second.wav")),
        tone(QStringLiteral("a/third.wav"))});
    EXPECT_EQ(batch->durations().size(), 3);
    // The tones last one second; the margin of 0.05 allows for the way a length is measured.
    for (const double duration : batch->durations())
        EXPECT_NEAR(duration, 1.0, 0.05);

    runToEnd();
    EXPECT_EQ(batch->batchState(), BatchTranscribe::BatchProcessState::completed);
    EXPECT_EQ(filesIn(destination),
        (QStringList{QStringLiteral("first.txt"), QStringLiteral("second.txt"), QStringLiteral("third.txt")}));
    // The word searched for marks transcript text, so an empty or placeholder file would not pass.
    for (const QString& name : filesIn(destination))
        EXPECT_TRUE(readText(QDir(destination).filePath(name)).contains(QStringLiteral("chunk")));
    for (const QUrl& url : batch->urls())
        EXPECT_EQ(batch->job(url)->status()->stage(), Stage::done);
    // Nothing is left behind in the intermediate folder; it is the user's own.
    EXPECT_TRUE(filesIn(intermediate()).isEmpty());
    EXPECT_EQ(QFileInfo(intermediate()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_TRUE(batch->sandboxExportedFiles().isEmpty());
    // Three files, but one history reload and one folder question: both belong to the run, not to
    // the file.
    EXPECT_EQ(history.loads, 1);
    EXPECT_EQ(panels->foldersAsked(), 1);
    EXPECT_EQ(panels->opened.last().prompt, QStringLiteral("Select"));
    // Must hold before the next line takes the first element.
    ASSERT_EQ(batchNotifications().size(), 1);
    EXPECT_EQ(notifications->posted().first().body, QStringLiteral("Batch transcription finished"));

    const QList<UsageReport> reports = usage.reports();
    EXPECT_TRUE(reports.contains(UsageReport{QStringLiteral("App_batchTranscribe_transcribe_started"),
        {{QStringLiteral("filesCount"), QStringLiteral("3")}}}));
    // The start is reported once with the file count, while the export is reported once per file.
    EXPECT_EQ(std::count_if(reports.cbegin(), reports.cend(),
                  [](const UsageReport& r) { return r.name == QStringLiteral("App_Transcript_BatchExport_clicked"); }),
        3);
}

TEST_F(BatchTest, DocumentsCarryTheSourcesNameAndTwoSourcesOfOneNameBothArrive)
{
    batch->selectExport(BatchExportType::segments, Format::html);
    add({tone(QStringLiteral("one/talk.wav")), tone(QStringLiteral("two/talk.wav"))});
    runToEnd();
    // The second talk.wav is numbered instead of replacing the first. "talk (2).html" sorts first
    // because a space comes before a dot.
    EXPECT_EQ(filesIn(destination), (QStringList{QStringLiteral("talk (2).html"), QStringLiteral("talk.html")}));
    // A clash between two files of the same batch is settled by the number; the question is kept
    // for files that were there before.
    EXPECT_TRUE(asker->asked.isEmpty());
    const QString page = readText(QDir(destination).filePath(QStringLiteral("talk.html")));
    EXPECT_TRUE(page.contains(QStringLiteral("talk"))) << qPrintable(page.left(400));
    // The temporary name never reaches the document.
    const QString intermediateName = QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-");
    EXPECT_FALSE(page.contains(QRegularExpression(intermediateName)));
}

TEST_F(BatchTest, AnExistingFileIsAskedAboutOnce)
{
    for (const auto answer :
        {BatchTranscribe::FileConflictResolution::skip, BatchTranscribe::FileConflictResolution::overwrite}) {
        SCOPED_TRACE(answer == BatchTranscribe::FileConflictResolution::skip ? "skip" : "overwrite");
        asker->asked.clear();
        asker->answer = answer;
        // The second pass drops the same paths again. In the old batch they would be duplicates
        // and add() would never see the list grow.
        batch = makeBatch();
        const QString existing = QDir(destination).filePath(QStringLiteral("talk.txt"));
        // Clears what the first pass left, so that again only talk.txt exists when the run starts.
        QFile::remove(existing);
        QFile::remove(QDir(destination).filePath(QStringLiteral("other.txt")));
        {
            // The inner block closes the file, so its text is on disk before the run looks at it.
            QFile file(existing);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("kept by the user");
        }
        add({tone(QStringLiteral("c/talk.wav")), tone(QStringLiteral("c/other.wav"))});
        runToEnd();
        // Only talk.txt was already there, so other.txt is written without a question.
        EXPECT_EQ(asker->asked, QStringList{QStringLiteral("talk.txt")});
        if (answer == BatchTranscribe::FileConflictResolution::skip)
            EXPECT_EQ(readText(existing), QStringLiteral("kept by the user"));
        else
            EXPECT_TRUE(readText(existing).contains(QStringLiteral("chunk")));
        EXPECT_TRUE(QFileInfo::exists(QDir(destination).filePath(QStringLiteral("other.txt"))));
        // No temporary file stays beside the user's files.
        EXPECT_EQ(filesIn(destination), (QStringList{QStringLiteral("other.txt"), QStringLiteral("talk.txt")}));
        EXPECT_FALSE(batch->alert().isVisible());
        EXPECT_TRUE(filesIn(intermediate()).isEmpty());
    }
}

TEST_F(BatchTest, AFailingFileStaysFailedAndUnexportedAndTheRunGoesOn)
{
    // Runs are counted from zero, so 1 makes the second file, two.wav, fail.
    m_script->failOnRun = 1;
    add({tone(QStringLiteral("d/one.wav")), tone(QStringLiteral("d/two.wav")), tone(QStringLiteral("d/three.wav"))});
    runToEnd();
    EXPECT_EQ(batch->job(batch->urls().at(1))->status()->stage(), Stage::failed);
    EXPECT_EQ(filesIn(destination), (QStringList{QStringLiteral("one.txt"), QStringLiteral("three.txt")}));
    // One failure neither stops the final notification nor raises an alert; it shows only in the
    // stage of that job.
    EXPECT_EQ(batchNotifications().size(), 1);
    EXPECT_FALSE(batch->alert().isVisible());
}

TEST_F(BatchTest, WhenEveryFileFailsNoFolderIsAsked)
{
    TestSupport::LogCapture log("orvanta.BatchTranscribe");
    QStringList broken;
    for (const QString& name : {QStringLiteral("bad1.wav"), QStringLiteral("bad2.wav")}) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The name says WAV but the content is plain text. The drop accepts it, since the file
        // exists, and the failure comes later.
        file.write("this is no audio at all");
        broken << path;
    }
    add(broken);
    // An unreadable file gets the duration 0 and not a missing entry, which keeps durations in
    // step with urls.
    EXPECT_EQ(batch->durations(), (QList<double>{0, 0}));
    runToEnd();
    for (const QUrl& url : batch->urls())
        EXPECT_EQ(batch->job(url)->status()->stage(), Stage::failed);
    EXPECT_EQ(panels->foldersAsked(), 0);
    EXPECT_TRUE(batchNotifications().isEmpty());
    // Lets background work finish before the log is read.
    settle();
    EXPECT_TRUE(log.messages().contains(QStringLiteral("All jobs in the batch failed.")));
    // Completed means that the run came to its end, not that any file succeeded.
    EXPECT_EQ(batch->batchState(), BatchTranscribe::BatchProcessState::completed);
}

TEST_F(BatchTest, CancelThenAnImmediateRestartRunsOneLoop)
{
    // Holds the model from the very first run, so the cancel below meets a job in the middle of
    // its work.
    m_script->holdFromRun = 0;
    add({tone(QStringLiteral("e/one.wav")), tone(QStringLiteral("e/two.wav"))});
    ASSERT_TRUE(batch->transcribe());
    // Waits until a run is really held in the model; a cancel before that would test a different
    // moment.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_script->holding.load() == 1; }, std::chrono::seconds(60)));
    const auto first = batch->job(batch->urls().at(0));
    const auto second = batch->job(batch->urls().at(1));
    ASSERT_TRUE(first && second);

    batch->cancel();
    // The running job turns cancelled at once. The second had not begun, so it goes back to none
    // and is not marked as cancelled.
    EXPECT_EQ(first->status()->stage(), Stage::cancelled);
    EXPECT_EQ(second->status()->stage(), Stage::none);
    // The first loop still ends its file: no second one may start meanwhile.
    EXPECT_FALSE(batch->canTranscribe());
    EXPECT_FALSE(batch->transcribe());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !batch->isRunning(); }, std::chrono::seconds(60)));
    // Checked again after the loop has ended: its last steps must not overwrite the stages that
    // cancel() set.
    EXPECT_EQ(first->status()->stage(), Stage::cancelled);
    EXPECT_EQ(second->status()->stage(), Stage::none);
    EXPECT_EQ(batch->batchState(), BatchTranscribe::BatchProcessState::cancelled);
    // Only the held file reached the model; the loop did not go on to the second.
    EXPECT_EQ(m_script->runs, 1);
    EXPECT_EQ(history.loads, 0);
    EXPECT_EQ(panels->foldersAsked(), 0);
    EXPECT_TRUE(batchNotifications().isEmpty());

    // Once it has ended, a new run makes new jobs of both and runs them once.
    m_script->holdFromRun.reset();
    runToEnd();
    // One cancelled run plus one for each of the two files: 1 + 2 = 3.
    EXPECT_EQ(m_script->runs, 3);
    EXPECT_NE(batch->job(batch->urls().at(0)), first);
    EXPECT_EQ(batch->batchState(), BatchTranscribe::BatchProcessState::completed);
    EXPECT_EQ(filesIn(destination), (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
}

TEST_F(BatchTest, ASecondRunExportsDoneFilesAgainWithoutTranscribingThem)
{
    // Captures from the info level up, since the message about skipping is expected at that level.
    TestSupport::LogCapture log("orvanta.BatchTranscribe", QtInfoMsg);
    add({tone(QStringLiteral("f/one.wav"))});
    runToEnd();
    const auto job = batch->job(batch->urls().first());
    // With the first export gone, a file found at the end must come from the second run, and no
    // conflict question arises whose default answer is to skip.
    QFile::remove(QDir(destination).filePath(QStringLiteral("one.txt")));
    runToEnd();
    // The finished job is reused, and the model's run count stays at 1.
    EXPECT_EQ(batch->job(batch->urls().first()), job);
    EXPECT_EQ(m_script->runs, 1);
    settle();
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Skipping job creation for already completed URL: one.wav")));
    EXPECT_TRUE(QFileInfo::exists(QDir(destination).filePath(QStringLiteral("one.txt"))));
}

TEST_F(BatchTest, WriteFailuresAreReportedNotSwallowed)
{
    add({tone(QStringLiteral("g/talk.wav"))});
    // An empty answer means that the user closed the folder dialog.
    panels->openAnswer = {};
    runToEnd();
    const auto job = batch->job(batch->urls().first());
    ASSERT_EQ(job->status()->stage(), Stage::done);
    // A cancelled folder choice keeps the export for later.
    ASSERT_EQ(batch->sandboxExportedFiles().size(), 1);

    // A single save into a place that cannot hold a file.
    const QString notAFolder = m_dir.filePath(QStringLiteral("plain-file"));
    {
        // A plain file used as if it were a folder: no path below it can be created, so writing
        // there fails regardless of permissions.
        QFile file(notAFolder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    panels->saveAnswer = QUrl::fromLocalFile(notAFolder + QStringLiteral("/talk.txt"));
    batch->saveIndividualTranscript(job, batch->urls().first());
    // The dialog suggests the source's name with the export's extension and opens in the source's
    // own folder.
    EXPECT_EQ(panels->saved.last().suggestedName, QStringLiteral("talk.txt"));
    EXPECT_EQ(panels->saved.last().directory, QFileInfo(batch->urls().first().toLocalFile()).absolutePath());
    EXPECT_TRUE(batch->alert().isVisible());
    EXPECT_EQ(batch->alert().title(), QStringLiteral("Export Failed"));

    // The batch folder cannot be written.
    batch->alert().setVisible(false);
    // The same plain file now serves as the chosen batch folder, which is a different failure with
    // a different title.
    panels->openAnswer = {QUrl::fromLocalFile(notAFolder)};
    batch->moveExportedFilesToUserSelectedLocation();
    EXPECT_EQ(batch->alert().title(), QStringLiteral("Permission Error"));
    // The export is still listed after the refused folder, so the user can choose another one.
    EXPECT_EQ(batch->sandboxExportedFiles().size(), 1);

    // An export whose file went missing counts as a failed move.
    batch->alert().setVisible(false);
    // The map's value is the path of the intermediate file. Deleting it leaves an entry with
    // nothing behind it.
    QFile::remove(batch->sandboxExportedFiles().begin().value());
    panels->openAnswer = {QUrl::fromLocalFile(destination)};
    batch->moveExportedFilesToUserSelectedLocation();
    EXPECT_EQ(batch->alert().title(), QStringLiteral("Export Warning"));
    // Unlike after the refused folder, the entry is dropped: with its file gone, another attempt
    // could not succeed.
    EXPECT_TRUE(batch->sandboxExportedFiles().isEmpty());
    EXPECT_TRUE(filesIn(destination).isEmpty());
}

TEST_F(BatchTest, ResetKeepsTheExportChoiceAndRemovesIntermediateFiles)
{
    add({tone(QStringLiteral("h/talk.wav"))});
    batch->selectExport(BatchExportType::subtitles, Format::vtt);
    // Closing the folder dialog leaves the export in the intermediate folder, so reset() has
    // something to remove.
    panels->openAnswer = {};
    runToEnd();
    ASSERT_EQ(filesIn(intermediate()).size(), 1);
    // Set only after the run. Set earlier, it would have kept the intermediate file from being
    // written.
    batch->setSkipExport(true);

    // Clears what belongs to the batch (files, durations, jobs, state) but leaves the user's
    // choices of type, format and skipping.
    batch->reset();
    EXPECT_TRUE(batch->urls().isEmpty());
    EXPECT_TRUE(batch->durations().isEmpty());
    EXPECT_TRUE(batch->batchJobs().isEmpty());
    EXPECT_EQ(batch->batchState(), BatchTranscribe::BatchProcessState::initial);
    EXPECT_EQ(batch->exportType(), BatchExportType::subtitles);
    EXPECT_EQ(batch->exportFormat(), Format::vtt);
    EXPECT_TRUE(batch->skipExport());
    EXPECT_EQ(batch->exportMenuLabel(), QStringLiteral("Subtitles (.vtt)"));
    EXPECT_TRUE(filesIn(intermediate()).isEmpty());
}

TEST_F(BatchTest, SkippingExportsWritesNothingButStillNotifies)
{
    batch->setSkipExport(true);
    add({tone(QStringLiteral("i/talk.wav"))});
    runToEnd();
    EXPECT_EQ(batch->job(batch->urls().first())->status()->stage(), Stage::done);
    // Checks the folder itself, not just its content: with exports skipped it is not even created.
    EXPECT_FALSE(QFileInfo::exists(intermediate()));
    EXPECT_EQ(panels->foldersAsked(), 0);
    EXPECT_EQ(batchNotifications().size(), 1);
}

TEST_F(BatchTest, DropsTakeOnlyExistingLocalFiles)
{
    UsageRecorder usage;
    const QString file = tone(QStringLiteral("j/talk.m4a"));
    const QString folder = m_dir.filePath(QStringLiteral("x.ov"));
    QDir().mkpath(folder);
    struct Case {
        const char* name;
        QUrl url;
    };
    // Each case fails differently: a directory that exists, a local path with nothing there, a
    // remote scheme, and a relative address without a scheme, which Qt does not treat as a local
    // file.
    const Case refused[] = {
        {"a folder", QUrl::fromLocalFile(folder)},
        {"a missing file", QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.wav")))},
        {"a web address", QUrl(QStringLiteral("https://example.com/talk.mp3"))},
        {"text parsed as an address", QUrl(QStringLiteral("talk.wav"))},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // Hidden again before each drop, so an alert left from the previous case cannot pass for
        // this one.
        batch->alert().setVisible(false);
        batch->dropped(c.url);
        // Checked right after the call, so a refusal must show before dropped() returns.
        EXPECT_TRUE(batch->alert().isVisible());
        EXPECT_EQ(batch->alert().message(), QStringLiteral("Failed to load the dropped file."));
    }
    add({file});
    // The same file a second time. The pause after it gives a wrongly accepted duplicate time to
    // appear in the list.
    batch->dropped(QUrl::fromLocalFile(file));
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(batch->urls(), QList<QUrl>{QUrl::fromLocalFile(file)});
    const QList<UsageReport> reports = usage.reports();
    const UsageReport added{
        QStringLiteral("BatchView_dragAndDropFile_added"), {{QStringLiteral("fileExt"), QStringLiteral("m4a")}}};
    // Two, although the list holds one file: the repeated drop is reported as well. The four
    // failures match the four refused cases.
    EXPECT_EQ(reports.count(added), 2);
    EXPECT_EQ(reports.count(UsageReport{QStringLiteral("BatchView_dragAndDropFile_failed"), {}}), 4);
}

TEST_F(BatchTest, ItemsDroppedOnTheMainWindowArriveOnceAndRowsFollowTheirJobs)
{
    const QList<QUrl> items{QUrl::fromLocalFile(tone(QStringLiteral("k/one.wav"))),
        QUrl::fromLocalFile(tone(QStringLiteral("k/two.wav"))),
        QUrl::fromLocalFile(tone(QStringLiteral("k/three.wav")))};
    main->openBatchTranscribeView(items);
    // Built while the batch is still empty, so its rows must come from following the batch and not
    // from an initial copy.
    Model::BatchFilesModel rows(*batch);
    batch->takeDroppedItems();
    // Taking the items empties Main's list, so they cannot be taken twice.
    EXPECT_TRUE(main->droppedItems().isEmpty());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return rows.rowCount() == 3; }));
    // Compared as a list, so the order of the drop must survive although the files are added
    // later.
    EXPECT_EQ(batch->urls(), items);
    const QModelIndex second = rows.index(1);
    EXPECT_EQ(second.data().toString(), QStringLiteral("two.wav"));
    EXPECT_EQ(second.data(Model::BatchFilesModel::IconRole).toString(), QStringLiteral("waveform"));
    EXPECT_EQ(second.data(Model::BatchFilesModel::DurationTextRole).toString(), QStringLiteral("00:01"));
    // Before the run no file has a job, so a row can be removed. After it the same role says
    // saveable.
    EXPECT_EQ(second.data(Model::BatchFilesModel::StatusRole).value<Model::BatchFilesModel::Status>(),
        Model::BatchFilesModel::Status::removable);

    // Removing the second row takes its duration with it.
    batch->remove(items.at(1));
    EXPECT_EQ(batch->urls(), (QList<QUrl>{items.at(0), items.at(2)}));
    // With the middle row gone, the first and third files and two durations remain.
    EXPECT_EQ(batch->durations().size(), 2);

    runToEnd();
    EXPECT_EQ(rows.index(0).data(Model::BatchFilesModel::StatusRole).value<Model::BatchFilesModel::Status>(),
        Model::BatchFilesModel::Status::saveable);
    // A file with a job stays listed.
    batch->remove(items.at(0));
    // Two rows were left before this call and two are left after it, so the removal was refused.
    EXPECT_EQ(rows.rowCount(), 2);
}

// These functions need no batch, so the test does without the fixture. The lists are compared in
// order because that is the order of the menu entries.
TEST(BatchExportChoices, MenusOfferTheirFormatsAndLabelTheChoice)
{
    using Model::BatchExport::formats;
    using Model::BatchExport::menuLabel;
    EXPECT_EQ(formats(BatchExportType::plain), (QList<Format>{Format::txt, Format::md, Format::html, Format::pdf}));
    EXPECT_EQ(formats(BatchExportType::segments),
        (QList<Format>{Format::txt, Format::md, Format::html, Format::pdf, Format::csv, Format::json}));
    // Subtitles share no format with the other two types, so a format is only meaningful together
    // with its type.
    EXPECT_EQ(formats(BatchExportType::subtitles), (QList<Format>{Format::srt, Format::sbv, Format::vtt}));
    EXPECT_EQ(menuLabel(BatchExportType::plain, Format::txt), QStringLiteral("Plain (.txt)"));
    EXPECT_EQ(menuLabel(BatchExportType::segments, Format::json), QStringLiteral("Segments (.json)"));
    EXPECT_EQ(menuLabel(BatchExportType::subtitles, Format::srt), QStringLiteral("Subtitles (.srt)"));
}

} // namespace
