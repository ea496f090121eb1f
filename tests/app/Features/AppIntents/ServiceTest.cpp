// The requests of other programs and the desktop carried out against a
// stand-in recorder, panel and history, with jobs written to the test's own
// home.

#include "Features/AppIntents/Actions.h"
#include "Features/AppIntents/Service.h"
#include "Models/Main/Main.h"
#include "Models/Settings/Settings.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Store/Model/StoredJob.h"
#include "Utilities/FileSystem/Directories.h"

#include "Models/Main/MainFakes.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Kind = Recording::State::Kind;

class FakePanels final : public MeetingRecording::PanelManager {
public:
    bool isVisible() const override { return visible; }
    void showPanel(Model::Main&, Recording::Manager& recorder, Settings&, std::optional<CalendarIntegration::Meeting>,
        double duration) override
    {
        const Kind kind = recorder.state().kind;
        if (visible || (kind != Kind::idle && kind != Kind::starting && kind != Kind::finished))
            return;
        ++shown;
        lastDuration = duration;
        visible = true;
    }
    void orderFront() override { visible = true; }
    void orderOut() override { visible = false; }
    void dismiss() override
    {
        ++dismissed;
        visible = false;
    }
    bool visible = false;
    int shown = 0, dismissed = 0;
    double lastDuration = 0;
};

QStringList jobFolders()
{
    return QDir(Directories::jobs()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

std::optional<Store::StoredJob> storedJob(const QString& id)
{
    QFile record(QDir(Directories::jobs()).filePath(id + QStringLiteral("/job.plist")));
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Store::StoredJob::fromData(record.readAll());
}

class AppIntentsServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& id : jobFolders())
            QDir(QDir(Directories::jobs()).filePath(id)).removeRecursively();
        m_model.setRecordingManager(&m_recorder);
        m_model.setHistory(&m_history);
        m_service.setup(m_hub);
    }

    // A finished recording file the fake recorder hands over.
    QUrl recordingFile(const QString& name = QStringLiteral("Recording 1.mp4"))
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not really audio");
        return QUrl::fromLocalFile(path);
    }

    void settle() { ASSERT_TRUE(TestSupport::waitUntil([&] { return m_service.idle().isFinished(); })); }

    QTemporaryDir m_files;
    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    Settings m_settings{SettingsSection::general, *m_store};
    FakeRecorder m_recorder;
    FakeHistory m_history;
    FakePanels m_panels;
    Model::Main m_model{nullptr, std::make_shared<FakeJobFactory>()};
    QStringList m_announced;
    AppIntents::Service m_service{
        m_model, m_settings, &m_panels, [this](const QString& text) { m_announced.append(text); }};
    AppIntents::Hub m_hub;
};

struct StartCase {
    const char* name;
    Recording::State state;
    // Expected.
    const char* line;
    bool panel;
    int started;
    int resumed;
    int resets;
};

class StartByState : public AppIntentsServiceTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartByState, StartsResumesOrLeavesTheRecorderAlone)
{
    const StartCase& c = GetParam();
    m_recorder.setState(c.state);
    m_recorder.startEndsIn = Kind::recording;
    TestSupport::LogCapture log("orvanta.AppIntents");
    m_hub.post(AppIntents::Action::startRecording);
    settle();

    EXPECT_TRUE(log.messages().contains(QStringLiteral("App Shortcut: Starting recording")));
    EXPECT_TRUE(log.messages().contains(QString::fromUtf8(c.line))) << log.messages().join('\n').toStdString();
    EXPECT_EQ(m_panels.shown, c.panel ? 1 : 0);
    if (c.panel) {
        EXPECT_EQ(m_panels.lastDuration, 60.0);
    }
    EXPECT_EQ(m_recorder.started, c.started);
    EXPECT_EQ(m_recorder.resumed, c.resumed);
    EXPECT_EQ(m_recorder.resets, c.resets);
    // Only a new recording takes the system's audio too.
    EXPECT_EQ(m_recorder.recordSystemAudio(), c.started == 1);
    // The panel shows it, so nothing else is announced.
    EXPECT_TRUE(m_announced.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(States, StartByState,
    ::testing::Values(StartCase{"idle", {Kind::idle}, "Starting new recording from idle state", true, 1, 0, 0},
        StartCase{"paused", {Kind::paused}, "Resuming paused recording", false, 0, 1, 0},
        StartCase{"finished", {Kind::finished}, "Previous recording finished, starting new recording", true, 1, 0, 1},
        StartCase{"starting", {Kind::starting}, "Recording already starting, ignoring shortcut", true, 0, 0, 0},
        StartCase{"recording", {Kind::recording}, "Recording already in progress, ignoring shortcut", false, 0, 0, 0},
        StartCase{"stopping", {Kind::stopping}, "Recording is stopping, ignoring shortcut", false, 0, 0, 0},
        StartCase{"countdown", {Kind::autoRecordingWaiting, 7},
            "Auto-recording waiting with countdown 7, ignoring shortcut", false, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppIntentsServiceTest, WithoutAPanelTheStartedRecordingIsAnnounced)
{
    AppIntents::Service service(m_model, m_settings, nullptr, [this](const QString& text) { m_announced.append(text); });
    m_recorder.startEndsIn = Kind::recording;
    service.handleStartRecording();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return service.idle().isFinished(); }));
    EXPECT_EQ(m_recorder.started, 1);
    EXPECT_EQ(m_announced, QStringList{QStringLiteral("Orvanta recording started")});

    // A start the recorder refused (dictation, no device) is not announced.
    m_announced.clear();
    m_recorder.startEndsIn = Kind::idle;
    m_recorder.setState({Kind::idle});
    service.handleStartRecording();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return service.idle().isFinished(); }));
    EXPECT_TRUE(m_announced.isEmpty());
}

struct StopCase {
    const char* name;
    Recording::State state;
    const char* line;
    bool makesJob;
    int resets;
    int dismissed;
};

class StopByState : public AppIntentsServiceTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopByState, KeepsOnlyARunningRecordingAsAJob)
{
    const StopCase& c = GetParam();
    m_recorder.file = recordingFile();
    m_recorder.setState(c.state);
    m_panels.visible = true;
    TestSupport::LogCapture log("orvanta.AppIntents");
    m_hub.post(AppIntents::Action::stopRecording);
    settle();

    EXPECT_TRUE(log.messages().contains(QStringLiteral("App Shortcut: Stopping recording")));
    EXPECT_TRUE(log.messages().contains(QString::fromUtf8(c.line))) << log.messages().join('\n').toStdString();
    EXPECT_EQ(m_recorder.resets, c.resets);
    EXPECT_EQ(m_panels.dismissed, c.dismissed);
    EXPECT_EQ(jobFolders().size(), c.makesJob ? 1 : 0);
    EXPECT_EQ(m_history.loads, c.makesJob ? 1 : 0);
    if (c.makesJob) {
        EXPECT_EQ(m_recorder.state().kind, Kind::idle);
        EXPECT_TRUE(log.messages().contains(QStringLiteral("Recording stopped and transcription job created successfully")));
    }
}

INSTANTIATE_TEST_SUITE_P(States, StopByState,
    ::testing::Values(StopCase{"recording", {Kind::recording}, "Stopping recording from state: recording", true, 1, 1},
        StopCase{"paused", {Kind::paused}, "Stopping recording from state: paused", true, 1, 1},
        StopCase{"idle", {Kind::idle}, "No recording to stop (idle state)", false, 0, 0},
        StopCase{"starting", {Kind::starting}, "Recording is starting, cannot stop yet", false, 0, 0},
        StopCase{"stopping", {Kind::stopping}, "Recording is already stopping", false, 0, 0},
        StopCase{"finished", {Kind::finished}, "Recording already finished", false, 0, 0},
        StopCase{"countdown", {Kind::autoRecordingWaiting, 3}, "Auto-recording waiting with countdown 3, stopping",
            false, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppIntentsServiceTest, TheJobHoldsTheRecordingTheActiveModelAndTheSettingsLanguage)
{
    const std::pair<const char*, Sonari::VoiceLanguage> languages[]
        = {{"German", Sonari::VoiceLanguage::de}, {"Klingon", Sonari::VoiceLanguage::auto_},
            {"auto", Sonari::VoiceLanguage::auto_}};
    for (const auto& [stored, expected] : languages) {
        m_store->setString(QStringLiteral("general.input.language"), QString::fromUtf8(stored));
        const QStringList before = jobFolders();
        m_recorder.file = recordingFile(QStringLiteral("Recording %1.mp4").arg(QString::fromUtf8(stored)));
        m_recorder.setState({Kind::recording});
        m_service.handleStopRecording();
        settle();

        QStringList made = jobFolders();
        for (const QString& id : before)
            made.removeAll(id);
        ASSERT_EQ(made.size(), 1) << stored;
        const std::optional<Store::StoredJob> job = storedJob(made.first());
        ASSERT_TRUE(job) << stored;
        EXPECT_EQ(job->category, Store::JobCategory::recording);
        ASSERT_EQ(job->inputs.size(), 1);
        EXPECT_EQ(job->inputs.first().origin, *m_recorder.file);
        EXPECT_EQ(job->voiceModel.variant, m_settings.voiceConfig()->active()->id());
        EXPECT_EQ(job->voiceModel.lang, Sonari::VoiceLanguage::auto_);
        EXPECT_EQ(job->language.requested, expected) << stored;
        EXPECT_EQ(job->language.detected, expected) << stored;
        EXPECT_FALSE(job->isTranscribed) << "kept, not transcribed";
    }
}

TEST_F(AppIntentsServiceTest, AJobThatCannotBeMadeLeavesTheRecordingAndTheRecorderIdle)
{
    // The store refuses a file without an extension.
    m_recorder.file = recordingFile(QStringLiteral("Recording"));
    m_recorder.setState({Kind::recording});
    m_panels.visible = true;
    QStringList lines;
    {
        TestSupport::LogCapture log("orvanta.AppIntents", QtCriticalMsg);
        m_service.handleStopRecording();
        settle();
        lines = log.messages();
    }
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("Failed to create transcription job: "))) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("no file extension"))) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Failed to stop recording from shortcut: ")));
    EXPECT_EQ(m_recorder.state().kind, Kind::idle);
    EXPECT_FALSE(m_panels.visible);
    EXPECT_TRUE(QFile::exists(m_recorder.file->toLocalFile()));
    EXPECT_TRUE(jobFolders().isEmpty());

    // A recorder without a finished file gives no job either, and says why.
    TestSupport::LogCapture again("orvanta.AppIntents", QtCriticalMsg);
    m_recorder.file.reset();
    m_recorder.setState({Kind::recording});
    m_service.handleStopRecording();
    settle();
    EXPECT_TRUE(again.messages().contains(
        QStringLiteral("Failed to create transcription job: No recorder output available for transcription")))
        << again.messages().join('\n').toStdString();
}

TEST_F(AppIntentsServiceTest, AStartSentWhileAStopMakesItsJobRunsAfterItAndItsRecordingSurvives)
{
    m_recorder.file = recordingFile();
    m_recorder.setState({Kind::recording});
    m_recorder.startEndsIn = Kind::recording;
    m_history.holdLoads = true;
    m_hub.post(AppIntents::Action::stopRecording);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_history.held.isEmpty(); }));
    // The stop has its job and waits for the history; the recorder is finished.
    m_hub.post(AppIntents::Action::startRecording);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(m_recorder.started, 0);
    EXPECT_EQ(m_recorder.state().kind, Kind::finished);

    m_history.release();
    settle();
    EXPECT_EQ(m_recorder.started, 1);
    EXPECT_EQ(m_recorder.resets, 1) << "only the stop's own reset, before the new start";
    EXPECT_EQ(m_recorder.state().kind, Kind::recording);
    EXPECT_EQ(jobFolders().size(), 1);
}

TEST_F(AppIntentsServiceTest, ATranscribeRequestOpensItsFileAndOneWithoutAFileIsOnlyLogged)
{
    TestSupport::LogCapture log("orvanta.AppIntents");
    m_hub.post(AppIntents::Action::transcribeFile, QUrl());
    settle();
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("No file URL provided in transcribe file notification")});
    EXPECT_EQ(m_model.currentJob(), nullptr);

    const QUrl file = recordingFile(QStringLiteral("talk.wav"));
    m_hub.post(AppIntents::Action::transcribeFile, file);
    settle();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model.currentJob() != nullptr; }));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Starting transcription for file: talk.wav")));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Successfully started transcription for file: talk.wav")));
}

TEST(AppIntentsStateDescription, NamesEveryStateForTheLog)
{
    const std::pair<Recording::State, const char*> table[] = {{{Kind::idle}, "idle"}, {{Kind::starting}, "starting"},
        {{Kind::recording}, "recording"}, {{Kind::paused}, "paused"}, {{Kind::stopping}, "stopping"},
        {{Kind::finished}, "finished"}, {{Kind::autoRecordingWaiting, 12}, "autoRecordingWaiting(countdown: 12)"}};
    for (const auto& [state, text] : table)
        EXPECT_EQ(AppIntents::Service::stateDescription(state), QString::fromUtf8(text));
}

} // namespace
