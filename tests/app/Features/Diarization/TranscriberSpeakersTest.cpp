#include "SpeakerTranscriberFixture.h"

#include "Models/Settings/Diarization/Settings.h"
#include "Processing/Diarization/ONNX.h"
#include "Processing/Diarization/OstrelSpeakerModel.h"
#include "Processing/Diarization/SpeakerEngineSource.h"

#include "Brelin/ModelStorage.h"
#include "Talvo/Sortformer.h"

#include "TestSupport/LoopbackHttpServer.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>

using namespace TranscriberTesting;
using Stage = Model::TranscribeStatus::Stage;

namespace {

class TranscriberSpeakersTest : public SpeakerTesting::SpeakerTranscriberTest { };

TEST_F(TranscriberSpeakersTest, ATwoTrackFileNumbersSpeakersAcrossTracks)
{
    // One voice on each track: each track's detector finds its "Speaker 1".
    QStringList arguments = SpeakerTesting::turns({{SpeakerTesting::voiceA, 2.0}}).mid(0, 4);
    arguments << SpeakerTesting::turns({{SpeakerTesting::voiceB, 2.0}}).mid(0, 4);
    arguments << QStringLiteral("-map") << QStringLiteral("0") << QStringLiteral("-map") << QStringLiteral("1");
    const QString file = media(QStringLiteral("two-voices.mka"), arguments);
    const auto job = makeJob({file});
    ASSERT_EQ(job->audio()->items().first().tracks.size(), 2);
    Transcriber::TranscriberConfig config = defaultConfig();
    config.shouldDiarize = true;

    run(job, config);

    ASSERT_EQ(job->status()->stage(), Stage::done) << qPrintable(job->status()->description());
    QStringList tags;
    for (const auto& segment : job->transcript()->visibleSegments())
        tags << segment->tag()->content();
    tags.sort();
    EXPECT_EQ(tags, (QStringList{QStringLiteral("Speaker 1"), QStringLiteral("Speaker 2")}));
}

// A speaker model that is missing, cannot be fetched or does not load fails
// speaker detection alone: the transcript is kept and the job says why.
TEST_F(TranscriberSpeakersTest, AFailingSpeakerModelKeepsTheTranscript)
{
    struct Row {
        const char* name;
        std::function<void(LoopbackHttpServer&)> arrange;
        const char* reason; // part of the description
    };
    const QList<Row> rows{
        {"missing without an address",
            [](LoopbackHttpServer&) { QFile::remove(Speakers::ONNX(Speakers::ONNX::segmentation).localPath()); },
            "Speaker model missing: put segmentation-3.0.onnx into"},
        {"download refused",
            [](LoopbackHttpServer& server) {
                QFile::remove(Speakers::ONNX(Speakers::ONNX::embedding).localPath());
                LoopbackHttpServer::Route page;
                page.body = "<html>sign in</html>";
                server.route(QStringLiteral("/emb"), page);
                Speakers::ONNX::setSource(Speakers::ONNX::embedding, {QUrl(server.url(QStringLiteral("/emb"))), -1, {}});
            },
            "The download of wespeaker_en_voxceleb_CAM++.onnx was discarded"},
        {"placed by hand and broken",
            [](LoopbackHttpServer&) {
                QFile file(Speakers::ONNX(Speakers::ONNX::segmentation).localPath());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("not a model");
            },
            "segmentation-3.0.onnx in "},
    };
    const QString file = media(QStringLiteral("one-voice.wav"), SpeakerTesting::turns({{SpeakerTesting::voiceA, 2.0}}));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SpeakerTesting::installModels();
        LoopbackHttpServer server;
        row.arrange(server);
        const auto job = makeJob({file});
        Transcriber::TranscriberConfig config = defaultConfig();
        config.shouldDiarize = true;

        run(job, config);

        EXPECT_EQ(job->status()->stage(), Stage::done);
        const QString description = job->status()->description();
        EXPECT_TRUE(description.startsWith(QStringLiteral("Speaker detection could not run: "))) << description.toStdString();
        EXPECT_TRUE(description.contains(QString::fromUtf8(row.reason))) << description.toStdString();
        EXPECT_TRUE(job->isTranscribed());
        EXPECT_FALSE(job->transcript()->visibleSegments().isEmpty());
        Speakers::ONNX::setSource(Speakers::ONNX::embedding, {});
    }
}

// With the switch on and the models absent, the first job fetches them
// and its speaker-models download follows the transfer from its first
// share to done; the speakers are then found with the fetched files.
TEST_F(TranscriberSpeakersTest, AbsentModelsAreFetchedWithTheirProgressOnTheJob)
{
    SpeakerTesting::removeModels();
    LoopbackHttpServer server;
    const std::pair<Speakers::ONNX::Case, QString> models[]
        = {{Speakers::ONNX::segmentation, QStringLiteral("energy.onnx")},
            {Speakers::ONNX::embedding, QStringLiteral("voices.onnx")}};
    for (const auto& [which, fixture] : models) {
        QFile file(SpeakerTesting::modelFixtures() + QLatin1Char('/') + fixture);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        LoopbackHttpServer::Route route;
        route.body = file.readAll();
        route.dripBytes = qMax<qsizetype>(1, route.body.size() / 4);
        route.dripInterval = std::chrono::milliseconds(5);
        const QString path = QLatin1Char('/') + fixture;
        server.route(path, route);
        Speakers::ONNX::setSource(which, {QUrl(server.url(path)), route.body.size(), {}});
    }
    const QString file = media(QStringLiteral("one-voice.wav"), SpeakerTesting::turns({{SpeakerTesting::voiceA, 2.0}}));
    const auto job = makeJob({file});
    Quillon::Activity* download = job->speakerModelsDownload();
    QList<Quillon::Status::Kind> statuses;
    QList<double> shares;
    QObject::connect(download, &Quillon::Activity::statusChanged, download,
        [&] { statuses.append(download->status().kind()); });
    QObject::connect(download, &Quillon::Activity::progressChanged, download, [&] {
        if (download->status().is(Quillon::Status::active()))
            shares.append(download->progress());
    });
    Transcriber::TranscriberConfig config = defaultConfig();
    config.shouldDiarize = true;

    run(job, config);

    ASSERT_EQ(job->status()->stage(), Stage::done) << qPrintable(job->status()->description());
    EXPECT_FALSE(job->status()->description().startsWith(QStringLiteral("Speaker detection could not run")))
        << qPrintable(job->status()->description());
    EXPECT_EQ(statuses, (QList<Quillon::Status::Kind>{Quillon::Status::Kind::Active, Quillon::Status::Kind::Done}));
    ASSERT_GE(shares.size(), 3) << "the transfer's shares reach the job";
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_GT(shares.last(), 0.99);
    for (const auto& [which, fixture] : models)
        EXPECT_TRUE(Speakers::ONNX(which).isPresent()) << qPrintable(fixture);
    const auto segments = job->transcript()->visibleSegments();
    ASSERT_FALSE(segments.isEmpty());
    EXPECT_EQ(segments.first()->tag()->content(), QStringLiteral("Speaker 1"));
}

// The shared source over the catalogue: the streaming model first, its file
// fetched from loopback, then the segmentation-and-embedding entry with the
// fixtures' files in place.
class CatalogueSpeakersTest : public TranscriberSpeakersTest {
protected:
    void SetUp() override
    {
        TranscriberSpeakersTest::SetUp();
        Speakers::OstrelSpeakerModel::install();
        Diarization::SpeakerEngineSource::replaceShared(nullptr);
        const QString address = m_server.url(QStringLiteral("/sortformer/"));
        Talvo::setSortformerRepository([address] { return QUrl(address); });
    }
    void TearDown() override
    {
        Talvo::setSortformerRepository({});
        TranscriberSpeakersTest::TearDown();
    }
    static QString stepPath()
    {
        return Brelin::ModelStorage::path(QStringLiteral("sortformer"))
            + QStringLiteral("/diar_streaming_sortformer_4spk-v2.onnx");
    }
    Model::TranscribeJobPtr runOneVoice()
    {
        const QString file
            = media(QStringLiteral("one-voice.wav"), SpeakerTesting::turns({{SpeakerTesting::voiceA, 2.0}}));
        const auto job = makeJob({file});
        Transcriber::TranscriberConfig config = defaultConfig();
        config.shouldDiarize = true;
        run(job, config);
        return job;
    }
    static QString firstTag(const Model::TranscribeJobPtr& job)
    {
        const auto segments = job->transcript()->visibleSegments();
        return segments.isEmpty() || !segments.first()->tag() ? QString() : segments.first()->tag()->content();
    }

    LoopbackHttpServer m_server;
};

// A fetched streaming-model file that loads but asks for an operator our
// inference lacks gives way to the next model that runs here: the job gets
// its speakers, the sidebar names the files that ran, and the refusal holds
// for the session until a new copy of the file is there (a new download is
// loaded and refused again).
TEST_F(CatalogueSpeakersTest, AStreamingModelOurInferenceRefusesGivesWayToTheNext)
{
    const QString unsupported = m_dir.filePath(QStringLiteral("unsupported.onnx"));
    SpeakerTesting::writeUnsupportedModel(unsupported);
    QFile file(unsupported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    LoopbackHttpServer::Route route;
    route.body = file.readAll();
    m_server.route(QStringLiteral("/sortformer/diar_streaming_sortformer_4spk-v2.onnx"), route);
    auto& source = Diarization::SpeakerEngineSource::shared();
    for (const char* round : {"first download", "new download"}) {
        SCOPED_TRACE(round);
        QFile::remove(stepPath());
        EXPECT_TRUE(source.modelFiles().startsWith(QStringLiteral("diar_streaming_sortformer_4spk-v2.onnx in ")))
            << qPrintable(source.modelFiles());

        for (int job = 0; job < 2; ++job) {
            SCOPED_TRACE(job);
            const auto done = runOneVoice();
            ASSERT_EQ(done->status()->stage(), Stage::done) << qPrintable(done->status()->description());
            EXPECT_FALSE(done->status()->description().startsWith(QStringLiteral("Speaker detection could not run")))
                << qPrintable(done->status()->description());
            EXPECT_EQ(firstTag(done), QStringLiteral("Speaker 1"));
            EXPECT_TRUE(source.modelFiles().startsWith(QStringLiteral("segmentation-3.0.onnx and ")))
                << qPrintable(source.modelFiles());
        }
        EXPECT_TRUE(QFileInfo::exists(stepPath())) << "the refused file is kept";
        EXPECT_TRUE(Talvo::SpeakerModelValues::sortformerDefault().refusal().contains(
            QStringLiteral("Unsupported ONNX operator: NonMaxSuppression")))
            << qPrintable(Talvo::SpeakerModelValues::sortformerDefault().refusal());
    }

    // A copy changed in place is tried again too.
    QFile step(stepPath());
    ASSERT_TRUE(step.open(QIODevice::ReadWrite));
    ASSERT_TRUE(step.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    step.close();
    EXPECT_TRUE(Talvo::SpeakerModelValues::sortformerDefault().refusal().isEmpty());
    EXPECT_TRUE(source.modelFiles().startsWith(QStringLiteral("diar_streaming_sortformer_4spk-v2.onnx in ")))
        << qPrintable(source.modelFiles());
}

// A streaming-model file that is missing and cannot be fetched is no
// refusal: the job says why, as before, and no other model stands in.
TEST_F(CatalogueSpeakersTest, AStreamingModelThatCannotBeFetchedFailsSpeakerDetection)
{
    ASSERT_FALSE(QFileInfo::exists(stepPath()));

    const auto job = runOneVoice();

    EXPECT_EQ(job->status()->stage(), Stage::done);
    EXPECT_EQ(job->status()->description(),
        QStringLiteral("Speaker detection could not run: Unable to download: the server answered 404 for "
                       "“diar_streaming_sortformer_4spk-v2.onnx”."));
    EXPECT_EQ(firstTag(job), QStringLiteral("Unknown"));
    EXPECT_TRUE(Diarization::SpeakerEngineSource::shared().modelFiles().startsWith(
        QStringLiteral("diar_streaming_sortformer_4spk-v2.onnx in ")));
}

struct DiarizeCase {
    const char* name;
    std::optional<bool> override;
    bool setting;
    bool supportsSpeakers;
    enum { present, addressOnly, absent } files;
    bool expected;
};

class ShouldDiarizeTest : public TranscriberSpeakersTest, public ::testing::WithParamInterface<DiarizeCase> { };

TEST_P(ShouldDiarizeTest, FollowsOverrideSettingModelAndFiles)
{
    const DiarizeCase& row = GetParam();
    m_settings->diarization()->setEnabledByDefault(row.setting);
    if (row.files != DiarizeCase::present) {
        SpeakerTesting::removeModels();
        if (row.files == DiarizeCase::addressOnly) {
            Speakers::ONNX::setSource(Speakers::ONNX::segmentation, {QUrl(QStringLiteral("https://example.org/s")), -1, {}});
            Speakers::ONNX::setSource(Speakers::ONNX::embedding, {QUrl(QStringLiteral("https://example.org/e")), -1, {}});
        }
    }
    QList<Transcriber::ConfigOverride> overrides;
    if (row.override)
        overrides.append({&Transcriber::TranscriberConfig::shouldDiarize, *row.override});
    const auto config = Transcriber::config(*m_settings, ScriptedModel(m_script, row.supportsSpeakers), overrides);
    EXPECT_EQ(config.shouldDiarize, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ShouldDiarizeTest,
    ::testing::Values(DiarizeCase{"SettingOff", std::nullopt, false, true, DiarizeCase::present, false},
        DiarizeCase{"SettingOn", std::nullopt, true, true, DiarizeCase::present, true},
        DiarizeCase{"OverrideOnWinsOverSetting", true, false, true, DiarizeCase::present, true},
        DiarizeCase{"OverrideOffWinsOverSetting", false, true, true, DiarizeCase::present, false},
        DiarizeCase{"ModelWithoutSpeakers", true, true, false, DiarizeCase::present, false},
        DiarizeCase{"FilesMissingWithoutAddress", true, true, true, DiarizeCase::absent, false},
        DiarizeCase{"FilesMissingWithAddress", true, true, true, DiarizeCase::addressOnly, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
