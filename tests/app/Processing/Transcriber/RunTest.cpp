#include "TranscriberFixture.h"

#include "Models/Transcriber/Chunker/FFMpegVADChunker.h"
#include "Models/Transcriber/MainHop.h"
#include "Models/TrascribeJob/Tasks.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Model/ArtefactKind.h"
#include "Store/Model/Link.h"
#include "Utilities/Media/MediaDuration.h"

#include "../../Models/Settings/UsageRecorder.h"
#include "../../Services/Notifications/FakeNotificationCenter.h"

#include "../../Features/Summarization/FakeLanguageModel.h"

#include "Features/Prompts/Models/Registry.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Services/AutoSummaryRunner.h"
#include "Features/Summarization/Services/AutoSummaryStreamHub.h"
#include "Features/Summarization/Services/Storage.h"
#include "Services/Notifications/Notifications.h"
#include "Utilities/LogCollector/Clipboard.h"

#include "TestSupport/BusyGlobalPool.h"
#include "TestSupport/LogCapture.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include "Sonari/AVFileSampler.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <cmath>

using namespace TranscriberTesting;
using Stage = Model::TranscribeStatus::Stage;
using Key = Model::JobTasks::JobTaskKey;

namespace {

// The stages the job's status passes through, each once in a row.
QList<Stage> recordStages(const Model::TranscribeJobPtr& job, QList<Stage>& stages)
{
    stages = {job->status()->stage()};
    QObject::connect(
        job->status(), &Model::TranscribeStatus::stageChanged, job.get(), [&stages, status = job->status()] {
            if (stages.isEmpty() || stages.last() != status->stage())
                stages.append(status->stage());
        });
    return stages;
}

QList<UsageReport> named(const QList<UsageReport>& reports, const QString& name)
{
    QList<UsageReport> result;
    for (const UsageReport& report : reports)
        if (report.name == name)
            result.append(report);
    return result;
}

class RecordingClipboard final : public Clipboard {
public:
    bool setText(const QString& text) override
    {
        m_texts.append(text);
        return true;
    }
    QStringList texts() const { return m_texts; }

private:
    QStringList m_texts;
};

double rms(const QString& path)
{
    const std::vector<float> samples = Sonari::AVFileSampler(path).readSamples();
    double sum = 0;
    for (float v : samples)
        sum += double(v) * v;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// ffmpeg arguments for 2 s of a recording's two tracks: a tone on "Voice",
// silence on "system audio".
QStringList twoTracks()
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=440:duration=2:sample_rate=16000"), QStringLiteral("-f"), QStringLiteral("lavfi"),
        QStringLiteral("-i"), QStringLiteral("anullsrc=r=16000:cl=mono:d=2"), QStringLiteral("-t"), QStringLiteral("2"),
        QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"),
        QStringLiteral("-metadata:s:a:0"), QStringLiteral("title=Voice"), QStringLiteral("-metadata:s:a:1"),
        QStringLiteral("title=system audio")};
}

using RunTest = TranscriberTest;

TEST_F(RunTest, AFileWithSilencesIsTranscribedChunkByChunkOnTheTracksTimeline)
{
    UsageRecorder usage;
    m_settings->general()->setAudioPreProcessing(true);
    const auto job = makeJob({media(QStringLiteral("talk.wav"), tonesWithSilences())});
    QList<Stage> stages;
    recordStages(job, stages);

    run(job, defaultConfig());

    EXPECT_EQ(stages, (QList<Stage>{Stage::none, Stage::transcoding, Stage::transcripting, Stage::done}));
    EXPECT_TRUE(job->isTranscoded());
    EXPECT_TRUE(job->isTranscribed());
    EXPECT_TRUE(job->isReadyToRecognizeSpeakers());
    // One engine for the one track, one run per chunk.
    EXPECT_EQ(m_script->engines, 1);
    ASSERT_EQ(m_script->runs, 3);

    // Each segment lies 0.1 s after the start of its chunk on the track.
    const QList<Store::LinkableArtefact> originals = job->originals();
    const auto transcoding = originals.first().link(Store::TranscodingLink());
    ASSERT_TRUE(transcoding);
    const QString kind = QStringLiteral("chunk_") + QFileInfo(transcoding->binaryPath()).completeBaseName();
    const QList<Store::LinkableArtefact> chunks = job->store()->artefacts()->all(Store::CustomArtefactKind(kind));
    ASSERT_EQ(chunks.size(), 3);
    const Store::StoredJob record = recordOf(job->store());
    EXPECT_FALSE(record.isTranscribing) << "a finished run is no longer under way";
    ASSERT_EQ(record.segments.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_NEAR(record.segments[i].start, chunks[i].location().start + 100, 1) << i;
        EXPECT_NEAR(record.segments[i].end, chunks[i].location().start + 400, 1) << i;
    }
    EXPECT_EQ(job->transcript()->visibleSegments().size(), 3);
    EXPECT_EQ(job->status()->description(), QStringLiteral("Done"));

    const QList<UsageReport> completed = named(usage.reports(), QStringLiteral("App_Transcript_completed"));
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.first().parameters.value(QStringLiteral("voiceModel")), QStringLiteral("scripted-model"));
    EXPECT_EQ(completed.first().parameters.value(QStringLiteral("engine")), QStringLiteral("openAI"));
    EXPECT_EQ(completed.first().parameters.value(QStringLiteral("segmentCount")), QStringLiteral("3"));
    EXPECT_EQ(completed.first().parameters.value(QStringLiteral("category")), QStringLiteral("project"));
    EXPECT_TRUE(completed.first().parameters.contains(QStringLiteral("language")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !m_sounds->played().isEmpty(); }));
    EXPECT_EQ(m_sounds->played(), QStringList{QStringLiteral("end_transcription.mp3")});
}

TEST_F(RunTest, ARunStartedAsSoonAsTheJobIsMadeTranscribesEveryFileOfIt)
{
    QStringList inputs;
    for (int i = 0; i < 6; ++i)
        inputs.append(media(QStringLiteral("part%1.wav").arg(i), TestSupport::tone(440, 1, 16000)));
    // A batch starts its files this way: the job is still reading its
    // media's tracks when the run begins.
    const auto job = makeJob(inputs, Tracks::stillReading);

    run(job, defaultConfig());

    EXPECT_EQ(job->status()->stage(), Stage::done);
    EXPECT_EQ(m_script->runs, 6);
    EXPECT_EQ(recordOf(job->store()).segments.size(), 6);
}

TEST_F(RunTest, SpeakersRebuildTheTranscriptIntoTaggedSegmentsCutByTheUsersChoice)
{
    m_script->tokens = {{QStringLiteral(" Hello there."), 0.5, 1.5}, {QStringLiteral(" How are you?"), 2.0, 3.0},
        {QStringLiteral(" I am fine."), 6.0, 7.0}, {QStringLiteral(" Thanks a lot."), 7.5, 8.5}};
    m_speakers->speakers = {{0, QStringLiteral("A"), 0, 5000}, {1, QStringLiteral("B"), 5000, 9000}};
    const auto job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 10, 16000))});
    QList<Stage> stages;
    recordStages(job, stages);
    const std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory> sentences
        = Dorvel::SegmentsBuilder::SegmentationStrategyFactory::sentence();
    const auto config = Transcriber::config(*m_settings, ScriptedModel(m_script),
        {{&Transcriber::TranscriberConfig::shouldDiarize, std::any(true)},
            {&Transcriber::TranscriberConfig::segmentationStrategy, std::any(sentences)}});
    ASSERT_TRUE(config.shouldDiarize);

    run(job, config);

    EXPECT_EQ(stages,
        (QList<Stage>{Stage::none, Stage::transcoding, Stage::transcripting, Stage::detectingSpeakers, Stage::done}));
    // The detector heard the whole track.
    ASSERT_EQ(m_speakers->sampleCounts->size(), 1u);
    EXPECT_NEAR(double(m_speakers->sampleCounts->front()) / 16000.0, 10.0, 0.05);
    const auto segments = job->transcript()->visibleSegments();
    ASSERT_EQ(segments.size(), 4);
    const QStringList expected{QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("B")};
    for (qsizetype i = 0; i < 4; ++i) {
        ASSERT_TRUE(segments[i]->tag()) << i;
        EXPECT_EQ(segments[i]->tag()->content(), expected[i]) << i;
    }
    EXPECT_EQ(segments[2]->startTimeMillis(), 6000);
}

TEST_F(RunTest, CancellingDuringRecognitionKeepsTheStoredSegmentsAndSendsNoCompletionStep)
{
    UsageRecorder usage;
    m_settings->general()->setAudioPreProcessing(true);
    m_script->holdFromRun = 1;
    const auto job = makeJob({media(QStringLiteral("talk.wav"), tonesWithSilences())});
    job->execute(Key::transcript, *m_settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_script->holding.load() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(job->tasks().has(Key::transcript));
    EXPECT_TRUE(recordOf(job->store()).isTranscribing) << "a run is marked under way while it runs";
    QFuture<void> cancelled = job->tasks().cancel(Key::transcript);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return cancelled.isFinished(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(job->tasks().has(Key::transcript));
    TestSupport::processPendingEvents();

    EXPECT_EQ(job->status()->stage(), Stage::cancelled);
    EXPECT_EQ(job->status()->description(), QStringLiteral("Transcribe job was cancelled"));
    EXPECT_TRUE(job->isTranscribed());
    EXPECT_GE(recordOf(job->store()).segments.size(), 1);
    EXPECT_TRUE(recordOf(job->store()).isTranscribed);
    EXPECT_FALSE(recordOf(job->store()).isTranscribing) << "the segments it kept make the run finished";
    TestSupport::processPendingEvents();
    EXPECT_TRUE(m_sounds->played().isEmpty());
    EXPECT_TRUE(named(usage.reports(), QStringLiteral("App_Transcript_completed")).isEmpty());

    // Nothing is left to cancel.
    QFuture<void> idle = job->tasks().cancel(Key::transcript);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return idle.isFinished(); }));
    EXPECT_THROW(idle.waitForFinished(), Model::JobTasks::Errors);
}

TEST_F(RunTest, QuittingDuringRecognitionLeavesTheRunForTheNextStartToFindInterrupted)
{
    m_settings->general()->setAudioPreProcessing(true);
    m_script->holdFromRun = 1;
    const auto job = makeJob({media(QStringLiteral("talk.wav"), tonesWithSilences())});
    job->execute(Key::transcript, *m_settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_script->holding.load() == 1; }, std::chrono::seconds(60)));
    job->setQuitting();
    QFuture<void> cancelled = job->tasks().cancel(Key::transcript);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return cancelled.isFinished(); }, std::chrono::seconds(30)));
    TestSupport::processPendingEvents();

    // The segments so far stay, but they are not taken for the transcript.
    const Store::StoredJob record = recordOf(job->store());
    EXPECT_GE(record.segments.size(), 1);
    EXPECT_FALSE(record.isTranscribed);
    EXPECT_FALSE(job->isTranscribed());
    EXPECT_TRUE(record.isTranscribing);

    // The next start opens the job anew and finds it interrupted.
    QFuture<void> flushed = job->store()->flush();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return flushed.isFinished(); }));
    const auto next = Store::FilesJobStore::open(QFileInfo(job->meta().toLocalFile()).absolutePath());
    QFuture<Store::JobSnapshot> snapshot = next->currentJobSnapshot();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return snapshot.isFinished(); }));
    EXPECT_TRUE(snapshot.result().isInterrupted);
    EXPECT_TRUE(snapshot.result().hasSegments);
}

TEST_F(RunTest, AnEngineFailureFailsTheRunWithTheEnginesMessage)
{
    UsageRecorder usage;
    m_script->failOnRun = 0;
    m_speakers->speakers = {{0, QStringLiteral("A"), 0, 1000}};
    m_settings->diarization()->setEnabledByDefault(true);
    const auto job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000))});
    job->execute(Key::transcript, *m_settings);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return job->status()->stage() == Stage::failed && !job->tasks().has(Key::transcript); },
        std::chrono::seconds(60)));

    EXPECT_TRUE(job->status()->description().contains(QStringLiteral("scripted failure")));
    EXPECT_FALSE(job->isTranscribed());
    // The failure was shown; the next start does not call it an interruption.
    EXPECT_FALSE(recordOf(job->store()).isTranscribing);
    const QList<UsageReport> failed = named(usage.reports(), QStringLiteral("App_Transcript_failed"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.first().parameters.value(QStringLiteral("error")).contains(QStringLiteral("scripted failure")));
    EXPECT_TRUE(named(usage.reports(), QStringLiteral("App_Transcript_completed")).isEmpty());
    TestSupport::processPendingEvents();
    EXPECT_TRUE(m_sounds->played().isEmpty());
}

TEST_F(RunTest, ATwoTrackFileIsConvertedTrackByTrackAndReusedWithoutConversion)
{
    const auto job = makeJob({media(QStringLiteral("two-tracks.mka"), twoTracks())});
    ASSERT_EQ(job->audio()->items().size(), 1);
    ASSERT_EQ(job->audio()->items().first().tracks.size(), 2);

    run(job, defaultConfig());
    ASSERT_EQ(job->status()->stage(), Stage::done) << qPrintable(job->status()->description());
    const QList<Store::LinkableArtefact> tracks
        = job->originals().first().link(Store::LabledLink(QStringLiteral("track")));
    ASSERT_EQ(tracks.size(), 2);
    EXPECT_GT(rms(tracks[0].binaryPath()), 0.05);
    EXPECT_LT(rms(tracks[1].binaryPath()), 0.001);
    EXPECT_EQ(m_script->engines, 2);
    // Two tracks: every segment carries its track's name.
    const auto segments = job->transcript()->visibleSegments();
    ASSERT_EQ(segments.size(), 2);
    QStringList tags;
    for (const auto& segment : segments)
        tags << (segment->tag() ? segment->tag()->content() : QString());
    tags.sort();
    EXPECT_EQ(tags, (QStringList{QStringLiteral("System Audio"), QStringLiteral("Voice")}));

    const QDateTime written = QFileInfo(tracks[0].binaryPath()).lastModified();
    ASSERT_TRUE(job->isTranscoded());
    run(job, defaultConfig());
    EXPECT_EQ(job->status()->stage(), Stage::done);
    EXPECT_EQ(m_script->engines, 4);
    EXPECT_EQ(QFileInfo(tracks[0].binaryPath()).lastModified(), written);
    EXPECT_EQ(job->originals().first().link(Store::LabledLink(QStringLiteral("track"))).size(), 2);
}

TEST_F(RunTest, AnEngineFedWholeFilesMovesTheProgressThroughEveryTrackOfTheJob)
{
    // Fed files, as the offline recogniser and the services are: each of the
    // two tracks is one piece, on which the engine reports 50 % and then its
    // words.
    m_script->uploadLimit = 100'000'000;
    const auto job = makeJob({media(QStringLiteral("two-tracks.mka"), twoTracks())});
    ASSERT_EQ(job->audio()->items().first().tracks.size(), 2);
    QList<double> fractions;
    recordRecognitionProgress(job, fractions);

    run(job, defaultConfig());

    ASSERT_EQ(job->status()->stage(), Stage::done) << qPrintable(job->status()->description());
    ASSERT_EQ(m_script->files.size(), 2);
    // Half of the first track is a quarter of the job; half of the second,
    // three quarters.
    EXPECT_EQ(fractions, (QList<double>{0.25, 0.75}));
}

TEST_F(RunTest, TheNotificationsCopyActionPutsTheTranscriptOnTheClipboard)
{
    auto center = std::make_unique<FakeNotificationCenter>();
    FakeNotificationCenter* fake = center.get();
    auto previousNotifications = Notifications::replaceShared(std::make_unique<Notifications>(std::move(center)));
    const auto clipboard = std::make_shared<RecordingClipboard>();
    Clipboard::setShared(clipboard);
    m_settings->general()->setShowNotifications(true);
    const auto job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000))});

    run(job, defaultConfig());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return fake->posted().size() == 1; }));
    const NotificationRequest posted = fake->posted().first();
    EXPECT_EQ(posted.title, QStringLiteral("Orvanta"));
    EXPECT_EQ(posted.body, QStringLiteral("'Interview' has been transcribed!"));
    EXPECT_TRUE(clipboard->texts().isEmpty());
    fake->respond(posted.identifier, QStringLiteral("TRANSCRIPT"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !clipboard->texts().isEmpty(); }));
    EXPECT_TRUE(clipboard->texts().value(0).contains(QStringLiteral("chunk0")));

    Clipboard::setShared(nullptr);
    Notifications::replaceShared(std::move(previousNotifications));
}

// The notification waits for the steps that shape the job, a generated
// title among them, and names the job by the title they gave it.
TEST_F(RunTest, TheNotificationNamesTheJobByTheTitleItsShapingStepsGave)
{
    auto center = std::make_unique<FakeNotificationCenter>();
    FakeNotificationCenter* fake = center.get();
    auto previousNotifications = Notifications::replaceShared(std::make_unique<Notifications>(std::move(center)));
    m_settings->general()->setShowNotifications(true);
    AfterRunStep titling;
    titling.phase = AfterRunStep::Phase::shaping;
    titling.work = [](const AfterRunStep::Context& run) {
        TranscriberMain::await(
            TranscriberMain::onMain([job = run.job] { return job->rename(QStringLiteral("Garden Planning")); }));
    };
    m_afterRun = std::make_shared<const AfterRunSteps>(AfterRunSteps{titling});
    const auto job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000))});

    run(job, defaultConfig());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return fake->posted().size() == 1; }));
    EXPECT_EQ(fake->posted().first().body, QStringLiteral("'Garden Planning' has been transcribed!"));

    Notifications::replaceShared(std::move(previousNotifications));
}

TEST_F(RunTest, ARestartDuringARunRunsExactlyOneNewRun)
{
    m_script->holdFromRun = 0;
    const auto job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000))});
    job->execute(Key::transcript, *m_settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_script->holding.load() == 1; }, std::chrono::seconds(60)));
    // Two restarts that overlap: the old run stops, one new run starts.
    job->execute(Key::transcript, *m_settings);
    job->execute(Key::transcript, *m_settings);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return m_script->engines == 2 && m_script->holding.load() == 1; }, std::chrono::seconds(60)));
    EXPECT_FALSE(TestSupport::waitUntil([&] { return m_script->engines > 2; }, std::chrono::milliseconds(500)));
    EXPECT_TRUE(job->tasks().has(Key::transcript));
    // Registering over running work is refused and leaves it running.
    EXPECT_THROW(job->tasks().run(Key::transcript, job, *m_settings, {}), Model::JobTasks::Errors);
    EXPECT_EQ(m_script->engines, 2);

    QFuture<void> cancelled = job->tasks().cancel(Key::transcript);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return cancelled.isFinished(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(job->tasks().has(Key::transcript));
    EXPECT_EQ(job->status()->stage(), Stage::cancelled);
}

TEST_F(RunTest, AServiceWithAnUploadLimitReceivesTheTrackInPiecesUnderIt)
{
    constexpr std::int64_t limit = 300000; // about 9 s of the 16 kHz track
    m_script->uploadLimit = limit;
    // 20 s of tone with silences (long enough to be found) at 4-7.5 s and 11-14.5 s.
    const auto job = makeJob({media(QStringLiteral("talk.wav"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("aevalsrc='if(between(t,4,7.5)+between(t,11,14.5),0,0.5*sin(2*PI*440*t))':s=16000:d=20"),
            QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")})});

    run(job, defaultConfig());

    ASSERT_EQ(job->status()->stage(), Stage::done) << job->status()->description().toStdString();
    ASSERT_EQ(m_script->files.size(), 3);
    for (const QString& file : m_script->files)
        EXPECT_LE(QFileInfo(file).size(), limit) << file.toStdString();
    // The pieces are cut at the middles of the silences and cover the track.
    const Store::StoredJob record = recordOf(job->store());
    ASSERT_EQ(record.segments.size(), 3);
    const QList<double> pieceStarts{0, 5.75, 12.75};
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_NEAR(record.segments[i].start, pieceStarts[i] * 1000 + 100, 150) << i;
        EXPECT_NEAR(record.segments[i].end, pieceStarts[i] * 1000 + 400, 150) << i;
    }

    // Another run sends the same stored pieces without cutting again.
    const QStringList firstFiles = m_script->files;
    run(job, defaultConfig());
    ASSERT_EQ(job->status()->stage(), Stage::done);
    EXPECT_EQ(m_script->files.mid(3), firstFiles);
}

TEST_F(RunTest, AServiceWithALongestPieceGetsPiecesNoLongerAndOneFailedPieceLeavesTheOthers)
{
    // Files of any size, but at most 8 s of audio each.
    m_script->uploadLimit = 100'000'000;
    m_script->pieceLimitSeconds = 8;
    m_script->failOnRun = 1;
    // 20 s of tone with silences at 4-7.5 s and 11-14.5 s.
    const auto job = makeJob({media(QStringLiteral("talk.wav"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("aevalsrc='if(between(t,4,7.5)+between(t,11,14.5),0,0.5*sin(2*PI*440*t))':s=16000:d=20"),
            QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")})});

    run(job, defaultConfig());

    ASSERT_EQ(m_script->files.size(), 3);
    for (const QString& file : m_script->files)
        EXPECT_LE(Media::extractDuration(file).value_or(99), 8.0) << file.toStdString();
    // The middle piece failed: the run says so, and the first and last
    // pieces' segments are kept in place.
    EXPECT_EQ(job->status()->stage(), Stage::failed);
    EXPECT_TRUE(job->status()->description().startsWith(QStringLiteral("1 of 3 pieces")))
        << job->status()->description().toStdString();
    EXPECT_TRUE(job->status()->description().contains(QStringLiteral("scripted failure")));
    const Store::StoredJob record = recordOf(job->store());
    ASSERT_EQ(record.segments.size(), 2);
    EXPECT_NEAR(record.segments[0].start, 100, 150);
    EXPECT_NEAR(record.segments[1].start, 12'750 + 100, 150);

    // A refused key would fail every piece alike: the run stops at once.
    m_script->failOnRun.reset();
    m_script->files.clear();
    m_script->failOnRun = m_script->runs;
    m_script->failWithStatus = 401;
    run(job, defaultConfig());
    EXPECT_EQ(job->status()->stage(), Stage::failed);
    EXPECT_EQ(m_script->files.size(), 1);
}

} // namespace

namespace {

struct AutoTitleCase {
    const char* name;
    // What the model answers; none fails.
    std::optional<QString> answer;
    bool configured;
    QString title;
    // What the transcriber logs of a failure, or empty.
    QString failure;
};

class AutoTitleTest : public TranscriberTest, public ::testing::WithParamInterface<AutoTitleCase> { };

TEST_P(AutoTitleTest, RenamesTheJobOrKeepsItsName)
{
    const AutoTitleCase& c = GetParam();
    const auto model = fakeModel(c.answer);
    const auto previous = Karvex::Client::replaceShared(model);
    m_settings->general()->setAutoGenerateTitle(true);
    if (c.configured)
        m_settings->summarization()->addConfiguration(Summarization::ModelConfiguration::make(
            Karvex::Provider::ollama, QStringLiteral("llama3"), QStringLiteral("Llama")));
    TestSupport::LogCapture log("orvanta.transcribe");
    const auto job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000))});

    run(job, defaultConfig());

    const QString logged = c.failure.isEmpty()
        ? QStringLiteral("Auto-generated title: %1 characters").arg(c.title.size())
        : QStringLiteral("Auto title generation failed: ") + c.failure;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return log.messages().contains(logged); })) << log.messages().join("\n").toStdString();
    EXPECT_EQ(job->name()->title(), c.title);
    EXPECT_EQ(recordOf(job->store()).name.value_or(QStringLiteral("Interview")), c.title);
    if (c.configured) {
        ASSERT_EQ(model->requests().size(), 1);
        EXPECT_TRUE(model->requests()[0].userMessage.contains(QStringLiteral("chunk0")));
    }
    Karvex::Client::replaceShared(previous);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoTitleTest,
    ::testing::Values(AutoTitleCase{"answered", QStringLiteral("Budget review\n"), true, QStringLiteral("Budget review"), {}},
        AutoTitleCase{"noModel", QStringLiteral("Unused"), false, QStringLiteral("Interview"),
            QStringLiteral("Cannot generate title: no AI model configured. Please configure an AI model in Settings > "
                           "Intelligence Models")},
        AutoTitleCase{"modelFails", std::nullopt, true, QStringLiteral("Interview"), unreachableModel().message()}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

struct AutoSummaryCase {
    const char* name;
    bool autoSummarize;
    bool configured;
    bool alreadySummarizing;
    // What the model answers; none fails.
    std::optional<QString> answer;
    bool asked;
    // The stored summary, or none.
    std::optional<QString> stored;
};

class AutoSummaryTest : public TranscriberTest, public ::testing::WithParamInterface<AutoSummaryCase> { };

TEST_P(AutoSummaryTest, SummarizesAFinishedJobOnlyWhenItShould)
{
    const AutoSummaryCase& c = GetParam();
    const auto model = fakeModel(c.answer);
    const auto previous = Karvex::Client::replaceShared(model);
    m_settings->summarization()->setAutoSummarize(c.autoSummarize);
    if (c.configured)
        m_settings->summarization()->addConfiguration(Summarization::ModelConfiguration::make(
            Karvex::Provider::ollama, QStringLiteral("llama3"), QStringLiteral("Llama")));
    const auto job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000))});
    Transcriber::TranscriberConfig config = defaultConfig();
    config.shouldSummarize = false;
    run(job, config);
    ASSERT_EQ(job->status()->stage(), Model::TranscribeStatus::Stage::done);
    job->setIsSummarizing(c.alreadySummarizing);

    QFuture<void> summarized = QtConcurrent::run(
        [&] { Summarization::AutoSummaryRunner::shared().runIfEligible(job, *m_settings); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return summarized.isFinished(); }, std::chrono::seconds(30)));

    EXPECT_EQ(model->requests().size(), c.asked ? 1 : 0);
    if (c.asked) {
        EXPECT_TRUE(model->requests()[0].streaming);
        EXPECT_TRUE(model->requests()[0].userMessage.contains(QStringLiteral("chunk0")));
    }
    EXPECT_EQ(job->isSummarizing(), c.alreadySummarizing);
    EXPECT_FALSE(Summarization::AutoSummaryStreamHub::shared().isRunning(job->id()));
    const std::optional<Summarization::CachedSummary> cached = Summarization::Storage::shared().loadSummary(job->id());
    ASSERT_EQ(cached.has_value(), c.stored.has_value());
    if (cached) {
        // No prompt chosen: the first stored summarization prompt.
        const Prompts::Prompt first = Prompts::Registry::shared().prompts(Prompts::Scope::summarization).value(0);
        EXPECT_FALSE(first.userBody.isEmpty());
        EXPECT_EQ(*cached,
            (Summarization::CachedSummary{*c.stored, first.userBody, std::nullopt, std::nullopt,
                Summarization::SummaryLabel{Summarization::SummaryLabel::Kind::prompt, first.title}}));
    }
    Karvex::Client::replaceShared(previous);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoSummaryTest,
    ::testing::Values(AutoSummaryCase{"off", false, true, false, QStringLiteral("Unused"), false, std::nullopt},
        AutoSummaryCase{"noModel", true, false, false, QStringLiteral("Unused"), false, std::nullopt},
        AutoSummaryCase{"alreadySummarizing", true, true, true, QStringLiteral("Unused"), false, std::nullopt},
        AutoSummaryCase{"answered", true, true, false, QStringLiteral("  Summary\n"), true, QStringLiteral("Summary")},
        AutoSummaryCase{"blankAnswer", true, true, false, QStringLiteral(" \n "), true, std::nullopt},
        AutoSummaryCase{"modelFails", true, true, false, std::nullopt, true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Streams the given pieces and then either ends without a completed event
// or, when `held`, stays open until the consumer cancels.
class PiecesClient final : public Karvex::Client {
public:
    PiecesClient(QStringList pieces, bool held)
        : m_pieces(std::move(pieces))
        , m_held(held)
    {
    }

    Core::Channel<Karvex::Event> perform(const Karvex::Request&, const Karvex::Config&) override
    {
        Core::Channel<Karvex::Event> events;
        for (const QString& piece : m_pieces)
            events.push(Karvex::Event::makeToken(piece));
        if (!m_held)
            events.finish();
        else
            m_open.append(events);
        return events;
    }
    Karvex::Result performNonStreaming(const Karvex::Request&, const Karvex::Config&, std::stop_token) override
    {
        return {};
    }

private:
    QStringList m_pieces;
    bool m_held;
    QList<Core::Channel<Karvex::Event>> m_open;
};

class AutoSummaryEndTest : public TranscriberTest {
protected:
    // A finished job with automatic summaries on and a model configured.
    Model::TranscribeJobPtr finishedJob()
    {
        m_settings->summarization()->setAutoSummarize(true);
        m_settings->summarization()->addConfiguration(Summarization::ModelConfiguration::make(
            Karvex::Provider::ollama, QStringLiteral("llama3"), QStringLiteral("Llama")));
        const auto job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000))});
        Transcriber::TranscriberConfig config = defaultConfig();
        config.shouldSummarize = false;
        run(job, config);
        return job;
    }

    QFuture<void> summarize(const Model::TranscribeJobPtr& job)
    {
        return QtConcurrent::run([this, job] { Summarization::AutoSummaryRunner::shared().runIfEligible(job, *m_settings); });
    }

    void expectNothingKept(const Model::TranscribeJobPtr& job)
    {
        EXPECT_FALSE(job->isSummarizing());
        EXPECT_FALSE(Summarization::AutoSummaryStreamHub::shared().isRunning(job->id()));
        EXPECT_EQ(Summarization::Storage::shared().loadSummary(job->id()), std::nullopt);
    }
};

TEST_F(AutoSummaryEndTest, AnAnswerThatStopsBeforeItsEndIsAFailureNotASummary)
{
    const auto previous = Karvex::Client::replaceShared(std::make_shared<PiecesClient>(QStringList{"Sum", "mary"}, false));
    const auto job = finishedJob();
    UsageRecorder usage;
    TestSupport::LogCapture log("orvanta.Summarization.AutoSummary");
    QFuture<void> summarized = summarize(job);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return summarized.isFinished(); }, std::chrono::seconds(30)));
    expectNothingKept(job);
    const QString message = QStringLiteral("The model's answer ended before it was complete.");
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Auto summary failed: ") + message});
    const QMap<QString, QString> source{{"provider", "ollama"}, {"modelId", "llama3"}, {"source", "auto"}};
    QMap<QString, QString> failed = source;
    failed.insert("error", message);
    EXPECT_EQ(named(usage.reports(), "App_Summarization_failed"),
        (QList<UsageReport>{{QStringLiteral("App_Summarization_failed"), failed}}));
    QMap<QString, QString> error = source;
    error.insert("message", message);
    EXPECT_EQ(usage.errorReports(), (QList<UsageReport>{{QStringLiteral("summarization-failed"), error}}));
    Karvex::Client::replaceShared(previous);
}

TEST_F(AutoSummaryEndTest, ThePanesCancelStopsTheRunAndKeepsNothing)
{
    const auto previous = Karvex::Client::replaceShared(std::make_shared<PiecesClient>(QStringList{"Sum"}, true));
    const auto job = finishedJob();
    TestSupport::LogCapture log("orvanta.Summarization.AutoSummary");
    QFuture<void> summarized = summarize(job);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return Summarization::AutoSummaryStreamHub::shared().isRunning(job->id()); }, std::chrono::seconds(30)));
    Summarization::AutoSummaryStreamHub::shared().cancelAutomatic(job->id());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return summarized.isFinished(); }, std::chrono::seconds(30)));
    expectNothingKept(job);
    EXPECT_TRUE(log.messages().isEmpty());
    Karvex::Client::replaceShared(previous);
}

} // namespace

namespace {

// Qt's global pool is taken up when the job is done, as on a two-core
// machine while the main thread paints (Qt shares large fills out over that
// pool and waits for them): the title and the automatic summary still come,
// as their steps, which wait for the main thread, run outside that pool.
TEST_F(RunTest, AFinishedJobGetsItsTitleAndSummaryWhileQtsGlobalPoolIsTakenUp)
{
    const auto model = fakeModel(QStringLiteral("Budget review"));
    const auto previous = Karvex::Client::replaceShared(model);
    m_settings->general()->setAutoGenerateTitle(true);
    m_settings->summarization()->setAutoSummarize(true);
    m_settings->summarization()->addConfiguration(Summarization::ModelConfiguration::make(
        Karvex::Provider::ollama, QStringLiteral("llama3"), QStringLiteral("Llama")));
    const auto job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000))});
    // Taken on the main thread in the turn that marks the job done, before
    // the steps after transcription start.
    std::optional<TestSupport::BusyGlobalPool> busy;
    QObject::connect(job->status(), &Model::TranscribeStatus::stageChanged, job.get(), [&busy, status = job->status()] {
        if (status->stage() == Stage::done && !busy)
            busy.emplace();
    });

    run(job, defaultConfig());

    ASSERT_TRUE(busy.has_value());
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            const std::optional<Summarization::CachedSummary> cached
                = Summarization::Storage::shared().loadSummary(job->id());
            return job->name()->title() == QStringLiteral("Budget review") && cached
                && cached->text == QStringLiteral("Budget review");
        },
        std::chrono::seconds(30)))
        << job->name()->title().toStdString();
    busy.reset();
    Karvex::Client::replaceShared(previous);
}

} // namespace
