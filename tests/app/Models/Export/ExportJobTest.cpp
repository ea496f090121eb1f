// The export menu and the wizard over a real transcription job: its sources,
// its audio map and its store.

#include "Models/Export/ExportMenuJob.h"
#include "Models/Export/ExportMenuModel.h"

#include "ExportFixtures.h"
#include "Models/BusyProcess/BusyProcess.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Store/Model/VoiceModelCatalogue.h"
#include "Utilities/KeyStore/KeyStore.h"
#include "Screens/Transcript/Views/ExportPreview/ExportPreviewView.h"

#include "Brelin/ModelStorage.h"
#include "Sonari/AppleTranscriptionVoiceModel.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace {

// Gives a fixed answer, with one model that is both available and bundled, so creating a job does
// not depend on the real catalogue.
class FakeCatalogue final : public Store::VoiceModelCatalogue {
public:
    QStringList available() const override { return {QStringLiteral("tiny-ggml")}; }
    QString bundled() const override { return QStringLiteral("tiny-ggml"); }
};

// Adds a real job to the export fixture. SetUp points the process-wide model folders, key store
// and catalogue at temporary or fake ones before a job exists, and TearDown puts the key store,
// the catalogue and the recogniser folder back after the job is gone.
class ExportJob : public ExportFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Brelin::ModelStorage::setApplicationSupportDirectory(m_dir.filePath(QStringLiteral("support")));
        // This folder is never created by the tests, so the recogniser finds no model files in it.
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(m_dir.filePath(QStringLiteral("no-recogniser")));
        m_previousKeys = KeyStore::replaceShared(std::make_unique<InMemoryKeyStore>());
        m_previousCatalogue = Store::VoiceModelCatalogue::replaceShared(std::make_shared<FakeCatalogue>());
    }
    void TearDown() override
    {
        // The job goes first, and the pending events run next, so that work it left in the event
        // queue still meets the fake catalogue and key store. The settings belong to the base
        // fixture and outlive this method.
        m_job.reset();
        TestSupport::processPendingEvents();
        Store::VoiceModelCatalogue::replaceShared(m_previousCatalogue);
        KeyStore::replaceShared(std::move(m_previousKeys));
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(
            Sonari::AppleTranscriptionVoiceModel::defaultModelDirectory());
    }

    // Creates the job asynchronously, waits for the future and then for the audio map, because the
    // menu builds its audio entries from that map. The checks are EXPECT and not ASSERT, since
    // ASSERT can only be used in a function that returns void. The fixture keeps its own pointer,
    // so the job outlives the test body and ends in TearDown.
    Model::TranscribeJobPtr makeJob(const QList<QUrl>& inputs)
    {
        QFuture<Model::TranscribeJobPtr> made = Model::TranscribeJob::create(
            Store::JobCategory::standard, inputs, QStringLiteral("Standup"), std::nullopt, *settings);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return made.isFinished(); }, std::chrono::seconds(30)));
        m_job = made.result();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return m_job->audio()->isLoaded(); }));
        return m_job;
    }

    QTemporaryDir m_dir;
    Model::TranscribeJobPtr m_job;
    std::unique_ptr<KeyStore> m_previousKeys;
    std::shared_ptr<const Store::VoiceModelCatalogue> m_previousCatalogue;
};

TEST_F(ExportJob, MenuExportsAudioVideoAndThePackageOfARealJob)
{
    const QString tone = m_dir.filePath(QStringLiteral("tone.wav"));
    const QString clip = m_dir.filePath(QStringLiteral("clip.MOV"));
    ASSERT_TRUE(TestSupport::makeMedia(TestSupport::tone(440, 1.0), tone));
    // Makes a two-second clip with a 64x48 test picture at 10 frames a second and a 660 Hz tone as
    // its AAC sound. The capitals in the clip's extension matter: the menu has to show it as
    // ".mov".
    ASSERT_TRUE(TestSupport::makeMedia(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                           QStringLiteral("testsrc=size=64x48:rate=10:duration=2")}
            + TestSupport::tone(660, 2.0)
            + QStringList{QStringLiteral("-shortest"), QStringLiteral("-c:a"), QStringLiteral("aac")},
        clip));
    auto job = makeJob({QUrl::fromLocalFile(tone), QUrl::fromLocalFile(clip)});
    ASSERT_TRUE(job);

    Model::BusyProcess busy;
    // Starts from the desktop services, so the real exporter runs, and swaps only the two calls
    // that would open something on screen. The replacements refer to the local lists, which are
    // declared before the menu and so outlive it.
    ExportMenuModel::Services services = ExportMenuModel::Services::desktop();
    QList<QUrl> revealed;
    QStringList alerts;
    services.reveal = [&](const QUrl& url) { revealed.append(url); };
    services.showAlert = [&](const QString& message, const QString& detail) { alerts.append(message + detail); };
    ExportMenuModel menu(ExportMenuJob::of(job), busy, services);

    const QList<ExportMenuModel::Entry> entries = menu.entries();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries.at(1).entries.first().title, QStringLiteral("Combined audio (.m4a)"));
    EXPECT_EQ(entries.at(2).entries.first().title, QStringLiteral(".mov"));

    // All audio combined, written by ffmpeg.
    QTemporaryDir out;
    const QString combined = out.filePath(QStringLiteral("Standup.m4a"));
    panels->answer = QUrl::fromLocalFile(combined);
    menu.trigger(entries.at(1).entries.first());
    // The wait only means something because the export is already marked busy when trigger
    // returns. The long limit leaves room for a slow encoder.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !busy.isBusy(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
    EXPECT_EQ(panels->asked.last().suggestedName, QStringLiteral("Standup.m4a"));
    const QJsonObject probed
        = TestSupport::ffprobe(combined, QStringLiteral("format=duration:stream=codec_type,codec_name"));
    const QJsonArray streams = probed.value(QStringLiteral("streams")).toArray();
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams.first().toObject().value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    // The sources last 1.0 and 2.0 seconds and the result lasts about 2.0, not 3.0: the combined
    // audio lays them over each other and does not join them end to end. ffprobe gives the
    // duration as text, hence the detour through a string.
    EXPECT_NEAR(
        probed.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble(), 2.0,
        0.25);

    // The source video, copied with its own extension.
    const QString video = out.filePath(QStringLiteral("Standup.mov"));
    panels->answer = QUrl::fromLocalFile(video);
    menu.trigger(entries.at(2).entries.first());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !busy.isBusy(); }, std::chrono::seconds(30)));
    // An equal size shows that the video was copied and not encoded again.
    EXPECT_EQ(QFileInfo(video).size(), QFileInfo(clip).size());

    // The document package, with the job's media inside.
    const QString package = out.filePath(QStringLiteral("Standup.ov"));
    panels->answer = QUrl::fromLocalFile(package);
    menu.trigger(entries.at(3).entries.first());
    // Saving a package is followed through the job's saved flag, not through the busy state used
    // for the media exports above.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return job->saved(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(QFileInfo::exists(package + QStringLiteral("/transcript.plist")));
    EXPECT_TRUE(QFileInfo::exists(package + QStringLiteral("/metadata.plist")));
    // Two property lists plus the two source media, tone and clip, make four.
    EXPECT_EQ(QDir(package).entryList(QDir::Files).size(), 4);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
}

TEST_F(ExportJob, WizardOpensOverTheJobAndFollowsItsTitle)
{
    const QString tone = m_dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(TestSupport::makeMedia(TestSupport::tone(440, 0.3), tone));
    auto job = makeJob({QUrl::fromLocalFile(tone)});
    ASSERT_TRUE(job);

    QWidget window;
    window.resize(1200, 800);
    window.show();
    // The view works on the job and the settings by reference, so both have to outlive it.
    ExportPreviewView* view = ExportPreviewView::open(*job, *settings, &window);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->model()->source().jobId, job->id());
    EXPECT_EQ(view->model()->suggestedFileName(), QStringLiteral("Standup.txt"));

    int changes = 0;
    QObject::connect(view->model(), &ExportPreviewModel::changed, [&] { ++changes; });
    QFuture<void> renamed = job->rename(QStringLiteral("Retro"));
    // The new title reaches the wizard through the event loop, so the test waits for the suggested
    // name to change from "Standup.txt" and only then looks at the signal count.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return view->model()->suggestedFileName() == QStringLiteral("Retro.txt"); }));
    EXPECT_GT(changes, 0);
    view->close();
}

} // namespace
