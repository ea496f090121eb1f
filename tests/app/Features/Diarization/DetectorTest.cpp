#include "SpeakerFixtures.h"

#include "../../Processing/Transcriber/TranscriberFixture.h"

#include "Models/Transcriber/Detector.h"
#include "Processing/Diarization/ONNX.h"
#include "Store/Model/ArtefactKind.h"
#include "Store/Model/Link.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include "Model.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace TranscriberTesting;
using SpeakerTesting::Turn;
using Stage = Model::TranscribeStatus::Stage;

namespace {

struct Span {
    std::int64_t start;
    std::int64_t end;
};

// What a job's status went through during a run.
struct StatusRecord {
    QList<double> progress;
    QStringList descriptions;
    QList<Stage> stages;
};

class DetectorTest : public TranscriberTest {
protected:
    void SetUp() override
    {
        TranscriberTest::SetUp();
        // Nothing here reaches the built-in addresses.
        Speakers::ONNX::setSource(Speakers::ONNX::segmentation, {});
        Speakers::ONNX::setSource(Speakers::ONNX::embedding, {});
        SpeakerTesting::installModels();
    }
    void TearDown() override
    {
        Speakers::ONNX::setSource(Speakers::ONNX::segmentation, {});
        Speakers::ONNX::setSource(Speakers::ONNX::embedding, {});
        TranscriberTest::TearDown();
    }

    // Two voices taking turns, silence between and at the end: A 0–1.5 s,
    // B 2–3.5 s, A 4–5.5 s, silence to 7 s.
    QString conversation()
    {
        return media(QStringLiteral("conversation.wav"),
            SpeakerTesting::turns({{SpeakerTesting::voiceA, 1.5}, {0, 0.5}, {SpeakerTesting::voiceB, 1.5}, {0, 0.5},
                {SpeakerTesting::voiceA, 1.5}, {0, 1.5}}));
    }

    // A transcribed job over `inputs` whose transcript is exactly `spans`.
    Model::TranscribeJobPtr transcribedJob(const QStringList& inputs, const QList<Span>& spans)
    {
        Model::TranscribeJobPtr job = makeJob(inputs);
        run(job, defaultConfig());
        EXPECT_EQ(job->status()->stage(), Stage::done);
        setSegments(job, spans);
        return job;
    }

    void setSegments(const Model::TranscribeJobPtr& job, const QList<Span>& spans)
    {
        wait(job->transcript()->clearSegments());
        const auto transcoding = job->originals().first().link(Store::TranscodingLink());
        ASSERT_TRUE(transcoding);
        int n = 0;
        for (const Span& span : spans)
            wait(job->transcript()->append(
                Dorvel::Segment(span.start, span.end, QStringLiteral(" words%1").arg(++n)), *transcoding));
    }

    template <typename T> static void wait(QFuture<T> future)
    {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return future.isFinished(); }));
        future.waitForFinished();
    }

    // Runs the detection to its end; `during` runs on the test's thread once
    // it has started, with the run's stop source.
    StatusRecord detect(const Model::TranscribeJobPtr& job, Speakers::Detector detector = {},
        const std::function<void(std::stop_source&)>& during = {}, std::stop_source stop = {})
    {
        detector.job = job;
        StatusRecord record;
        Model::TranscribeStatus* status = job->status();
        QObject context;
        QObject::connect(status, &Model::TranscribeStatus::progressChanged, &context,
            [&] { record.progress.append(status->progress()); });
        QObject::connect(status, &Model::TranscribeStatus::descriptionChanged, &context,
            [&] { record.descriptions.append(status->description()); });
        QObject::connect(status, &Model::TranscribeStatus::stageChanged, &context,
            [&] { record.stages.append(status->stage()); });
        std::atomic<bool> finished = false;
        std::thread worker([&] {
            detector.detect(stop.get_token());
            finished = true;
        });
        if (during)
            during(stop);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return finished.load(); }, std::chrono::seconds(60)));
        worker.join();
        TestSupport::processPendingEvents();
        return record;
    }

    static QStringList tagsOf(const Model::TranscribeJobPtr& job)
    {
        QStringList tags;
        for (const Model::VisibleSegmentPtr& segment : job->transcript()->visibleSegments())
            tags << segment->tag()->content();
        return tags;
    }

    // The stored tag names of the segments, read afresh.
    QStringList storedTagsOf(const Model::TranscribeJobPtr& job)
    {
        const Store::StoredJob record = recordOf(job->store());
        QStringList tags;
        for (const Store::StoredSegment& segment : record.segments) {
            QString name = QStringLiteral("Unknown");
            for (const Store::StoredTag& tag : record.tags) {
                if (segment.tag && tag.id == *segment.tag)
                    name = tag.content;
            }
            tags << name;
        }
        return tags;
    }

    // Names the first segment "Alice", as a user would.
    void nameFirstSpeaker(const Model::TranscribeJobPtr& job)
    {
        const Model::TranscriptPtr& transcript = job->transcript();
        wait(transcript->updateAll({transcript->visibleSegments().first()}, transcript->tags()->tag(QStringLiteral("Alice"))));
    }
};

// ---- readiness ----

struct ReadinessCase {
    const char* name;
    const char* details;
    const char* logLine;
};

class DetectorReadinessTest : public DetectorTest, public ::testing::WithParamInterface<ReadinessCase> { };

TEST_P(DetectorReadinessTest, FailsWithoutTouchingTheTags)
{
    const ReadinessCase& row = GetParam();
    const QString input = conversation();
    Model::TranscribeJobPtr job;
    const QString name = QString::fromLatin1(row.name);
    if (name == u"untranscoded") {
        job = makeJob({input});
    } else if (name == u"untranscribed") {
        m_script->failOnRun = 0;
        job = makeJob({input});
        run(job, defaultConfig());
        ASSERT_TRUE(job->isTranscoded());
        ASSERT_FALSE(job->isTranscribed());
    } else {
        job = transcribedJob({input}, {{200, 1300}, {2200, 3300}});
        nameFirstSpeaker(job);
        if (name == u"not ready")
            job->setIsReadyToRecognizeSpeakers(false);
        else
            setSegments(job, {});
    }
    const QStringList before = storedTagsOf(job);
    TestSupport::LogCapture log("orvanta.diarize", QtCriticalMsg);

    detect(job);

    EXPECT_EQ(job->status()->stage(), Stage::failed);
    EXPECT_EQ(job->status()->description(), QString::fromUtf8(row.details));
    EXPECT_EQ(log.messages(), QStringList{QString::fromUtf8(row.logLine)});
    EXPECT_EQ(storedTagsOf(job), before);
    EXPECT_FALSE(job->transcript()->finishedRecognizingSpeakers());
}

INSTANTIATE_TEST_SUITE_P(Table, DetectorReadinessTest,
    ::testing::Values(ReadinessCase{"untranscoded", "Unable to detect speakers: audio is unprocessed",
                          "Unable to detect speakers: the job hasn't been transcoded"},
        ReadinessCase{"untranscribed", "Unable to detect speakers: no transcription",
            "Unable to detect speakers: the job hasn't been transcribed"},
        ReadinessCase{"not ready", "Unable to detect speakers: no configuration",
            "Inconsistent state: not ready to detect speakers"},
        ReadinessCase{"no segments", "Unable to detect speakers: no transcription",
            "No segments to recognise speakers from"}),
    [](const auto& info) {
        QString name = QString::fromLatin1(info.param.name);
        name.remove(u' ');
        return name.toStdString();
    });

TEST_F(DetectorTest, AnAlreadyCancelledRunChangesNothing)
{
    Model::TranscribeJobPtr job = transcribedJob({conversation()}, {{200, 1300}});
    std::stop_source stop;
    stop.request_stop();
    const StatusRecord record = detect(job, {}, {}, stop);
    EXPECT_TRUE(record.stages.isEmpty());
    EXPECT_TRUE(record.progress.isEmpty());
    EXPECT_EQ(job->status()->stage(), Stage::done);
    EXPECT_FALSE(job->transcript()->finishedRecognizingSpeakers());
}

// ---- a whole run ----

TEST_F(DetectorTest, TagsTheTurnsAndLeavesSegmentsWithoutSpeechUnknown)
{
    Model::TranscribeJobPtr job
        = transcribedJob({conversation()}, {{200, 1300}, {2200, 3300}, {4200, 5300}, {6000, 6500}});
    nameFirstSpeaker(job);

    const StatusRecord record = detect(job);

    EXPECT_EQ(job->status()->stage(), Stage::done);
    const QStringList expected{QStringLiteral("Speaker 1"), QStringLiteral("Speaker 2"), QStringLiteral("Speaker 1"),
        QStringLiteral("Unknown")};
    EXPECT_EQ(tagsOf(job), expected);
    EXPECT_EQ(storedTagsOf(job), expected);
    // One tag object per speaker, and only the speakers of this run.
    const auto& shown = job->transcript()->visibleSegments();
    EXPECT_EQ(shown.at(0)->tag().get(), shown.at(2)->tag().get());
    QStringList names;
    for (const Model::TagPtr& tag : job->transcript()->tags()->all())
        names << tag->content();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Speaker 1"), QStringLiteral("Speaker 2")}));
    EXPECT_TRUE(job->transcript()->finishedRecognizingSpeakers());
    // One item with its transcoding: straight from the start to 0.3, no new
    // artefacts.
    QList<double> moved = record.progress;
    moved.removeAll(0.0);
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_DOUBLE_EQ(moved.first(), 0.3);
    EXPECT_TRUE(job->store()->artefacts()->all(Store::CustomArtefactKind(QStringLiteral("mux"))).isEmpty());
    EXPECT_EQ(record.descriptions.mid(0, 2),
        (QStringList{QStringLiteral("Detecting speakers..."), QStringLiteral("Speaker diarization...")}));
}

// Many short turns are measured side by side; the speakers are still
// numbered as one region after another numbers them, whatever the number of
// threads.
TEST_F(DetectorTest, ManyShortTurnsGetTheSameSpeakersOnOneAndOnSeveralThreads)
{
    const QString order = QStringLiteral("ABBAABABBBAA");
    QList<Turn> turns;
    QList<Span> spans;
    QStringList expected;
    for (qsizetype k = 0; k < order.size(); ++k) {
        const bool a = order.at(k) == QLatin1Char('A');
        turns << Turn{a ? SpeakerTesting::voiceA : SpeakerTesting::voiceB, 1.0} << Turn{0, 0.5};
        spans << Span{1500 * k + 200, 1500 * k + 800};
        expected << (a ? QStringLiteral("Speaker 1") : QStringLiteral("Speaker 2"));
    }
    Model::TranscribeJobPtr job
        = transcribedJob({media(QStringLiteral("short-turns.wav"), SpeakerTesting::turns(turns))}, spans);
    const int threads = OstrelFfi::Onnx::threadCount();
    const auto restore = qScopeGuard([threads] { OstrelFfi::Onnx::setThreadCount(threads); });

    for (const int count : {1, 4}) {
        OstrelFfi::Onnx::setThreadCount(count);
        detect(job);
        EXPECT_EQ(job->status()->stage(), Stage::done) << count << " threads";
        EXPECT_EQ(tagsOf(job), expected) << count << " threads";
    }
}

TEST_F(DetectorTest, TwoItemsAreMixedIntoNewArtefactsWithTheirShareOfProgress)
{
    const QString first = media(QStringLiteral("first.m4a"), SpeakerTesting::turns({{SpeakerTesting::voiceA, 1.5}}));
    const QString second = media(QStringLiteral("second.m4a"), SpeakerTesting::turns({{SpeakerTesting::voiceB, 1.5}}));
    Model::TranscribeJobPtr job = transcribedJob({first, second}, {{200, 1300}});

    for (int run = 1; run <= 2; ++run) {
        const StatusRecord record = detect(job);
        EXPECT_EQ(job->status()->stage(), Stage::done);
        const auto made = job->store()->artefacts()->all(Store::CustomArtefactKind(QStringLiteral("mux")));
        ASSERT_EQ(made.size(), 2 * run);
        EXPECT_EQ(made.at(2 * run - 2).name(), QStringLiteral("mux"));
        EXPECT_EQ(made.at(2 * run - 2).ext(), QStringLiteral("m4a"));
        EXPECT_EQ(made.at(2 * run - 1).name(), QStringLiteral("wav"));
        EXPECT_EQ(made.at(2 * run - 1).ext(), QStringLiteral("wav"));
        EXPECT_TRUE(QFileInfo(made.at(2 * run - 1).binaryPath()).size() > 44);
        // Mixing reaches 0.15, converting 0.3, never further before the
        // regions, and never backwards.
        const qsizetype ready = record.progress.indexOf(0.3);
        ASSERT_GT(ready, 0);
        const QList<double> preparing = record.progress.mid(0, ready);
        EXPECT_TRUE(std::any_of(preparing.begin(), preparing.end(), [](double p) { return std::abs(p - 0.15) < 1e-9; }))
            << ::testing::PrintToString(std::vector<double>(preparing.begin(), preparing.end()));
        for (qsizetype i = 1; i <= ready; ++i)
            EXPECT_LE(record.progress.at(i - 1), record.progress.at(i));
    }
}

TEST_F(DetectorTest, MappingProgressRunsOverTheRegionsThenDone)
{
    Model::TranscribeJobPtr job = transcribedJob({conversation()}, {{200, 1300}, {2200, 3300}, {4200, 5300}});
    Speakers::Detector scripted;
    scripted.segmenter = [](const std::vector<std::int16_t>& samples) {
        std::vector<Ostrel::Segment> regions;
        for (const double start : {0.1, 2.1, 4.1, 6.0}) {
            const auto from = std::size_t(start * 16000);
            regions.push_back(Ostrel::Segment{start, start + 1.0,
                std::vector<std::int16_t>(samples.begin() + from, samples.begin() + from + 16000)});
        }
        return regions;
    };
    const StatusRecord record = detect(job, scripted);
    const qsizetype from = record.progress.indexOf(0.5);
    ASSERT_GE(from, 0);
    const QList<double> mapping = record.progress.mid(from + 1, 4);
    const QList<double> expected{double(0.5f + 0.05f * 1 / 4.0f), double(0.5f + 0.05f * 2 / 4.0f),
        double(0.5f + 0.05f * 3 / 4.0f), double(0.55f)};
    EXPECT_EQ(mapping, expected);
    // The speakers' share ends at 1, then the stage ends the run.
    ASSERT_GE(record.progress.size(), 2);
    EXPECT_DOUBLE_EQ(record.progress.at(record.progress.size() - 2), double(0.55f + 0.45f));
    EXPECT_EQ(record.stages.last(), Stage::done);
}

// ---- cancel and failure keep what the user had ----

TEST_F(DetectorTest, CancellingDuringSegmentationShowsStoppingAndKeepsTheTags)
{
    Model::TranscribeJobPtr job = transcribedJob({conversation()}, {{200, 1300}, {2200, 3300}});
    nameFirstSpeaker(job);
    const QStringList before = storedTagsOf(job);
    std::atomic<bool> segmenting = false;
    std::stop_source stop;
    Speakers::Detector scripted;
    scripted.segmenter = [&](const std::vector<std::int16_t>&) {
        segmenting = true;
        while (!stop.stop_requested())
            std::this_thread::yield();
        return std::vector<Ostrel::Segment>{};
    };
    TestSupport::LogCapture log("orvanta.diarize", QtCriticalMsg);

    const StatusRecord record = detect(
        job, scripted,
        [&](std::stop_source& source) {
            ASSERT_TRUE(TestSupport::waitUntil([&] { return segmenting.load(); }));
            source.request_stop();
        },
        stop);

    EXPECT_TRUE(record.descriptions.contains(QStringLiteral("Stopping...")));
    EXPECT_EQ(job->status()->stage(), Stage::cancelled);
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Speaker diarization was cancelled")));
    EXPECT_EQ(storedTagsOf(job), before);
    EXPECT_EQ(tagsOf(job).first(), QStringLiteral("Alice"));
    EXPECT_TRUE(job->transcript()->finishedRecognizingSpeakers());
}

TEST_F(DetectorTest, AFailedDownloadFailsTheRunAndKeepsTheTags)
{
    Model::TranscribeJobPtr job = transcribedJob({conversation()}, {{200, 1300}, {2200, 3300}});
    nameFirstSpeaker(job);
    const QStringList before = storedTagsOf(job);
    QFile::remove(Speakers::ONNX(Speakers::ONNX::segmentation).localPath());
    LoopbackHttpServer server;
    Speakers::ONNX::setSource(Speakers::ONNX::segmentation, {QUrl(server.url(QStringLiteral("/missing"))), -1, {}});

    const StatusRecord record = detect(job);

    EXPECT_EQ(job->status()->stage(), Stage::failed);
    EXPECT_EQ(job->status()->description(), QStringLiteral("failure while detecting speakers"));
    EXPECT_TRUE(record.descriptions.contains(QStringLiteral("Downloading assets...")));
    EXPECT_EQ(storedTagsOf(job), before);
    EXPECT_TRUE(job->transcript()->finishedRecognizingSpeakers());
    EXPECT_FALSE(QFileInfo::exists(Speakers::ONNX(Speakers::ONNX::segmentation).localPath()));
}

} // namespace

namespace {

TEST_F(DetectorTest, OnlyTheMissingModelIsFetchedAndTheDescriptionSaysSo)
{
    Model::TranscribeJobPtr job = transcribedJob({conversation()}, {{200, 1300}, {2200, 3300}});
    const QString embedding = Speakers::ONNX(Speakers::ONNX::embedding).localPath();
    QFile file(embedding);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    LoopbackHttpServer::Route route;
    route.body = file.readAll();
    file.close();
    QFile::remove(embedding);
    LoopbackHttpServer server;
    server.route(QStringLiteral("/emb"), route);
    server.route(QStringLiteral("/seg"), LoopbackHttpServer::Route{});
    Speakers::ONNX::setSource(Speakers::ONNX::embedding, {QUrl(server.url(QStringLiteral("/emb"))), route.body.size(), {}});
    Speakers::ONNX::setSource(Speakers::ONNX::segmentation, {QUrl(server.url(QStringLiteral("/seg"))), -1, {}});

    const StatusRecord record = detect(job);

    EXPECT_EQ(job->status()->stage(), Stage::done);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, QByteArray("/emb"));
    // From the download on, the description stays until the run ends.
    ASSERT_GE(record.descriptions.size(), 2);
    EXPECT_EQ(record.descriptions.at(record.descriptions.size() - 2), QStringLiteral("Downloading assets..."));
    EXPECT_EQ(record.descriptions.last(), QStringLiteral("Done"));
    EXPECT_EQ(tagsOf(job), (QStringList{QStringLiteral("Speaker 1"), QStringLiteral("Speaker 2")}));
}

} // namespace
