// The requests of other programs and the desktop carried out against a
// stand-in recorder, panel and history, with jobs written to the test's own
// home.

#include "Features/AppIntents/Actions.h"
#include "Features/AppIntents/Service.h"
#include "Screens/Main/Models/Main.h"
#include "Models/ShownJob/WaitingFiles.h"
#include "Models/Settings/Settings.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Store/Model/StoredJob.h"
#include "Utilities/FileSystem/Directories.h"

#include "Models/Main/MainFakes.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/QtPrinters.h"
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
    void showPanel(Recording::Screen&, Recording::Manager& recorder, Settings&,
        std::optional<CalendarIntegration::Meeting>, double duration) override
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

    // What became of a request, once it is there.
    static std::optional<AppIntents::Outcome> outcome(QFuture<AppIntents::Outcome> answer)
    {
        if (!TestSupport::waitUntil([&] { return answer.isFinished(); }) || answer.resultCount() == 0)
            return std::nullopt;
        return answer.result();
    }

    // A second of a tone, a file with sound to transcribe.
    QUrl soundFile(const QString& name)
    {
        const QString path = m_files.filePath(name);
        EXPECT_TRUE(TestSupport::makeMedia({"-f", "lavfi", "-i", "sine=frequency=440:duration=1"}, path));
        return QUrl::fromLocalFile(path);
    }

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

using OutcomeKind = AppIntents::Outcome::Kind;

struct StartCase {
    const char* name;
    Recording::State state;
    // Expected.
    const char* line;
    bool panel;
    int started;
    int resumed;
    int resets;
    OutcomeKind kind;
    const char* told;
};

class StartByState : public AppIntentsServiceTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartByState, StartsResumesOrLeavesTheRecorderAlone)
{
    const StartCase& c = GetParam();
    m_recorder.setState(c.state);
    m_recorder.startEndsIn = Kind::recording;
    TestSupport::LogCapture log("orvanta.AppIntents");
    const std::optional<AppIntents::Outcome> told = outcome(m_hub.post(AppIntents::Action::startRecording));
    settle();

    ASSERT_TRUE(told);
    EXPECT_EQ(told->kind, c.kind);
    EXPECT_EQ(told->text, QString::fromUtf8(c.told));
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
    ::testing::Values(StartCase{"idle", {Kind::idle}, "Starting new recording from idle state", true, 1, 0, 0,
                          OutcomeKind::done, "Orvanta recording started"},
        StartCase{"paused", {Kind::paused}, "Resuming paused recording", false, 0, 1, 0, OutcomeKind::done,
            "Orvanta recording resumed"},
        StartCase{"finished", {Kind::finished}, "Previous recording finished, starting new recording", true, 1, 0, 1,
            OutcomeKind::done, "Orvanta recording started"},
        StartCase{"starting", {Kind::starting}, "Recording already starting, ignoring shortcut", true, 0, 0, 0,
            OutcomeKind::invalidState, "A recording is already running"},
        StartCase{"recording", {Kind::recording}, "Recording already in progress, ignoring shortcut", false, 0, 0, 0,
            OutcomeKind::invalidState, "A recording is already running"},
        StartCase{"stopping", {Kind::stopping}, "Recording is stopping, ignoring shortcut", false, 0, 0, 0,
            OutcomeKind::invalidState, "The recording is still stopping. Try again in a moment."},
        StartCase{"countdown", {Kind::autoRecordingWaiting, 7},
            "Auto-recording waiting with countdown 7, ignoring shortcut", false, 0, 0, 0, OutcomeKind::invalidState,
            "A recording starts by itself in 7 seconds"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppIntentsServiceTest, WithoutAPanelTheStartedRecordingIsAnnounced)
{
    AppIntents::Service service(m_model, m_settings, nullptr, [this](const QString& text) { m_announced.append(text); });
    m_recorder.startEndsIn = Kind::recording;
    service.handleStartRecording();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return service.idle().isFinished(); }));
    EXPECT_EQ(m_recorder.started, 1);
    EXPECT_EQ(m_announced, QStringList{QStringLiteral("Orvanta recording started")});

    // A start the recorder refused (dictation, no device) is not announced,
    // and its caller learns why.
    m_announced.clear();
    m_recorder.startEndsIn = Kind::idle;
    m_recorder.error = QStringLiteral("Dictation is using the microphone");
    m_recorder.setState({Kind::idle});
    const std::optional<AppIntents::Outcome> told = outcome(service.handleStartRecording());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return service.idle().isFinished(); }));
    EXPECT_TRUE(m_announced.isEmpty());
    ASSERT_TRUE(told);
    EXPECT_EQ(told->kind, OutcomeKind::failed);
    EXPECT_EQ(told->text, QStringLiteral("Orvanta could not start the recording: Dictation is using the microphone"));
}

struct StopCase {
    const char* name;
    Recording::State state;
    const char* line;
    bool makesJob;
    int resets;
    int dismissed;
    OutcomeKind kind;
    const char* told;
};

class StopByState : public AppIntentsServiceTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopByState, KeepsOnlyARunningRecordingAsAJob)
{
    const StopCase& c = GetParam();
    m_recorder.file = recordingFile();
    m_recorder.setState(c.state);
    m_panels.visible = true;
    TestSupport::LogCapture log("orvanta.AppIntents");
    const std::optional<AppIntents::Outcome> told = outcome(m_hub.post(AppIntents::Action::stopRecording));
    settle();

    ASSERT_TRUE(told);
    EXPECT_EQ(told->kind, c.kind);
    EXPECT_EQ(told->text, QString::fromUtf8(c.told));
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
    ::testing::Values(StopCase{"recording", {Kind::recording}, "Stopping recording from state: recording", true, 1, 1,
                          OutcomeKind::done, "Orvanta recording stopped"},
        StopCase{"paused", {Kind::paused}, "Stopping recording from state: paused", true, 1, 1, OutcomeKind::done,
            "Orvanta recording stopped"},
        StopCase{"idle", {Kind::idle}, "No recording to stop (idle state)", false, 0, 0, OutcomeKind::invalidState,
            "No recording is running"},
        StopCase{"starting", {Kind::starting}, "Recording is starting, cannot stop yet", false, 0, 0,
            OutcomeKind::invalidState, "The recording is still starting. Try again in a moment."},
        StopCase{"stopping", {Kind::stopping}, "Recording is already stopping", false, 0, 0, OutcomeKind::invalidState,
            "The recording is already stopping"},
        StopCase{"finished", {Kind::finished}, "Recording already finished", false, 0, 0, OutcomeKind::invalidState,
            "No recording is running"},
        StopCase{"countdown", {Kind::autoRecordingWaiting, 3}, "Auto-recording waiting with countdown 3, stopping",
            false, 1, 1, OutcomeKind::done, "The recording that was about to start is called off"}),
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
    std::optional<AppIntents::Outcome> told;
    {
        TestSupport::LogCapture log("orvanta.AppIntents", QtCriticalMsg);
        told = outcome(m_service.handleStopRecording());
        settle();
        lines = log.messages();
    }
    // The caller learns that the recording stopped and why it is no job.
    ASSERT_TRUE(told);
    EXPECT_EQ(told->kind, OutcomeKind::failed);
    EXPECT_TRUE(told->text.startsWith(QStringLiteral("The recording was stopped but could not be kept as a job: ")))
        << told->text.toStdString();
    EXPECT_TRUE(told->text.contains(QStringLiteral("no file extension"))) << told->text.toStdString();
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

TEST_F(AppIntentsServiceTest, ATranscribeRequestOpensItsFileAndRefusesWhatCannotBeTranscribed)
{
    TestSupport::LogCapture log("orvanta.AppIntents");
    std::optional<AppIntents::Outcome> told = outcome(m_hub.post(AppIntents::Action::transcribeFile, QUrl()));
    settle();
    EXPECT_TRUE(log.messages().contains(QStringLiteral("No file URL provided in transcribe file notification")));
    ASSERT_TRUE(told);
    EXPECT_EQ(told->kind, OutcomeKind::invalidArgument);
    EXPECT_EQ(told->text, QStringLiteral("No file given to transcribe"));

    // Files without sound are refused, each as what it is, and no job is
    // made of them: a file that is no media as such, a picture for its
    // missing sound track, a recording of silence for its missing sound.
    const QUrl notes = recordingFile(QStringLiteral("notes.txt"));
    const QUrl picture = QUrl::fromLocalFile(m_files.filePath(QStringLiteral("picture.png")));
    ASSERT_TRUE(
        TestSupport::makeMedia({"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1"}, picture.toLocalFile()));
    const QUrl silent = QUrl::fromLocalFile(m_files.filePath(QStringLiteral("silent.wav")));
    ASSERT_TRUE(
        TestSupport::makeMedia({"-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "40"}, silent.toLocalFile()));
    // A silent film: its sound track holds nothing either.
    const QUrl film = QUrl::fromLocalFile(m_files.filePath(QStringLiteral("film.mkv")));
    ASSERT_TRUE(TestSupport::makeMedia({"-f", "lavfi", "-i", "color=c=blue:s=32x32:r=5", "-f", "lavfi", "-i",
                                           "anullsrc=r=16000:cl=mono", "-t", "8", "-c:v", "ffv1"},
        film.toLocalFile()));
    const std::pair<QUrl, QString> refused[] = {{notes, QStringLiteral("Not a media file: notes.txt")},
        {picture, QStringLiteral("No sound to transcribe in picture.png")},
        {silent, QStringLiteral("No sound to transcribe in silent.wav")},
        {film, QStringLiteral("No sound to transcribe in film.mkv")}};
    for (const auto& [file, text] : refused) {
        told = outcome(m_hub.post(AppIntents::Action::transcribeFile, file));
        ASSERT_TRUE(told);
        EXPECT_EQ(told->kind, OutcomeKind::invalidArgument);
        EXPECT_EQ(told->text, text);
    }
    settle();
    EXPECT_EQ(m_model.currentJob(), nullptr);
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Not transcribing silent.wav: it holds no sound")));

    // A tone, and speech spoken softly with long pauses around it, are sound.
    const QUrl tone = soundFile(QStringLiteral("talk.wav"));
    const QString words = m_files.filePath(QStringLiteral("words.txt"));
    QFile text(words);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("We will plant the roses by the garden wall next spring.");
    text.close();
    const QString spoken = m_files.filePath(QStringLiteral("spoken.wav"));
    const TestSupport::ProcessResult said = TestSupport::runProgram(QStringLiteral("text2wave"),
        {QStringLiteral("-eval"), QStringLiteral("(voice_cmu_us_slt_arctic_hts)"), words, QStringLiteral("-o"),
            spoken});
    ASSERT_EQ(said.exitCode, 0) << said.err.toStdString();
    const QUrl soft = QUrl::fromLocalFile(m_files.filePath(QStringLiteral("soft speech.wav")));
    ASSERT_TRUE(TestSupport::makeMedia(
        {"-i", spoken, "-af", "volume=-30dB,adelay=5s,apad=pad_dur=6", "-ar", "16000"}, soft.toLocalFile()));
    for (const QUrl& file : {tone, soft}) {
        const QString name = file.fileName();
        told = outcome(m_hub.post(AppIntents::Action::transcribeFile, file));
        ASSERT_TRUE(told);
        EXPECT_EQ(told->kind, OutcomeKind::done) << name.toStdString();
        EXPECT_EQ(told->text, QStringLiteral("Starting transcription of ") + name);
        EXPECT_NE(m_model.currentJob(), nullptr) << "made before the answer";
        EXPECT_TRUE(log.messages().contains(QStringLiteral("Starting transcription for file: ") + name));
        EXPECT_TRUE(log.messages().contains(QStringLiteral("Successfully started transcription for file: ") + name));
        settle();
    }
}

TEST_F(AppIntentsServiceTest, AJobThatCannotBeMadeTellsItsCallerWhy)
{
    auto jobs = std::make_shared<FakeJobFactory>();
    jobs->failure = FakeJobFactory::Failure::failsLater;
    Model::Main model{nullptr, jobs};
    AppIntents::Service service(model, m_settings, &m_panels);
    const std::optional<AppIntents::Outcome> told
        = outcome(service.handleTranscribeFile(soundFile(QStringLiteral("talk.wav"))));
    ASSERT_TRUE(told);
    EXPECT_EQ(told->kind, OutcomeKind::failed);
    EXPECT_EQ(told->text, QStringLiteral("Orvanta could not open talk.wav: Unknown error: disk full"));
}

// Files sent while a job works on screen wait for it, in the order they
// came, and each becomes the job on screen in turn; the user is never asked
// to leave the running one for them.
TEST_F(AppIntentsServiceTest, FilesSentWhileAJobWorksOpenOneAfterAnotherWhenItEnds)
{
    auto jobs = std::make_shared<FakeJobFactory>();
    jobs->working = true;
    Model::Main model{nullptr, jobs};
    AppIntents::Service service(model, m_settings, &m_panels);
    const auto running = std::make_shared<FakeJob>(QStringLiteral("running"), false);
    model.setCurrentJob(running);

    const QUrl first = soundFile(QStringLiteral("first.wav"));
    const QUrl second = soundFile(QStringLiteral("second.wav"));
    for (const QUrl& file : {first, second}) {
        const std::optional<AppIntents::Outcome> told = outcome(service.handleTranscribeFile(file));
        ASSERT_TRUE(told);
        EXPECT_EQ(told->kind, OutcomeKind::done);
        EXPECT_EQ(told->text, QStringLiteral("Queued for transcription after the running job: ") + file.fileName());
    }
    EXPECT_EQ(service.waitingFiles(), (QList<QUrl>{first, second}));
    EXPECT_EQ(model.currentJob(), running);
    EXPECT_FALSE(model.showJobInterruptionNotice());
    EXPECT_TRUE(jobs->requests.isEmpty());

    // Each ends in turn and the next file takes its place.
    running->finish();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.currentJob() != running; }));
    ASSERT_EQ(jobs->requests.size(), 1);
    EXPECT_EQ(jobs->requests.at(0).inputs, QList<QUrl>{first});
    EXPECT_EQ(service.waitingFiles(), QList<QUrl>{second});
    const auto made = std::dynamic_pointer_cast<FakeJob>(model.currentJob());
    ASSERT_TRUE(made);
    made->finish();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return jobs->requests.size() == 2; }));
    EXPECT_EQ(jobs->requests.at(1).inputs, QList<QUrl>{second});
    EXPECT_TRUE(service.waitingFiles().isEmpty());
    EXPECT_FALSE(model.showJobInterruptionNotice());

    // With nothing at work on screen, the next file opens at once.
    std::dynamic_pointer_cast<FakeJob>(model.currentJob())->finish();
    const std::optional<AppIntents::Outcome> told = outcome(service.handleTranscribeFile(first));
    ASSERT_TRUE(told);
    EXPECT_EQ(told->text, QStringLiteral("Starting transcription of first.wav"));
    EXPECT_EQ(jobs->requests.size(), 3);
}

// A quit stops the queue before the job on screen ends: what waits is not
// opened then, stays in its file, and the next start opens it, a recording
// as a recording job.
TEST_F(AppIntentsServiceTest, WhatWaitsAtAQuitIsOpenedAtTheNextStart)
{
    auto jobs = std::make_shared<FakeJobFactory>();
    jobs->working = true;
    const QString kept = m_files.filePath(QStringLiteral("waiting-files.json"));
    const QUrl file = soundFile(QStringLiteral("other.wav"));
    const QUrl recording = soundFile(QStringLiteral("Recording.mp4"));
    {
        Model::Main model{nullptr, jobs};
        Model::WaitingFiles waiting(model, m_settings, kept);
        AppIntents::Service service(model, m_settings, &m_panels, {}, &waiting);
        const auto running = std::make_shared<FakeJob>(QStringLiteral("running"), false);
        model.setCurrentJob(running);
        const std::optional<AppIntents::Outcome> told = outcome(service.handleTranscribeFile(file));
        ASSERT_TRUE(told);
        EXPECT_EQ(told->text, QStringLiteral("Queued for transcription after the running job: other.wav"));
        waiting.add({recording, Store::JobCategory::recording});
        EXPECT_EQ(waiting.rowCount(), 2);
        EXPECT_EQ(waiting.data(waiting.index(0)).toString(), QStringLiteral("other.wav"));

        // The quit ends the running job after stopping the queue.
        waiting.stop();
        running->finish();
        QCoreApplication::processEvents();
        EXPECT_TRUE(jobs->requests.isEmpty()) << "nothing opens during the quit";
    }

    Model::Main model{nullptr, jobs};
    Model::WaitingFiles waiting(model, m_settings, kept);
    EXPECT_EQ(waiting.entries(), (QList<Model::WaitingFiles::Entry>{
                                     {file, Store::JobCategory::standard}, {recording, Store::JobCategory::recording}}));
    waiting.openNext();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return jobs->requests.size() == 1 && model.currentJob(); }));
    EXPECT_EQ(jobs->requests.at(0).inputs, QList<QUrl>{file});
    EXPECT_EQ(jobs->requests.at(0).category, Store::JobCategory::standard);
    std::dynamic_pointer_cast<FakeJob>(model.currentJob())->finish();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return jobs->requests.size() == 2; }));
    EXPECT_EQ(jobs->requests.at(1).inputs, QList<QUrl>{recording});
    EXPECT_EQ(jobs->requests.at(1).category, Store::JobCategory::recording);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !QFile::exists(kept); }));
    EXPECT_EQ(waiting.rowCount(), 0);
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
