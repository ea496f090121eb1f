// The recording sheet's decisions over a stand-in recorder, countdown clock,
// job factory and history: presses, the countdown, Start Over, Done and the
// road from a finished file to a job.

#include "../../Models/Main/MainFakes.h"
#include "../../Models/Settings/UsageRecorder.h"

#include "Features/Recording/RecordingSheetController.h"
#include "Features/Recording/SessionManager.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Settings.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Utilities/CoreAudio/FakeDevices.h"

#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

using Recording::RecordingSheetController;
using Recording::State;

class FakeTicker final : public RecordingSheetController::Ticker {
public:
    void start(std::function<void()> tick) override { m_tick = std::move(tick); }
    void stop() override { m_tick = nullptr; }
    bool running() const { return bool(m_tick); }
    void tick()
    {
        ASSERT_TRUE(m_tick) << "the countdown's clock is not running";
        const auto tick = m_tick;
        tick();
    }

private:
    std::function<void()> m_tick;
};

class SheetControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_model.setRecordingManager(&m_recorder);
        m_model.setHistory(&m_history);
        m_devices.setDevices({m_mic});
        m_devices.setDefaultDevice(m_mic);
        m_recorder.file = QUrl::fromLocalFile(QStringLiteral("/music/Orvanta/Recording.mp4"));
    }

    RecordingSheetController& sheet()
    {
        if (!m_sheet) {
            auto ticker = std::make_unique<FakeTicker>();
            m_ticker = ticker.get();
            m_sheet = std::make_unique<RecordingSheetController>(RecordingSheetController::Parts{
                m_recorder, m_settings, m_model, m_devices, std::move(ticker), [this] { ++m_sounds; },
                [this] { return m_permission; }});
            m_sheet->appear();
        }
        return *m_sheet;
    }


    // Records from the sheet's press to `recording`.
    void record()
    {
        sheet().setRecordingLocal(true);
        m_recorder.setState({State::recording});
        ASSERT_EQ(sheet().recordingState(), State::recording);
    }

    UsageRecorder m_usage;
    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    Settings m_settings{SettingsSection::general, *m_store};
    std::shared_ptr<FakeJobFactory> m_jobs = std::make_shared<FakeJobFactory>();
    Model::Main m_model{nullptr, m_jobs};
    FakeRecorder m_recorder;
    FakeHistory m_history;
    const Devices::Device m_mic{QStringLiteral("mic1"), QStringLiteral("TestMic")};
    FakeDevices m_devices;
    FakeTicker* m_ticker = nullptr;
    int m_sounds = 0;
    bool m_permission = true;
    std::unique_ptr<RecordingSheetController> m_sheet;
};

TEST_F(SheetControllerTest, WithoutTheCountdownAPressStartsAtOnce)
{
    sheet().setRecordingLocal(true);
    EXPECT_EQ(m_recorder.started, 1);
    EXPECT_EQ(m_sounds, 0);
    EXPECT_FALSE(m_ticker->running());
}

TEST_F(SheetControllerTest, TheCountdownShowsThreeTwoOneAndStartsOnTheThirdTick)
{
    m_settings.general()->setEnableCountdown(true);
    sheet().setRecordingLocal(true);
    EXPECT_EQ(sheet().recordingState(), State::starting);
    EXPECT_EQ(m_recorder.state().kind, State::idle) << "the recorder waits for the countdown";
    EXPECT_TRUE(sheet().showsCountdown());
    QList<int> shown{sheet().countdownValue()};
    EXPECT_EQ(m_sounds, 1) << "a sound at the press";
    m_ticker->tick();
    shown.append(sheet().countdownValue());
    m_ticker->tick();
    shown.append(sheet().countdownValue());
    EXPECT_EQ(shown, (QList<int>{3, 2, 1}));
    EXPECT_EQ(m_sounds, 3) << "and on the first two ticks";
    EXPECT_EQ(m_recorder.started, 0);
    m_ticker->tick();
    EXPECT_EQ(m_recorder.started, 1);
    EXPECT_EQ(m_sounds, 3);
    EXPECT_FALSE(m_ticker->running());
}

TEST_F(SheetControllerTest, StartOverDuringTheCountdownLeavesTheRecorderAlone)
{
    m_settings.general()->setEnableCountdown(true);
    sheet().setRecordingLocal(true);
    m_ticker->tick();
    m_usage.clear();
    EXPECT_TRUE(sheet().controls().startOverAndDone);
    sheet().startOver();
    EXPECT_EQ(sheet().recordingState(), State::idle);
    EXPECT_FALSE(sheet().isRecordingLocal()) << "the button shows its record look";
    EXPECT_EQ(sheet().countdownValue(), 0);
    EXPECT_FALSE(m_ticker->running());
    EXPECT_EQ(m_recorder.resets, 0);
    EXPECT_EQ(m_recorder.started, 0);
    EXPECT_TRUE(m_usage.reports().isEmpty());
}

TEST_F(SheetControllerTest, DoneDuringTheCountdownClosesOnlyWithAutomaticTranscription)
{
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        m_sheet.reset();
        m_settings.general()->setEnableCountdown(true);
        m_settings.general()->setAutoTranscribeAfterRecording(automatic);
        int closes = 0;
        QObject::connect(&sheet(), &RecordingSheetController::dismissRequested, [&] { ++closes; });
        sheet().setRecordingLocal(true);
        sheet().done();
        EXPECT_EQ(closes, automatic ? 1 : 0);
        if (automatic) {
            sheet().disappear();
            EXPECT_FALSE(m_ticker->running()) << "closing stops the countdown";
        } else {
            EXPECT_TRUE(m_ticker->running()) << "the countdown goes on";
        }
        EXPECT_EQ(m_recorder.started, 0);
    }
}

TEST_F(SheetControllerTest, ARefusedStartReturnsToIdleAndSaysWhy)
{
    m_recorder.error = QStringLiteral("Dictation is recording. Stop it first.");
    sheet().setRecordingLocal(true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sheet().isRecordingLocal(); }));
    EXPECT_EQ(sheet().recordingState(), State::idle);
    EXPECT_TRUE(m_model.alert().isVisible());
    EXPECT_EQ(m_model.alert().message(), "Dictation is recording. Stop it first.");
}

TEST_F(SheetControllerTest, PressesPauseAndResumeARecording)
{
    record();
    EXPECT_TRUE(sheet().isRecordingLocal());
    sheet().setRecordingLocal(false);
    EXPECT_EQ(m_recorder.paused, 1);
    m_recorder.setState({State::paused});
    sheet().setRecordingLocal(true);
    EXPECT_EQ(m_recorder.resumed, 1);
}

TEST_F(SheetControllerTest, DoneWithoutAutomaticTranscriptionMakesAJobForTheHistory)
{
    m_settings.general()->setAutoTranscribeAfterRecording(false);
    sheet().setRecordingName(QStringLiteral("  Weekly sync \n"));
    record();
    m_usage.clear();
    int closes = 0;
    QObject::connect(&sheet(), &RecordingSheetController::dismissRequested, [&] { ++closes; });
    sheet().done();
    EXPECT_EQ(m_usage.names().value(0), "App_micRecording_done") << "sent before the stop";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.resets == 1; }));
    ASSERT_EQ(m_jobs->requests.size(), 1);
    const Model::JobFactory::Request& request = m_jobs->requests.first();
    EXPECT_EQ(request.category, Store::JobCategory::recording);
    EXPECT_EQ(request.inputs, QList<QUrl>{*m_recorder.file});
    EXPECT_EQ(request.name, QStringLiteral("Weekly sync"));
    EXPECT_EQ(m_history.loads, 1);
    EXPECT_EQ(m_model.currentJob(), nullptr);
    EXPECT_TRUE(sheet().recordingName().isEmpty());
    EXPECT_EQ(sheet().recordingState(), State::idle);
    EXPECT_EQ(closes, 0);
}

TEST_F(SheetControllerTest, DoneWithAutomaticTranscriptionOpensTheJobAndCloses)
{
    sheet().setRecordingName(QStringLiteral("   "));
    record();
    int closes = 0;
    QObject::connect(&sheet(), &RecordingSheetController::dismissRequested, [&] {
        ++closes;
        sheet().disappear();
    });
    sheet().done();
    // The sheet goes away with its window; the job still opens.
    m_sheet.reset();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model.currentJob() != nullptr; }));
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(m_jobs->requests.size(), 1);
    EXPECT_EQ(m_jobs->requests.first().name, std::nullopt) << "spaces only give no name";
    EXPECT_EQ(m_recorder.cleanups, 1);
}

TEST_F(SheetControllerTest, ARecordingStoppedElsewhereBecomesAJobToo)
{
    m_settings.general()->setAutoTranscribeAfterRecording(false);
    record();
    m_recorder.stopRecording();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.resets == 1; }));
    EXPECT_EQ(m_jobs->requests.size(), 1);

    // Through `stopping`, as the recorder goes when it finishes its file.
    record();
    m_recorder.setState({State::stopping});
    m_recorder.setState({State::finished});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.resets == 2; }));
    EXPECT_EQ(m_jobs->requests.size(), 2);
}

TEST_F(SheetControllerTest, AFailedStopOrJobKeepsTheFileSaysWhereAndResets)
{
    const struct {
        const char* description;
        QString stopError;
        FakeJobFactory::Failure failure;
        int jobs;
    } cases[] = {{"the stop failed", QStringLiteral("The recording could not be finished."),
                     FakeJobFactory::Failure::none, 0},
        {"the job fails later", {}, FakeJobFactory::Failure::failsLater, 1},
        {"the job fails at once", {}, FakeJobFactory::Failure::throwsAtOnce, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        m_sheet.reset();
        m_jobs->requests.clear();
        m_jobs->failure = c.failure;
        m_recorder.resets = 0;
        m_recorder.error.clear();
        m_model.alert().setVisible(false);
        record();
        m_recorder.error = c.stopError;
        m_recorder.stopRecording();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.resets == 1; }));
        EXPECT_EQ(m_jobs->requests.size(), c.jobs);
        EXPECT_TRUE(m_model.alert().isVisible());
        EXPECT_TRUE(m_model.alert().message().contains("/music/Orvanta/Recording.mp4"))
            << m_model.alert().message().toStdString();
        EXPECT_EQ(m_model.currentJob(), nullptr);
    }
}

TEST_F(SheetControllerTest, TitlesKeepTheirFirst250Characters)
{
    sheet().setRecordingName(QString(300, QLatin1Char('a')));
    EXPECT_EQ(sheet().recordingName(), QString(250, QLatin1Char('a')));
}

TEST_F(SheetControllerTest, OpeningTakesTheMicrophoneAndAllApplications)
{
    m_settings.general()->setSystemAudioTargetApp(QStringLiteral("firefox"));
    m_recorder.setRecordSystemAudio(true);
    sheet();
    EXPECT_EQ(sheet().selectedDevice(), m_mic.uniqueId);
    EXPECT_EQ(m_recorder.device(), m_mic.uniqueId);
    EXPECT_EQ(m_settings.general()->systemAudioTargetApp(), QString());
    EXPECT_TRUE(sheet().recordSystemAudio()) << "the sheet takes the recorder's choice";

    // Muted, then system audio off: the default microphone again.
    m_usage.clear();
    sheet().setMuted(true);
    EXPECT_TRUE(sheet().isMuted());
    EXPECT_EQ(m_recorder.device(), Recording::SessionManager::noMicrophone());
    sheet().setRecordSystemAudio(false);
    EXPECT_EQ(sheet().selectedDevice(), m_mic.uniqueId);
    EXPECT_FALSE(m_recorder.recordSystemAudio());
    const QList<UsageReport> reports = m_usage.reports();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.at(0).name, "App_micRecording_Mute_clicked");
    EXPECT_EQ(reports.at(1), (UsageReport{"App_micRecording_systemAudio_changed", {{"isEnabled", "false"}}}));

    // No default device: none.
    m_devices.setDefaultDevice(std::nullopt);
    sheet().setRecordSystemAudio(true);
    sheet().setMuted(true);
    sheet().setRecordSystemAudio(false);
    EXPECT_EQ(sheet().selectedDevice(), std::nullopt);

    // Closing while recording abandons it.
    record();
    sheet().disappear();
    EXPECT_EQ(m_recorder.cleanups, 1);
    EXPECT_EQ(m_recorder.state().kind, State::idle);
}

// One application chosen in the sheet is not carried into recordings that
// start without it (tray, command line), which show no such choice.
TEST_F(SheetControllerTest, ClosingTheSheetLeavesLaterRecordingsToAllApplications)
{
    sheet();
    m_settings.general()->setSystemAudioTargetApp(QStringLiteral("firefox"));
    sheet().disappear();
    EXPECT_EQ(m_settings.general()->systemAudioTargetApp(), QString());
}

// The sheet says which microphone records when it is not the chosen one,
// also when the chosen one went away mid-recording.
TEST_F(SheetControllerTest, TheNoticeSaysWhichMicrophoneRecordsInsteadOfTheChosenOne)
{
    const Devices::Device usb{QStringLiteral("usb"), QStringLiteral("USB Mic")};
    const struct {
        const char* name;
        std::optional<QString> chosen;
        std::optional<Devices::Device> recorded;
        QString notice;
        // Went away mid-recording.
        std::optional<Devices::Device> lost = std::nullopt;
    } cases[] = {
        {"the chosen one records", usb.uniqueId, usb, {}},
        {"the chosen one is gone", usb.uniqueId, m_mic,
            QStringLiteral("The chosen microphone is not connected: recording from TestMic instead.")},
        {"the default was chosen", QStringLiteral("SYSTEM_DEFAULT"), m_mic, {}},
        {"nothing is connected", usb.uniqueId, std::nullopt,
            QStringLiteral("No microphone is connected: this recording has no microphone track.")},
        {"muted", Recording::SessionManager::noMicrophone(), std::nullopt, {}},
        {"the chosen one went away, another stands in", usb.uniqueId, m_mic,
            QStringLiteral("USB Mic was disconnected: recording from TestMic now."), usb},
        {"the chosen one went away, none stands in", usb.uniqueId, std::nullopt,
            QStringLiteral("USB Mic was disconnected: the recording goes on without a microphone."), usb},
        {"the default went away", QStringLiteral("SYSTEM_DEFAULT"), std::nullopt,
            QStringLiteral("TestMic was disconnected: the recording goes on without a microphone."), m_mic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sheet.reset();
        m_recorder.setState({State::idle});
        m_recorder.lost.reset();
        sheet().setSelectedDevice(c.chosen);
        m_recorder.microphone = c.lost ? std::optional<Devices::Device>(*c.lost) : c.recorded;
        EXPECT_EQ(sheet().microphoneNotice(), QString()) << "nothing records yet";
        record();
        if (c.lost) {
            // The recorder says so mid-recording, and the sheet shows it.
            QSignalSpy changes(&sheet(), &RecordingSheetController::changed);
            m_recorder.microphone = c.recorded;
            m_recorder.lost = c.lost;
            Q_EMIT m_recorder.recordingMicrophoneChanged();
            EXPECT_EQ(changes.count(), 1);
        }
        EXPECT_EQ(sheet().microphoneNotice(), c.notice);
        m_recorder.pauseRecording();
        m_recorder.setState({State::paused});
        EXPECT_EQ(sheet().microphoneNotice(), c.notice);
    }
}

TEST_F(SheetControllerTest, WhichControlsTakeInputInEachState)
{
    using Controls = RecordingSheetController::Controls;
    const struct {
        State::Kind recorder;
        bool countdown;
        bool systemAudio;
        Controls controls;
    } cases[] = {
        {State::idle, false, false, {true, false, true, false}},
        {State::idle, false, true, {true, false, true, true}},
        {State::idle, true, true, {false, true, true, true}},
        {State::starting, false, false, {false, true, true, false}},
        {State::recording, false, true, {false, true, false, false}},
        {State::paused, false, true, {true, true, false, false}},
        {State::finished, false, true, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "recorder " << c.recorder << " countdown " << c.countdown);
        m_sheet.reset();
        m_recorder.setState({State::idle});
        m_settings.general()->setEnableCountdown(c.countdown);
        m_recorder.setRecordSystemAudio(c.systemAudio);
        sheet();
        if (c.countdown)
            sheet().setRecordingLocal(true);
        else
            m_recorder.setState({c.recorder});
        EXPECT_EQ(sheet().controls(), c.controls);
    }
    // Without permission to capture system audio, its checkbox is off.
    m_sheet.reset();
    m_permission = false;
    m_recorder.setState({State::idle});
    EXPECT_FALSE(sheet().controls().systemAudio);
}

} // namespace
