#include "SpeakerTranscriberFixture.h"

#include "../../Models/Settings/UsageRecorder.h"

#include "Models/Settings/Diarization/Settings.h"
#include "Processing/Diarization/ONNX.h"
#include "Features/Diarization/Views/SettingsView.h"
#include "Features/Diarization/Views/SidebarView.h"
#include "Views/Styles/StyledButton.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace TranscriberTesting;
using Stage = Model::TranscribeStatus::Stage;

namespace {

struct Executed {
    Model::JobTasks::JobTaskKey task;
    std::optional<bool> shouldDiarize;
};

class SidebarViewTest : public SpeakerTesting::SpeakerTranscriberTest {
protected:
    void SetUp() override
    {
        SpeakerTranscriberTest::SetUp();
        m_job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 1, 16000))});
    }
    void TearDown() override
    {
        m_view.reset();
        m_job.reset();
        SpeakerTranscriberTest::TearDown();
    }

    Diarization::SidebarView& view()
    {
        if (!m_view) {
            m_view = std::make_unique<Diarization::SidebarView>(m_job, m_settings.get(), nullptr,
                [this](Model::TranscribeJob&, Model::JobTasks::JobTaskKey task, ::Settings&,
                    const QList<Transcriber::ConfigOverride>& overrides) {
                    Executed executed{task, std::nullopt};
                    for (const auto& o : overrides) {
                        Transcriber::TranscriberConfig probe;
                        if (o.keyPath == Transcriber::KeyPath(&Transcriber::TranscriberConfig::shouldDiarize)
                            && o.keyPath.assign(probe, o.value))
                            executed.shouldDiarize = probe.shouldDiarize;
                    }
                    m_executed.append(executed);
                });
            m_view->show();
        }
        return *m_view;
    }

    // Opens the confirmation and presses the button with `text` in it.
    void answerAlert(const QString& text)
    {
        view().runButton()->click();
        QMessageBox* alert = view().retranscribeAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), QStringLiteral("Re-run Transcription?"));
        EXPECT_EQ(alert->informativeText(),
            QStringLiteral("Speaker detection requires re-running the transcription. All changes to the current "
                           "transcript will be lost."));
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == text)
                chosen = button;
        }
        ASSERT_NE(chosen, nullptr);
        chosen->click();
        TestSupport::processPendingEvents();
    }

    Model::TranscribeJobPtr m_job;
    std::unique_ptr<Diarization::SidebarView> m_view;
    QList<Executed> m_executed;
};

struct StageCase {
    Stage stage;
    bool supportsSpeakers;
    bool detectingBody;
    bool runEnabled;
};

// An address on this machine where nothing answers, as a download meets
// every address on a machine without network.
QUrl unreachableAddress()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/model.onnx").arg(port));
}

QByteArray fixtureBytes(const QString& name)
{
    QFile file(SpeakerTesting::modelFixtures() + u'/' + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Both models gone from the models folder and served by `server`, the
// segmentation model's answer held until the test releases it.
void serveMissingModels(LoopbackHttpServer& server)
{
    LoopbackHttpServer::Route segmentation;
    segmentation.body = fixtureBytes(QStringLiteral("energy.onnx"));
    segmentation.held = true;
    server.route(QStringLiteral("/segmentation.onnx"), segmentation);
    LoopbackHttpServer::Route embedding;
    embedding.body = fixtureBytes(QStringLiteral("voices.onnx"));
    server.route(QStringLiteral("/embedding.onnx"), embedding);
    SpeakerTesting::removeModels();
    Speakers::ONNX::setSource(
        Speakers::ONNX::segmentation, {QUrl(server.url(QStringLiteral("/segmentation.onnx"))), -1, {}});
    Speakers::ONNX::setSource(Speakers::ONNX::embedding, {QUrl(server.url(QStringLiteral("/embedding.onnx"))), -1, {}});
}

class SidebarStageTest : public SidebarViewTest, public ::testing::WithParamInterface<StageCase> { };

TEST_P(SidebarStageTest, BodyAndButtonFollowTheStage)
{
    const StageCase& row = GetParam();
    m_job->setModel(std::make_shared<VoiceConfig::ModelSettings>(
        Sonari::AnyVoiceModel(ScriptedModel(m_script, row.supportsSpeakers))));
    m_job->status()->progress(row.stage);
    EXPECT_EQ(view().showsDetecting(), row.detectingBody);
    EXPECT_EQ(view().runButton()->isEnabled(), row.runEnabled);
    EXPECT_EQ(view().canRunDiarization(), row.runEnabled);
    EXPECT_EQ(view().caption()->text(),
        row.supportsSpeakers ? QStringLiteral("Currently supports up to 4 speakers.")
                             : QStringLiteral("Current model does not support speaker detection."));
    if (row.detectingBody)
        EXPECT_EQ(view().spinner()->maximum(), 0); // busy
}

INSTANTIATE_TEST_SUITE_P(Table, SidebarStageTest,
    ::testing::Values(StageCase{Stage::detectingSpeakers, true, true, false}, StageCase{Stage::done, true, false, true},
        StageCase{Stage::cancelled, true, false, true}, StageCase{Stage::failed, true, false, true},
        StageCase{Stage::transcripting, true, false, false}, StageCase{Stage::transcoding, true, false, false},
        StageCase{Stage::none, true, false, false}, StageCase{Stage::done, false, false, false}));

TEST_F(SidebarViewTest, TheStageIsFollowedAsItChanges)
{
    m_job->status()->progress(Stage::transcripting);
    EXPECT_FALSE(view().runButton()->isEnabled());
    m_job->status()->progress(Stage::detectingSpeakers);
    EXPECT_TRUE(view().showsDetecting());
    m_job->status()->progress(Stage::done);
    EXPECT_FALSE(view().showsDetecting());
    EXPECT_TRUE(view().runButton()->isEnabled());
}

// While a transcription fetches the speaker models, the section shows the
// share received, whatever the stage; "Cancel" (which stops the whole
// transcription) only once detection is all that is left.
TEST_F(SidebarViewTest, TheSpeakerModelsDownloadShowsItsShare)
{
    Quillon::Activity* download = m_job->speakerModelsDownload();
    m_job->status()->progress(Stage::transcripting);
    EXPECT_FALSE(view().showsDetecting());

    download->progressTo(Quillon::Status::active(QStringLiteral("Downloading speaker models")));
    download->progressTo(0.42);
    EXPECT_TRUE(view().showsDetecting());
    EXPECT_EQ(view().spinner()->maximum(), 100);
    EXPECT_EQ(view().spinner()->value(), 42);
    EXPECT_EQ(view().activityText()->text(), QStringLiteral("Downloading speaker models... 42%"));
    EXPECT_TRUE(view().cancelButton()->isHidden());

    download->progressTo(0.9);
    EXPECT_EQ(view().spinner()->value(), 90);
    m_job->status()->progress(Stage::detectingSpeakers);
    EXPECT_EQ(view().activityText()->text(), QStringLiteral("Downloading speaker models... 90%"));
    EXPECT_FALSE(view().cancelButton()->isHidden());

    // Done: detection goes on with its busy indicator.
    download->progressTo(Quillon::Status::done());
    EXPECT_TRUE(view().showsDetecting());
    EXPECT_EQ(view().spinner()->maximum(), 0);
    EXPECT_EQ(view().activityText()->text(), QStringLiteral("Detecting speakers..."));

    // A failed download during the transcription leaves the idle body.
    m_job->status()->progress(Stage::transcripting);
    download->progressTo(Quillon::Status::active());
    EXPECT_TRUE(view().showsDetecting());
    download->progressTo(Quillon::Status::failed());
    EXPECT_FALSE(view().showsDetecting());
}

TEST_F(SidebarViewTest, WithoutTheModelFilesTheCaptionNamesThemAndTheFolder)
{
    SpeakerTesting::removeModels();
    m_job->status()->progress(Stage::done);
    EXPECT_FALSE(view().runButton()->isEnabled());
    const QString caption = view().caption()->text();
    EXPECT_TRUE(caption.contains(QStringLiteral("segmentation-3.0.onnx"))) << caption.toStdString();
    EXPECT_TRUE(caption.contains(QStringLiteral("wespeaker_en_voxceleb_CAM++.onnx")));
    EXPECT_TRUE(caption.contains(QFileInfo(Speakers::ONNX(Speakers::ONNX::segmentation).localPath()).absolutePath()));
}

// Without the speaker models and without a way to fetch them, "Run Speaker
// Detection" asks nothing about losing the transcript: it says why and what
// to do, and the job is not run again.
TEST_F(SidebarViewTest, ModelsThatCannotBeFetchedAreReportedBeforeAnythingIsThrownAway)
{
    SpeakerTesting::removeModels();
    Speakers::ONNX::setSource(Speakers::ONNX::segmentation, {unreachableAddress(), -1, {}});
    Speakers::ONNX::setSource(Speakers::ONNX::embedding, {unreachableAddress(), -1, {}});
    m_job->status()->progress(Stage::done);
    ASSERT_TRUE(view().runButton()->isEnabled());

    view().runButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view().unavailableAlert() != nullptr; }, std::chrono::seconds(60)));
    EXPECT_EQ(view().retranscribeAlert(), nullptr);
    EXPECT_TRUE(m_executed.isEmpty());
    EXPECT_EQ(m_job->status()->stage(), Stage::done);
    const QString message = view().unavailableAlert()->informativeText();
    EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("The transcript has not been changed."))) << message.toStdString();
    EXPECT_TRUE(message.contains(QFileInfo(Speakers::ONNX(Speakers::ONNX::segmentation).localPath()).absolutePath()))
        << message.toStdString();
    // The section keeps the reason and lets the user try again.
    EXPECT_FALSE(view().showsDetecting());
    EXPECT_TRUE(view().caption()->text().startsWith(QStringLiteral("The speaker models are not available: ")))
        << view().caption()->text().toStdString();
    EXPECT_TRUE(view().runButton()->isEnabled());
}

// Missing models that can be fetched come first, their share shown; the
// question about the transcript only once they are here.
TEST_F(SidebarViewTest, MissingModelsAreFetchedBeforeTheQuestion)
{
    LoopbackHttpServer server;
    serveMissingModels(server);
    m_job->status()->progress(Stage::done);

    view().runButton()->click();
    EXPECT_TRUE(view().isPreparingModels());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.heldAnswers() == 1; }));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return view().activityText()->text().startsWith(QStringLiteral("Downloading speaker models... ")); }));
    EXPECT_TRUE(view().showsDetecting());
    EXPECT_EQ(view().retranscribeAlert(), nullptr);
    server.releaseHeldAnswers();

    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return view().retranscribeAlert() != nullptr; }, std::chrono::seconds(60)));
    EXPECT_FALSE(view().isPreparingModels());
    EXPECT_EQ(view().unavailableAlert(), nullptr);
    for (const Speakers::ONNX& model : Speakers::ONNX::all())
        EXPECT_TRUE(model.isPresent()) << model.fileName().toStdString();
    EXPECT_TRUE(m_executed.isEmpty());
}

TEST_F(SidebarViewTest, CancelWhileTheModelsAreFetchedStopsWithoutAQuestionOrAMessage)
{
    LoopbackHttpServer server;
    serveMissingModels(server);
    m_job->status()->progress(Stage::done);

    view().runButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.heldAnswers() == 1; }));
    ASSERT_FALSE(view().cancelButton()->isHidden());
    view().cancelButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !view().isPreparingModels(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(view().showsDetecting());
    EXPECT_EQ(view().retranscribeAlert(), nullptr);
    EXPECT_EQ(view().unavailableAlert(), nullptr);
    EXPECT_TRUE(m_executed.isEmpty());
    EXPECT_EQ(view().caption()->text(), QStringLiteral("Currently supports up to 4 speakers."));
}

// A run whose speaker step failed keeps its transcript; the section says why
// it has no speakers.
TEST_F(SidebarViewTest, ARunThatFoundNoSpeakersSaysWhyUnderTheButton)
{
    m_job->status()->progress(Stage::done);
    m_job->status()->progress(1.0, QStringLiteral("Speaker detection could not run: the model file cannot be read."));
    EXPECT_EQ(
        view().caption()->text(), QStringLiteral("Speaker detection could not run: the model file cannot be read."));
    m_job->status()->progress(Stage::transcripting);
    EXPECT_EQ(view().caption()->text(), QStringLiteral("Currently supports up to 4 speakers."));
}

TEST_F(SidebarViewTest, CancelInTheAlertLeavesTheJobAsItWas)
{
    UsageRecorder usage;
    m_job->status()->progress(Stage::done);
    answerAlert(QStringLiteral("Cancel"));
    EXPECT_TRUE(m_executed.isEmpty());
    EXPECT_EQ(m_job->status()->stage(), Stage::done);
    EXPECT_TRUE(usage.reports().isEmpty());
}

TEST_F(SidebarViewTest, RerunTranscribesAgainWithSpeakersForcedOn)
{
    UsageRecorder usage;
    m_job->status()->progress(Stage::failed);
    answerAlert(QStringLiteral("Re-run"));
    ASSERT_EQ(m_executed.size(), 1);
    EXPECT_EQ(m_executed.first().task, Model::JobTasks::JobTaskKey::transcript);
    EXPECT_EQ(m_executed.first().shouldDiarize, true);
    EXPECT_EQ(usage.reports(),
        (QList<UsageReport>{{QStringLiteral("App_Transcript_Sidebar_Speakers_Retranscribe_clicked"), {}}}));
}

TEST_F(SidebarViewTest, CancelWithoutATaskStillSendsItsSignal)
{
    UsageRecorder usage;
    m_job->status()->progress(Stage::detectingSpeakers);
    ASSERT_FALSE(m_job->tasks().has(Model::JobTasks::JobTaskKey::transcript));
    view().cancelButton()->click();
    EXPECT_EQ(usage.reports(),
        (QList<UsageReport>{{QStringLiteral("App_Transcript_Sidebar_Speakers_AutoDetect_Cancel_clicked"), {}}}));
}

TEST_F(SidebarViewTest, TheSettingsSwitchStartsOffAndWritesTheSettingAtOnce)
{
    EXPECT_FALSE(m_store->contains(QStringLiteral("diarization.enabledByDefault")));
    Diarization::SettingsView section(m_settings->diarization());
    EXPECT_FALSE(section.detectSpeakersSwitch()->isChecked());
    section.detectSpeakersSwitch()->click();
    EXPECT_TRUE(m_settings->diarization()->enabledByDefault());
    EXPECT_EQ(m_store->boolValue(QStringLiteral("diarization.enabledByDefault")), true);
    m_settings->diarization()->setEnabledByDefault(false);
    EXPECT_FALSE(section.detectSpeakersSwitch()->isChecked());
}

} // namespace
