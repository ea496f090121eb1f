#include "Features/Dictation/Models/RecordingFlag.h"
#include "Features/Recording/Models/RecordingError.h"
#include "Features/Recording/SessionManager.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Services/Sounds/SoundPlayer.h"
#include "Utilities/LaunchAtLogin/FakeLoginItemService.h"
#include "Utilities/LaunchAtLogin/LaunchAtLoginManager.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using Recording::Configuration;
using Recording::Session;
using Recording::SessionManager;
using Recording::State;

namespace {

// A session whose start and stop end when the test says.
class FakeSession final : public Session {
public:
    FakeSession()
        : Session(NoFactory{})
    {
    }

    QFuture<void> start(const Configuration& configuration) override
    {
        ++starts;
        started = configuration;
        if (state().kind != State::idle)
            return ready();
        setState({State::starting});
        pendingStart = std::make_shared<QPromise<void>>();
        pendingStart->start();
        auto future = pendingStart->future();
        if (startAtOnce)
            completeStart();
        return future;
    }
    void completeStart(std::optional<QString> failure = std::nullopt)
    {
        auto promise = std::exchange(pendingStart, nullptr);
        if (failure) {
            setState({State::idle});
            promise->setException(std::make_exception_ptr(Recording::RecordingError(*failure)));
        } else {
            setLevelStreams(Recording::makeLevelStream(), Recording::makeLevelStream());
            setState({State::recording});
            setOutputURL(QUrl::fromLocalFile(file));
        }
        promise->finish();
    }
    void pause() override
    {
        if (state().kind == State::recording)
            setState({State::paused});
    }
    void resume() override
    {
        if (state().kind == State::paused)
            setState({State::recording});
    }
    QFuture<QUrl> stop() override
    {
        ++stops;
        QPromise<QUrl> promise;
        promise.start();
        if (state().kind != State::recording && state().kind != State::paused) {
            promise.setException(std::make_exception_ptr(Recording::RecordingError("Cannot stop: not recording")));
        } else if (finishFails) {
            setState({State::stopping});
            promise.setException(std::make_exception_ptr(Recording::RecordingError("Writer finished with error")));
        } else {
            setState({State::idle});
            setElapsedTime(0);
            promise.addResult(QUrl::fromLocalFile(file));
        }
        promise.finish();
        return promise.future();
    }
    QFuture<void> cancel() override
    {
        ++cancels;
        setState({State::idle});
        setOutputURL(std::nullopt);
        return ready();
    }
    void setElapsed(double seconds) { setElapsedTime(seconds); }

    static QFuture<void> ready()
    {
        QPromise<void> promise;
        promise.start();
        promise.finish();
        return promise.future();
    }

    bool startAtOnce = true;
    bool finishFails = false;
    QString file = QStringLiteral("/rec/Take.mp4");
    std::shared_ptr<QPromise<void>> pendingStart;
    std::optional<Configuration> started;
    int starts = 0, stops = 0, cancels = 0;
};

class HeardSounds final : public SoundPlayer {
public:
    QStringList played;

protected:
    void playResource(const QString& name) override { played << name; }
};

class SetFlag final : public Dictation::Models::RecordingFlag {
public:
    bool isRecording() const override { return recording; }
    bool recording = false;
};

class ManagerTest : public ::testing::Test {
protected:
    ManagerTest()
    {
        m_previousLoginItem = LaunchAtLoginManager::replaceService(std::make_unique<FakeLoginItemService>());
        settings = std::make_unique<Settings>(SettingsSection::general, *store);
        auto fake = std::make_unique<FakeSession>();
        session = fake.get();
        SessionManager::Parts parts;
        parts.session = std::move(fake);
        parts.sounds = &sounds;
        parts.sendSignal = [this](const char* name, const QMap<QString, QString>& parameters) {
            signalNames << QString::fromLatin1(name);
            signalParameters << parameters;
        };
        parts.now = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
        parts.dictation = &dictation;
        parts.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        manager = std::make_unique<SessionManager>(std::move(parts));
    }
    ~ManagerTest() override
    {
        manager.reset();
        settings.reset();
        LaunchAtLoginManager::replaceService(std::move(m_previousLoginItem));
    }

    void await(QFuture<void> future)
    {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return future.isFinished(); }));
    }
    void startRecording()
    {
        await(manager->startRecording(*settings));
        ASSERT_EQ(manager->state().kind, State::recording);
    }
    // What the user heard and what was sent, then forgotten.
    QStringList heardAndSent()
    {
        QStringList all = sounds.played + signalNames;
        sounds.played.clear();
        signalNames.clear();
        return all;
    }

    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    std::unique_ptr<Settings> settings;
    HeardSounds sounds;
    SetFlag dictation;
    QStringList signalNames;
    QList<QMap<QString, QString>> signalParameters;
    FakeSession* session = nullptr;
    std::unique_ptr<SessionManager> manager;

private:
    std::unique_ptr<LoginItemService> m_previousLoginItem;
};

TEST(ManagerElapsedText, WholeSecondsAsTheViewsShowThem)
{
    const std::vector<std::pair<double, QString>> cases{{0, "00:00"}, {59.9, "00:59"}, {65, "01:05"},
        {599, "09:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {36000, "10:00:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(SessionManager::elapsedText(seconds), text) << seconds;
}

TEST(LevelsListener, SmoothsLevelsIntoBars)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> levels;
        int bars;
    };
    const std::vector<Case> cases{{{-20}, 6}, {{-20, -80}, 0}, {{-150}, 0}, {{nan}, 0}, {{0}, 10},
        {{nan, -20}, 3}, {{-60}, 0}, {{-20, -20, -20}, 6}};
    for (const Case& c : cases) {
        Recording::LevelsListener listener;
        for (const float level : c.levels)
            listener.receive(level);
        EXPECT_EQ(listener.currentLevel(), c.bars) << testing::PrintToString(c.levels);
    }
}

TEST(LevelsListener, FollowsTheNewestLevelAndCancelsToZero)
{
    Recording::LevelsListener listener;
    auto stream = Recording::makeLevelStream();
    listener.start(stream);
    stream->push(-90);
    stream->push(-6);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return listener.currentLevel() == 9; }));
    stream->finish();
    TestSupport::processPendingEvents();
    EXPECT_EQ(listener.currentLevel(), 9) << "an ended stream leaves the meter as it was";
    listener.cancel();
    EXPECT_EQ(listener.currentLevel(), 0);
}

TEST_F(ManagerTest, ConfigurationFollowsTheChoicesAndTheLocale)
{
    struct Case {
        std::optional<QString> device;
        std::optional<QString> voice;
    };
    const std::vector<Case> cases{{std::nullopt, QStringLiteral("SYSTEM_DEFAULT")},
        {SessionManager::noMicrophone(), std::nullopt}, {QStringLiteral("mic-b"), QStringLiteral("mic-b")}};
    for (const Case& c : cases) {
        manager->setDevice(c.device);
        manager->setRecordSystemAudio(true);
        const Configuration config = manager->buildConfiguration(*settings);
        EXPECT_EQ(config.voiceDeviceID, c.voice);
        EXPECT_EQ(config.filenamePrefix, QStringLiteral("Recording 2024-03-05 at 02.07.09 PM"));
        EXPECT_EQ(config.outputDirectory.toLocalFile(), qEnvironmentVariable("ORVANTA_HOME") + "/Music/Orvanta");
        EXPECT_TRUE(config.recordSystemAudio);
        EXPECT_EQ(config.systemAudioMode, Configuration::SystemAudioMode::screenCapture);
        EXPECT_EQ(config.voiceQuality, 48000);
    }
    EXPECT_TRUE(QFileInfo(qEnvironmentVariable("ORVANTA_HOME") + "/Music/Orvanta").isDir());
}

TEST_F(ManagerTest, AFolderThatCannotBeMadeRefusesTheStartAndSaysWhy)
{
    QTemporaryDir recordings;
    QFile blocker(recordings.filePath(QStringLiteral("Orvanta")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    settings->general()->setRecordingsFolder(recordings.path());
    TestSupport::LogCapture log("Recording.Manager");

    await(manager->startRecording(*settings));

    EXPECT_EQ(manager->state().kind, State::idle);
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith("Failed to start recording: ")) << qPrintable(log.messages().first());
    EXPECT_TRUE(manager->lastError().startsWith("Recording could not start: ")) << qPrintable(manager->lastError());
    EXPECT_TRUE(manager->lastError().contains(recordings.path())) << qPrintable(manager->lastError());
    EXPECT_EQ(heardAndSent(), QStringList());
    EXPECT_EQ(session->starts, 0);
}

TEST_F(ManagerTest, DictationKeepsTheMicrophone)
{
    dictation.recording = true;
    // The state stays, except a `starting` the tray wrote before asking,
    // which nothing would end.
    const std::vector<std::pair<State::Kind, State::Kind>> cases{
        {State::idle, State::idle}, {State::finished, State::finished}, {State::starting, State::idle}};
    for (const auto& [before, after] : cases) {
        manager->setState({before});
        TestSupport::LogCapture log("Recording.Manager", QtInfoMsg);

        await(manager->startRecording(*settings));

        EXPECT_EQ(manager->state().kind, after) << before;
        EXPECT_EQ(log.messages(), QStringList{"Mic recording blocked while dictation is active"});
        EXPECT_EQ(heardAndSent(), QStringList{"empty_transcription.mp3"});
        EXPECT_EQ(session->starts, 0);
    }
}

TEST_F(ManagerTest, SoundsAndSignalsFollowEachOperation)
{
    manager->setRecordSystemAudio(true);
    startRecording();
    EXPECT_EQ(heardAndSent(), QStringList({"begin_record.mp3", "App_micRecording_started"}));

    manager->pauseRecording();
    EXPECT_EQ(manager->state().kind, State::paused);
    EXPECT_EQ(heardAndSent(), QStringList({"pause_record.mp3", "App_micRecording_paused"}));
    manager->pauseRecording();
    EXPECT_EQ(heardAndSent(), QStringList()) << "pausing twice does nothing";

    manager->resumeRecording();
    EXPECT_EQ(manager->state().kind, State::recording);
    EXPECT_EQ(heardAndSent(), QStringList{"begin_record.mp3"});
    manager->resumeRecording();
    EXPECT_EQ(heardAndSent(), QStringList());

    session->setElapsed(65.4);
    EXPECT_EQ(manager->elapsedTime(), "01:05");
    signalParameters.clear();
    await(manager->stopRecording());
    EXPECT_EQ(manager->state().kind, State::finished);
    EXPECT_EQ(heardAndSent(), QStringList{"App_micRecording_stopped"});
    ASSERT_EQ(signalParameters.size(), 1);
    EXPECT_EQ(signalParameters.first(),
        (QMap<QString, QString>{{"duration", "01:05"}, {"recordSystemAudio", "true"}}));
    EXPECT_EQ(manager->elapsedTime(), "00:00");
    ASSERT_TRUE(manager->recorder());
    EXPECT_EQ(manager->recorder()->output, QUrl::fromLocalFile(session->file));

    await(manager->stopRecording());
    EXPECT_EQ(manager->state().kind, State::finished);
    EXPECT_EQ(heardAndSent(), QStringList()) << "a second stop sends nothing";

    await(manager->resetRecording());
    EXPECT_EQ(manager->state().kind, State::idle);
    EXPECT_EQ(heardAndSent(), QStringList{"App_micRecording_startedOver"});
    EXPECT_FALSE(manager->recorder());
    await(manager->cleanup());
    EXPECT_EQ(heardAndSent(), QStringList());
}

TEST_F(ManagerTest, AStartThatFailsIsShownAndSilent)
{
    session->startAtOnce = false;
    QFuture<void> started = manager->startRecording(*settings);
    EXPECT_EQ(manager->state().kind, State::starting);
    session->completeStart(QStringLiteral("No audio server is running"));
    await(started);
    EXPECT_EQ(manager->state().kind, State::idle);
    EXPECT_EQ(manager->lastError(), "Recording could not start: No audio server is running");
    EXPECT_EQ(heardAndSent(), QStringList());
}

TEST_F(ManagerTest, AStopDuringTheStartRunsOnceTheStartIsDone)
{
    session->startAtOnce = false;
    QFuture<void> started = manager->startRecording(*settings);
    QFuture<void> stopped = manager->stopRecording();
    TestSupport::processPendingEvents();
    EXPECT_EQ(session->stops, 0);
    EXPECT_EQ(manager->state().kind, State::starting);

    session->completeStart();
    await(started);
    await(stopped);
    EXPECT_EQ(session->stops, 1);
    EXPECT_EQ(manager->state().kind, State::finished);
    EXPECT_EQ(heardAndSent(), QStringList({"begin_record.mp3", "App_micRecording_started", "App_micRecording_stopped"}));
}

TEST_F(ManagerTest, AFailedStopFinishesWithoutARecordingAndIsCancelledBeforeTheNextStart)
{
    QTemporaryDir folder;
    session->file = folder.filePath(QStringLiteral("Take.mp4"));
    QFile partial(session->file);
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.close();
    session->finishFails = true;
    startRecording();
    heardAndSent();
    TestSupport::LogCapture log("Recording.Manager");

    await(manager->stopRecording());

    EXPECT_EQ(manager->state().kind, State::finished);
    EXPECT_FALSE(manager->recorder()) << "no job may be made from it";
    EXPECT_EQ(log.messages(), QStringList{"Failed to stop recording: Writer finished with error"});
    EXPECT_EQ(manager->lastError(), QStringLiteral("The recording could not be finished. What was recorded is in %1.")
                                        .arg(QDir::toNativeSeparators(session->file)));
    EXPECT_EQ(heardAndSent(), QStringList{"App_micRecording_stopped"});
    ASSERT_EQ(session->state().kind, State::stopping);

    session->finishFails = false;
    await(manager->startRecording(*settings));
    EXPECT_EQ(session->cancels, 1) << "the stuck session is ended first";
    EXPECT_EQ(manager->state().kind, State::recording);
    EXPECT_TRUE(manager->lastError().isEmpty());
    EXPECT_EQ(heardAndSent(), QStringList({"begin_record.mp3", "App_micRecording_started"}));
}

// The writer ended the file for a full disk: the recording stops at once,
// recording or paused, keeps its file and tells why; an idle recorder has
// nothing to stop.
TEST_F(ManagerTest, AFullDiskStopsTheRecordingAndSaysWhy)
{
    const QString reason = QStringLiteral("The recording was stopped because the disk is almost full.");
    const struct {
        const char* name;
        bool paused;
    } cases[] = {{"recording", false}, {"paused", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startRecording();
        if (c.paused)
            manager->pauseRecording();
        heardAndSent();
        const int stopsBefore = session->stops;
        TestSupport::LogCapture log("Recording.Manager");

        Q_EMIT session->fileEnded(reason);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->state().kind == State::finished; }));

        EXPECT_EQ(session->stops, stopsBefore + 1);
        EXPECT_EQ(manager->lastError(), reason);
        EXPECT_EQ(log.messages(), QStringList{reason});
        ASSERT_TRUE(manager->recorder()) << "the file is kept";
        EXPECT_EQ(manager->recorder()->output, QUrl::fromLocalFile(session->file));
        EXPECT_EQ(heardAndSent(), QStringList{"App_micRecording_stopped"});
        await(manager->cleanup());
    }
    Q_EMIT session->fileEnded(reason);
    TestSupport::processPendingEvents();
    EXPECT_EQ(manager->state().kind, State::idle);
}

TEST_F(ManagerTest, ShowsRecordingOnlyWhileTheSessionRecords)
{
    // The session was already busy, so its start changed nothing.
    session->startAtOnce = false;
    QFuture<void> first = session->start({});
    QFuture<void> started = manager->startRecording(*settings);
    await(started);
    EXPECT_EQ(manager->state().kind, State::idle);
    EXPECT_EQ(heardAndSent(), QStringList()) << "no start sound over nothing";
    session->completeStart();
}

TEST_F(ManagerTest, FinalizeStopsAndKeepsTheRecording)
{
    startRecording();
    heardAndSent();
    manager->finalize();
    EXPECT_EQ(session->stops, 1);
    EXPECT_EQ(session->cancels, 0);
    EXPECT_EQ(manager->state().kind, State::finished);
    ASSERT_TRUE(manager->recorder());
}

} // namespace
