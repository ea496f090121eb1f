#include "SessionFakes.h"

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace RecordingTest;
using Recording::Configuration;
using Recording::Health;
using Recording::Session;
using Recording::State;

namespace {

const Devices::Device builtIn{QStringLiteral("mic-a"), QStringLiteral("Built-in")};
const Devices::Device headset{QStringLiteral("mic-b"), QStringLiteral("Headset")};

class SessionTest : public ::testing::Test {
protected:
    SessionTest()
        : factory(std::make_shared<FakeFactory>())
        , clock(std::make_shared<FakeTicker::Shared>())
        , session(factory, std::make_unique<FakeTicker>(clock))
    {
        factory->fakeDevices.setDevices({builtIn, headset});
        factory->fakeDevices.setDefaultDevice(builtIn);
    }

    static Configuration configuration(std::optional<QString> voice, bool system)
    {
        Configuration config;
        config.voiceDeviceID = std::move(voice);
        config.recordSystemAudio = system;
        config.outputDirectory = QUrl::fromLocalFile(QStringLiteral("/rec"));
        config.filenamePrefix = QStringLiteral("Take");
        return config;
    }

    std::optional<QString> start(const Configuration& config) { return awaitFailure(session.start(config)); }

    void advance(double seconds)
    {
        clock->now += seconds;
        if (clock->onTick)
            clock->onTick();
    }

    Journal& journal() { return factory->journal; }

    std::shared_ptr<FakeFactory> factory;
    std::shared_ptr<FakeTicker::Shared> clock;
    Session session;
};

// How a start ends, for every kind of configuration and failure.
struct StartCase {
    const char* name;
    std::optional<QString> voice;
    bool system;
    bool noDevices;
    std::optional<QString> voiceFailure, systemFailure, writerFailure;
    State::Kind state;
    QStringList tracks;
    QStringList calls;
    std::optional<QString> error;
};

class SessionStartTable : public SessionTest, public ::testing::WithParamInterface<StartCase> { };

TEST_P(SessionStartTable, EndsAsTheTableSays)
{
    const StartCase& c = GetParam();
    if (c.noDevices) {
        factory->fakeDevices.setDevices({});
        factory->fakeDevices.setDefaultDevice(std::nullopt);
    }
    factory->voiceFailure = c.voiceFailure;
    factory->systemFailure = c.systemFailure;
    factory->writerFailure = c.writerFailure;
    QSignalSpy states(&session, &Session::stateChanged);

    EXPECT_EQ(start(configuration(c.voice, c.system)), c.error);
    EXPECT_EQ(session.state().kind, c.state);
    EXPECT_EQ(journal().tracks, c.tracks);
    EXPECT_EQ(journal().calls, c.calls);
    EXPECT_EQ(states.count(), 2) << "starting, then the end state";
    if (c.state == State::recording)
        EXPECT_EQ(session.outputURL(), QUrl::fromLocalFile(QStringLiteral("/rec/Take.mp4")));
    else
        EXPECT_EQ(session.outputURL(), std::nullopt);
}

const QString voiceTrackLine = QStringLiteral("voice 1ch 128000");
const QString systemTrackLine = QStringLiteral("system 2ch 256000");

INSTANTIATE_TEST_SUITE_P(Session, SessionStartTable,
    ::testing::Values(
        StartCase{"BothTracks", QStringLiteral("mic-b"), true, false, {}, {}, {}, State::recording,
            {voiceTrackLine, systemTrackLine},
            {"writer made", "voice started mic-b", "system started "}, std::nullopt},
        StartCase{"SystemDefaultIsTheDefaultDevice", QStringLiteral("SYSTEM_DEFAULT"), false, false, {}, {}, {},
            State::recording, {voiceTrackLine}, {"writer made", "voice started mic-a"}, std::nullopt},
        StartCase{"UnknownIdIsTheDefaultDevice", QStringLiteral("gone"), false, false, {}, {}, {},
            State::recording, {voiceTrackLine}, {"writer made", "voice started mic-a"}, std::nullopt},
        StartCase{"NoDeviceNoVoiceTrackNoError", QStringLiteral("SYSTEM_DEFAULT"), true, true, {}, {}, {},
            State::recording, {systemTrackLine}, {"writer made", "system started "}, std::nullopt},
        StartCase{"NothingToRecordStillRecords", std::nullopt, false, false, {}, {}, {}, State::recording, {},
            {"writer made"}, std::nullopt},
        StartCase{"SystemFailureStopsTheMicrophoneAndLeavesNoFile", QStringLiteral("mic-a"), true, false, {},
            QStringLiteral("No audio output to record from"), {}, State::idle, {voiceTrackLine, systemTrackLine},
            {"writer made", "voice started mic-a", "system started ", "voice stopped", "writer cancelled"},
            QStringLiteral("No audio output to record from")},
        StartCase{"VoiceFailureIsNotStoppedButTheFileIsRemoved", QStringLiteral("mic-a"), true, false,
            QStringLiteral("No audio server is running"), {}, {}, State::idle, {voiceTrackLine},
            {"writer made", "voice started mic-a", "writer cancelled"}, QStringLiteral("No audio server is running")},
        StartCase{"WriterFailure", QStringLiteral("mic-a"), true, false, {}, {}, QStringLiteral("Folder missing"),
            State::idle, {}, {}, QStringLiteral("Folder missing")}),
    [](const auto& info) { return std::string(info.param.name); });

// Which microphone a recording records, published while it runs: a chosen
// microphone that is not connected is recorded from the default input, and
// the log says so.
struct MicrophoneCase {
    const char* name;
    std::optional<QString> voice;
    bool noDevices;
    std::optional<Devices::Device> recorded;
    bool warned;
};

class SessionMicrophoneTable : public SessionTest, public ::testing::WithParamInterface<MicrophoneCase> { };

TEST_P(SessionMicrophoneTable, IsPublishedWhileTheRecordingRuns)
{
    const MicrophoneCase& c = GetParam();
    if (c.noDevices) {
        factory->fakeDevices.setDevices({});
        factory->fakeDevices.setDefaultDevice(std::nullopt);
    }
    const TestSupport::LogCapture log("Recording.Session", QtWarningMsg);
    ASSERT_EQ(start(configuration(c.voice, true)), std::nullopt);
    EXPECT_EQ(session.microphone(), c.recorded);
    EXPECT_EQ(log.messages().join('\n').contains("is not connected"), c.warned) << log.messages().join('\n').toStdString();
    ASSERT_EQ(awaitFailure(session.stop()), std::nullopt);
    EXPECT_EQ(session.microphone(), std::nullopt) << "nothing records";
}

INSTANTIATE_TEST_SUITE_P(Session, SessionMicrophoneTable,
    ::testing::Values(MicrophoneCase{"TheChosenOne", QStringLiteral("mic-b"), false, headset, false},
        MicrophoneCase{"TheDefaultForAGoneOne", QStringLiteral("gone"), false, builtIn, true},
        MicrophoneCase{"TheDefaultWhenAskedFor", QStringLiteral("SYSTEM_DEFAULT"), false, builtIn, false},
        MicrophoneCase{"NoneWithoutDevices", QStringLiteral("gone"), true, std::nullopt, false},
        MicrophoneCase{"NoneWithoutAMicrophoneTrack", std::nullopt, false, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A microphone that goes away mid-recording is published as lost, and the
// track goes on from the microphone standing in for it: the default input,
// or another connected one when the default is the one gone; none when no
// other is connected. The recording goes on either way.
struct LostMicrophoneCase {
    const char* name;
    QString chosen;
    QList<Devices::Device> devices;
    std::optional<Devices::Device> standIn;
};

class SessionLostMicrophoneTable : public SessionTest, public ::testing::WithParamInterface<LostMicrophoneCase> { };

TEST_P(SessionLostMicrophoneTable, IsPublishedAndAnotherStandsIn)
{
    const LostMicrophoneCase& c = GetParam();
    factory->fakeDevices.setDevices(c.devices);
    ASSERT_EQ(start(configuration(c.chosen, true)), std::nullopt);
    const auto recorded = session.microphone();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(session.lostMicrophone(), std::nullopt);
    QSignalSpy changes(&session, &Session::microphoneChanged);

    journal().health->push(Health::DeviceDisconnected{});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return changes.count() == (c.standIn ? 2 : 1); }));
    EXPECT_EQ(session.lostMicrophone(), recorded);
    EXPECT_EQ(session.microphone(), c.standIn);
    EXPECT_EQ(session.state().kind, State::recording);
    const QString restarted = QStringLiteral("voice started %1").arg(c.standIn ? c.standIn->uniqueId : QString());
    EXPECT_EQ(journal().calls.contains(restarted), c.standIn.has_value()) << journal().calls.join(", ").toStdString();

    ASSERT_EQ(awaitFailure(session.stop()), std::nullopt);
    EXPECT_EQ(session.lostMicrophone(), std::nullopt);
    EXPECT_EQ(session.microphone(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Session, SessionLostMicrophoneTable,
    ::testing::Values(LostMicrophoneCase{"TheDefaultStandsIn", QStringLiteral("mic-b"), {builtIn, headset}, builtIn},
        LostMicrophoneCase{"AnotherWhenTheDefaultWentAway", QStringLiteral("mic-a"), {builtIn, headset}, headset},
        LostMicrophoneCase{"NoneWhenNoOtherIsConnected", QStringLiteral("mic-a"), {builtIn}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, ACancelledRecordingPublishesNoMicrophone)
{
    ASSERT_EQ(start(configuration(QStringLiteral("mic-a"), false)), std::nullopt);
    ASSERT_EQ(session.microphone(), builtIn);
    EXPECT_EQ(awaitFailure(session.cancel()), std::nullopt);
    EXPECT_EQ(session.microphone(), std::nullopt);
}

TEST_F(SessionTest, StartWhileRecordingChangesNothing)
{
    ASSERT_EQ(start(configuration(QStringLiteral("mic-a"), false)), std::nullopt);
    const QStringList before = journal().calls;
    QSignalSpy states(&session, &Session::stateChanged);

    EXPECT_EQ(start(configuration(QStringLiteral("mic-b"), true)), std::nullopt);
    EXPECT_EQ(session.state().kind, State::recording);
    EXPECT_EQ(journal().calls, before);
    EXPECT_EQ(states.count(), 0);
}

TEST_F(SessionTest, StopWhilePausedReturnsTheFileAndIdles)
{
    ASSERT_EQ(start(configuration(QStringLiteral("mic-a"), true)), std::nullopt);
    session.pause();
    ASSERT_EQ(session.state().kind, State::paused);
    EXPECT_TRUE(journal().isPaused->load());

    // The writer may finish before stop() returns, so the states are watched rather than sampled.
    std::vector<State::Kind> seen;
    auto watch = QObject::connect(&session, &Session::stateChanged, [&] { seen.push_back(session.state().kind); });
    QFuture<QUrl> stopped = session.stop();
    EXPECT_EQ(awaitFailure(stopped), std::nullopt);
    QObject::disconnect(watch);
    EXPECT_EQ(seen, (std::vector<State::Kind>{State::stopping, State::idle}));
    EXPECT_EQ(stopped.result(), QUrl::fromLocalFile(QStringLiteral("/rec/Take.mp4")));
    EXPECT_EQ(session.state().kind, State::idle);
    EXPECT_EQ(session.outputURL(), stopped.result());
    EXPECT_FALSE(journal().isPaused->load()) << "the next recording must not start paused";
    EXPECT_EQ(journal().calls.mid(3),
        QStringList({"writer paused", "voice stopped", "system stopped", "writer finished"}));
    EXPECT_EQ(session.micLevelsStream(), nullptr);
    EXPECT_TRUE(journal().micLevels->isEnded());
}

TEST_F(SessionTest, StopOutsideARecordingIsRefused)
{
    for (const bool afterCancel : {false, true}) {
        if (afterCancel)
            awaitFailure(session.cancel());
        EXPECT_EQ(awaitFailure(session.stop()), QStringLiteral("Cannot stop: not recording"));
        EXPECT_EQ(session.state().kind, State::idle);
    }
}

TEST_F(SessionTest, FailedFinishStaysStoppingUntilCancel)
{
    factory->finishFails = true;
    ASSERT_EQ(start(configuration(QStringLiteral("mic-a"), false)), std::nullopt);

    EXPECT_EQ(awaitFailure(session.stop()), QStringLiteral("Writer finished with error"));
    EXPECT_EQ(session.state().kind, State::stopping);
    EXPECT_EQ(awaitFailure(session.start(configuration(QStringLiteral("mic-a"), false))), std::nullopt);
    EXPECT_EQ(session.state().kind, State::stopping) << "a start is refused until the failed stop is cancelled";

    EXPECT_EQ(awaitFailure(session.cancel()), std::nullopt);
    EXPECT_EQ(session.state().kind, State::idle);
    EXPECT_EQ(journal().calls.last(), QStringLiteral("writer cancelled"));
    EXPECT_EQ(session.outputURL(), std::nullopt);
}

TEST_F(SessionTest, CancelPassesThroughStoppingAndClearsTheOutput)
{
    for (const bool recording : {false, true}) {
        if (recording)
            ASSERT_EQ(start(configuration(QStringLiteral("mic-a"), false)), std::nullopt);
        std::vector<State::Kind> seen;
        auto watch = QObject::connect(&session, &Session::stateChanged, [&] { seen.push_back(session.state().kind); });

        EXPECT_EQ(awaitFailure(session.cancel()), std::nullopt);
        EXPECT_EQ(seen, std::vector<State::Kind>({State::stopping, State::idle}));
        EXPECT_EQ(session.outputURL(), std::nullopt);
        EXPECT_EQ(session.elapsedTime(), 0);
        QObject::disconnect(watch);
    }
    EXPECT_EQ(journal().calls.mid(1), QStringList({"voice started mic-a", "voice stopped", "writer cancelled"}));
}

TEST_F(SessionTest, ElapsedTimeLeavesOutPauses)
{
    ASSERT_EQ(start(configuration(std::nullopt, true)), std::nullopt);
    for (int second = 0; second < 10; ++second)
        advance(1);
    session.pause();
    clock->now += 5; // no beat while paused
    EXPECT_FALSE(clock->onTick);
    session.resume();
    for (int second = 0; second < 10; ++second)
        advance(1);

    EXPECT_DOUBLE_EQ(session.elapsedTime(), 20);
    EXPECT_EQ(journal().calls.mid(2), QStringList({"writer paused", "writer resumed"}));
    awaitFailure(session.stop());
    EXPECT_EQ(session.elapsedTime(), 0);
}

TEST_F(SessionTest, HealthChangesOncePerEventAndNeverStopsTheRecording)
{
    ASSERT_EQ(start(configuration(QStringLiteral("mic-a"), true)), std::nullopt);
    QSignalSpy changes(&session, &Session::healthChanged);

    journal().health->push(Health::BufferOverflow{QStringLiteral("system")});
    journal().health->push(Health::InterruptionEnded{});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return changes.count() == 2; }));

    EXPECT_EQ(session.state().kind, State::recording);
    EXPECT_EQ(session.health().systemStatus.kind, Health::Status::degraded);
    EXPECT_EQ(session.health().voiceStatus.kind, Health::Status::ok);
    TestSupport::processPendingEvents();
    EXPECT_EQ(changes.count(), 2);

    awaitFailure(session.stop());
    EXPECT_EQ(session.health(), Health{}) << "the next recording starts healthy";
}

// A writer that ended its file for want of room tells the session, which
// passes the reason on for the recorder to stop; other events do not.
TEST_F(SessionTest, AFullDiskIsPassedOnWithItsReason)
{
    ASSERT_EQ(start(configuration(QStringLiteral("mic-a"), true)), std::nullopt);
    QSignalSpy ended(&session, &Session::fileEnded);
    QSignalSpy changes(&session, &Session::healthChanged);

    journal().health->push(Health::BufferOverflow{QStringLiteral("system")});
    journal().health->push(Health::DiskFull{QStringLiteral("The disk is full.")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return changes.count() == 2; }));

    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.at(0).at(0).toString(), QStringLiteral("The disk is full."));
    EXPECT_EQ(session.health().voiceStatus, Health::Status::makeFailed(QStringLiteral("Disk full")));
    EXPECT_EQ(session.health().systemStatus, Health::Status::makeFailed(QStringLiteral("Disk full")));
    awaitFailure(session.stop());
}

TEST_F(SessionTest, LevelStreamsKeepOnlyTheNewestLevel)
{
    ASSERT_EQ(start(configuration(QStringLiteral("mic-a"), true)), std::nullopt);
    ASSERT_TRUE(session.micLevelsStream());
    ASSERT_TRUE(session.systemLevelsStream());
    QObject reader;
    std::vector<float> read;
    session.micLevelsStream()->subscribe(&reader, [&](float level) { read.push_back(level); });

    for (const float level : {-40.f, -30.f, -20.f})
        journal().micLevels->push(level);
    TestSupport::processPendingEvents();
    EXPECT_EQ(read, std::vector<float>({-20.f}));
}

} // namespace
