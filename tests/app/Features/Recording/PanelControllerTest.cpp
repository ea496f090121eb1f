// The floating meeting panel's decisions over a stand-in recorder, timers,
// job factory, history and notifications: its rows, the filling offer and
// the automatic close, every button, and the road from a finished file to a
// job.

#include "../../Models/Main/MainFakes.h"
#include "MeetingFixtures.h"
#include "../../Models/Settings/UsageRecorder.h"

#include "Features/Recording/PanelContentController.h"
#include "Features/Recording/PanelPlacement.h"
#include "Features/Recording/SessionManager.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Settings.h"
#include "Services/MediaPlayer/MediaPlayer.h"

#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

namespace {

using MeetingRecording::PanelContentController;
using Recording::State;
using Row = PanelContentController::Row;

class FakeTimer final : public PanelContentController::Timer {
public:
    void start(int milliseconds, bool repeating, std::function<void()> fire) override
    {
        interval = milliseconds;
        this->repeating = repeating;
        m_fire = std::move(fire);
        active = true;
        ++starts;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    void fire()
    {
        ASSERT_TRUE(active) << "the timer is not running";
        if (!repeating)
            active = false;
        const auto fire = m_fire;
        fire();
    }

    int interval = 0;
    bool repeating = false;
    bool active = false;
    int starts = 0;

private:
    std::function<void()> m_fire;
};

class FakeAsker final : public PanelContentController::DeleteAsker {
public:
    void ask(std::function<void(bool)> answer) override
    {
        ++asked;
        m_answer = std::move(answer);
    }
    void answer(bool confirmed)
    {
        ASSERT_TRUE(m_answer) << "nothing was asked";
        std::exchange(m_answer, nullptr)(confirmed);
    }
    int asked = 0;

private:
    std::function<void(bool)> m_answer;
};

struct Notice {
    QString title;
    QString body;
};

class PanelControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_model.setRecordingManager(&m_recorder);
        m_model.setHistory(&m_history);
        m_recorder.file = QUrl::fromLocalFile(QStringLiteral("/music/Orvanta/Meeting.mp4"));
    }

    PanelContentController& panel(std::optional<CalendarIntegration::Meeting> meeting = std::nullopt,
        double duration = 60)
    {
        if (!m_panel) {
            m_timers.clear();
            m_panel = std::make_unique<PanelContentController>(PanelContentController::Parts{m_model, m_recorder,
                m_settings, std::move(meeting), duration,
                [this] {
                    auto timer = std::make_unique<FakeTimer>();
                    m_timers.append(timer.get());
                    return std::unique_ptr<PanelContentController::Timer>(std::move(timer));
                },
                m_asker, [this](const QString& title, const QString& body) { m_notices.append({title, body}); }});
            QObject::connect(m_panel.get(), &PanelContentController::closeRequested, [this] { ++m_closed; });
            QObject::connect(m_panel.get(), &PanelContentController::rowChanged, [this] { ++m_rowChanges; });
        }
        return *m_panel;
    }

    // The controller makes the offer's timer first, then the close.
    FakeTimer& progressTimer() { return *m_timers.at(0); }
    FakeTimer& closeTimer() { return *m_timers.at(1); }


    // Runs Done and waits until the recorder is back at rest or a notice came.
    void finish()
    {
        panel().done();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.resets > 0 || !m_notices.isEmpty(); }));
    }

    UsageRecorder m_usage;
    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    Settings m_settings{SettingsSection::general, *m_store};
    std::shared_ptr<FakeJobFactory> m_jobs = std::make_shared<FakeJobFactory>();
    Model::Main m_model{nullptr, m_jobs};
    FakeRecorder m_recorder;
    FakeHistory m_history;
    std::shared_ptr<FakeAsker> m_asker = std::make_shared<FakeAsker>();
    QList<FakeTimer*> m_timers;
    QList<Notice> m_notices;
    int m_closed = 0;
    int m_rowChanges = 0;
    std::unique_ptr<PanelContentController> m_panel;
};

TEST_F(PanelControllerTest, EachStateHasItsRow)
{
    struct Case {
        State state;
        Row row;
        bool progressBar;
        QString identifier;
    };
    const Case cases[] = {
        {{State::idle}, Row::prompt, true, "idle"},
        {{State::finished}, Row::prompt, false, "finished"},
        {{State::autoRecordingWaiting, 3}, Row::countdown, false, "autoRecordingWaiting"},
        {{State::starting}, Row::recording, false, "starting"},
        {{State::recording}, Row::recording, false, "recording"},
        {{State::paused}, Row::recording, false, "paused"},
        {{State::stopping}, Row::recording, false, "stopping"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        m_panel.reset();
        m_recorder.setState({c.state.kind == State::recording ? State::paused : State::recording});
        EXPECT_EQ(panel().row(), Row::prompt) << "a panel opens on its offer whatever the recorder does";
        m_recorder.setState(c.state);
        EXPECT_EQ(panel().row(), c.row);
        EXPECT_EQ(panel().showsProgressBar(), c.progressBar);
        EXPECT_EQ(panel().stateIdentifier(), c.identifier);
    }
}

TEST_F(PanelControllerTest, TheCountdownRowStaysWhileItCountsAndPausedDimsTheTime)
{
    m_recorder.setState({State::autoRecordingWaiting, 3});
    panel();
    m_recorder.setState({State::autoRecordingWaiting, 3});
    EXPECT_EQ(panel().countdownText(), "3s");
    const int changes = m_rowChanges;
    m_recorder.setState({State::autoRecordingWaiting, 2});
    EXPECT_EQ(panel().countdownText(), "2s");
    EXPECT_EQ(m_rowChanges, changes) << "a new countdown value keeps the row";

    m_recorder.setState({State::recording});
    EXPECT_EQ(panel().pauseSymbol(), "pause.fill");
    EXPECT_FALSE(panel().elapsedTimeDimmed());
    m_recorder.setState({State::paused});
    EXPECT_EQ(panel().pauseSymbol(), "play.fill");
    EXPECT_TRUE(panel().elapsedTimeDimmed());
}

TEST_F(PanelControllerTest, TheOfferFillsInItsDurationAndStops)
{
    struct Case {
        double duration;
        int ticksToFull;
    };
    for (const Case c : {Case{60, 600}, Case{0.1, 1}, Case{0.05, 1}}) {
        SCOPED_TRACE(c.duration);
        m_panel.reset();
        panel(std::nullopt, c.duration);
        EXPECT_EQ(progressTimer().interval, 100);
        EXPECT_TRUE(progressTimer().repeating);
        for (int tick = 1; tick < c.ticksToFull; ++tick)
            progressTimer().fire();
        EXPECT_LT(panel().progress(), 1.0);
        progressTimer().fire();
        EXPECT_DOUBLE_EQ(panel().progress(), 1.0);
        EXPECT_TRUE(panel().isProgressRunning());
        progressTimer().fire();
        EXPECT_FALSE(panel().isProgressRunning()) << "the timer goes at the tick after the bar is full";
    }
}

TEST_F(PanelControllerTest, TheOfferClosesAfterSixtySecondsUnlessRecordCancelsIt)
{
    panel(std::nullopt, 5);
    EXPECT_EQ(closeTimer().interval, 60'000) << "whatever the bar's duration";
    EXPECT_FALSE(closeTimer().repeating);
    closeTimer().fire();
    EXPECT_EQ(m_closed, 1);
    EXPECT_EQ(m_recorder.cleanups, 0);

    m_panel.reset();
    m_closed = 0;
    panel().record();
    EXPECT_FALSE(panel().isAutoCloseScheduled());
    m_recorder.setState({State::recording});
    EXPECT_FALSE(panel().isAutoCloseScheduled());
    const int starts = closeTimer().starts;
    m_recorder.setState({State::finished});
    EXPECT_TRUE(panel().isAutoCloseScheduled()) << "the offer is back with a new close";
    EXPECT_EQ(closeTimer().starts, starts + 1);
    EXPECT_FALSE(panel().isProgressRunning()) << "a finished offer has no bar";
    EXPECT_EQ(m_closed, 0);
}

TEST_F(PanelControllerTest, RecordHandsTheMeetingToTheRecorderWithSystemAudioAndStaysOpen)
{
    struct Case {
        const char* name;
        std::optional<CalendarIntegration::Meeting> meeting;
    };
    for (const Case& c : {Case{"with a meeting", designReviewMeeting()}, Case{"without one", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        m_panel.reset();
        m_recorder.started = 0;
        m_recorder.meeting = CalendarIntegration::Meeting{};
        m_recorder.setRecordSystemAudio(false);
        m_usage.clear();
        panel(c.meeting).record();
        EXPECT_EQ(m_recorder.meeting, c.meeting);
        EXPECT_TRUE(m_recorder.recordSystemAudio());
        EXPECT_EQ(m_recorder.started, 1);
        EXPECT_EQ(m_closed, 0);
        EXPECT_TRUE(m_usage.reports().isEmpty());
    }
}

TEST_F(PanelControllerTest, AStartThatFailsIsToldWithTheRecordersReason)
{
    m_recorder.error = QStringLiteral("The microphone is gone.");
    panel().record();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_notices.isEmpty(); }));
    EXPECT_EQ(m_notices.constFirst().body, "The microphone is gone.");
}

TEST_F(PanelControllerTest, ThePromptsOtherButtonsCloseAsTheySay)
{
    m_settings.general()->setTriggerOnMicrophoneActivation(true);
    panel().dontShowAgain();
    EXPECT_FALSE(m_settings.general()->triggerOnMicrophoneActivation());
    EXPECT_EQ(m_closed, 1);
    EXPECT_EQ(m_recorder.cleanups + m_recorder.started + m_recorder.autoCancelled, 0) << "the recorder is untouched";
    EXPECT_FALSE(panel().isAutoCloseScheduled());

    m_panel.reset();
    m_closed = 0;
    m_usage.clear();
    panel().close();
    EXPECT_EQ(m_recorder.cleanups, 1);
    EXPECT_EQ(m_closed, 1);
    EXPECT_EQ(m_usage.names(), QStringList{"App_recordingPanel_closeButton_clicked"});

    m_panel.reset();
    m_closed = 0;
    m_recorder.setState({State::autoRecordingWaiting, 3});
    panel().cancelCountdown();
    EXPECT_EQ(m_recorder.autoCancelled, 1);
    EXPECT_EQ(m_closed, 1);
}

TEST_F(PanelControllerTest, PausingIsCountedAndResumingIsNot)
{
    panel();
    m_recorder.setState({State::recording});
    m_usage.clear();
    panel().togglePause();
    EXPECT_EQ(m_recorder.paused, 1);
    EXPECT_EQ(m_usage.names(), QStringList{"App_recordingPanel_pauseButton_clicked"});
    m_recorder.setState({State::paused});
    m_usage.clear();
    panel().togglePause();
    EXPECT_EQ(m_recorder.resumed, 1);
    EXPECT_TRUE(m_usage.reports().isEmpty());
}

TEST_F(PanelControllerTest, DeleteAsksAndOnlyDeleteCleansUp)
{
    panel();
    m_recorder.setState({State::recording});
    m_usage.clear();
    panel().deleteRecording();
    EXPECT_EQ(m_asker->asked, 1);
    m_asker->answer(false);
    EXPECT_EQ(m_recorder.cleanups, 0);
    EXPECT_EQ(m_closed, 0);
    EXPECT_EQ(m_usage.names(), QStringList{"App_recordingPanel_deleteButton_clicked"});

    m_usage.clear();
    panel().deleteRecording();
    m_asker->answer(true);
    EXPECT_EQ(m_recorder.cleanups, 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_closed == 1; }));
    EXPECT_EQ(m_usage.names(), QStringList{"App_recordingPanel_deleteButton_clicked"});
}

TEST_F(PanelControllerTest, DoneMakesAJobOfTheRecordersMeetingThenReloadsAndResets)
{
    struct Case {
        const char* name;
        std::optional<CalendarIntegration::Meeting> panelMeeting;
        std::optional<CalendarIntegration::Meeting> recorderMeeting;
        Store::JobCategory category;
        std::optional<QString> jobName;
    };
    CalendarIntegration::Meeting other = designReviewMeeting();
    other.title = QStringLiteral("Weekly sync");
    other.meetingURL = QStringLiteral("https://zoom.us/j/123");
    other.meetingService = QStringLiteral("zoom");
    const Case cases[] = {
        {"with a meeting", designReviewMeeting(), designReviewMeeting(), Store::JobCategory::meeting, "Design review"},
        {"without one", std::nullopt, std::nullopt, Store::JobCategory::recording, std::nullopt},
        {"the recorder's meeting at the finish counts", designReviewMeeting(), other, Store::JobCategory::meeting,
            "Weekly sync"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_panel.reset();
        m_jobs->requests.clear();
        m_history.loads = 0;
        m_recorder.resets = 0;
        m_closed = 0;
        m_usage.clear();
        panel(c.panelMeeting);
        m_recorder.setState({State::recording});
        m_recorder.meeting = c.recorderMeeting;
        finish();
        EXPECT_EQ(m_closed, 1);
        EXPECT_EQ(m_usage.names(), QStringList{"App_recordingPanel_doneButton_clicked"});
        ASSERT_EQ(m_jobs->requests.size(), 1);
        const auto& request = m_jobs->requests.constFirst();
        EXPECT_EQ(request.category, c.category);
        EXPECT_EQ(request.inputs, QList<QUrl>{*m_recorder.file});
        EXPECT_EQ(request.name, c.jobName);
        EXPECT_EQ(request.meetingURL, c.recorderMeeting ? c.recorderMeeting->meetingURL : std::nullopt);
        EXPECT_EQ(request.meetingService, c.recorderMeeting ? c.recorderMeeting->meetingService : std::nullopt);
        EXPECT_EQ(m_history.loads, 1);
        EXPECT_EQ(m_recorder.resets, 1);
        EXPECT_TRUE(m_notices.isEmpty());
    }
}

TEST_F(PanelControllerTest, ARecordingThatCannotBecomeAJobIsToldAndTheRecorderReset)
{
    struct Case {
        const char* name;
        FakeJobFactory::Failure failure;
        QString lastError;
        bool hasFile;
        State::Kind stopEndsIn;
        bool notified;
        bool asked;
    };
    const Case cases[] = {
        {"the store cannot be made", FakeJobFactory::Failure::failsLater, {}, true, State::finished, true, true},
        {"the factory throws", FakeJobFactory::Failure::throwsAtOnce, {}, true, State::finished, true, true},
        {"the file was not finished whole", FakeJobFactory::Failure::none, "The disk is full.", true,
            State::finished, true, false},
        {"no file", FakeJobFactory::Failure::none, {}, false, State::finished, true, false},
        {"the stop did not finish", FakeJobFactory::Failure::none, {}, true, State::idle, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_panel.reset();
        m_notices.clear();
        m_jobs->requests.clear();
        m_jobs->failure = c.failure;
        m_recorder.error = c.lastError;
        m_recorder.file = c.hasFile ? std::optional(QUrl::fromLocalFile("/music/Orvanta/Meeting.mp4")) : std::nullopt;
        m_recorder.stopEndsIn = c.stopEndsIn;
        m_recorder.resets = 0;
        m_history.loads = 0;
        panel();
        m_recorder.setState({State::recording});
        finish();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.resets == 1; }));
        EXPECT_EQ(m_jobs->requests.size(), c.asked ? 1 : 0);
        EXPECT_EQ(m_history.loads, 0);
        ASSERT_EQ(m_notices.size(), c.notified ? 1 : 0);
        if (c.notified) {
            EXPECT_EQ(m_notices.constFirst().title, "Could not save the recording");
            if (c.hasFile) {
                EXPECT_TRUE(m_notices.constFirst().body.contains("/music/Orvanta/Meeting.mp4"))
                    << m_notices.constFirst().body.toStdString();
            }
            if (!c.lastError.isEmpty()) {
                EXPECT_TRUE(m_notices.constFirst().body.contains(c.lastError));
            }
        }
    }
}

TEST_F(PanelControllerTest, AJobKeptWithoutItsMeetingLinkIsListedAndTold)
{
    m_jobs->unstored = QStringLiteral("The meeting's link and service could not be saved: disk full");
    m_recorder.file = QUrl::fromLocalFile("/music/Orvanta/Meeting.mp4");
    panel(designReviewMeeting());
    m_recorder.setState({State::recording});
    m_recorder.meeting = designReviewMeeting();
    finish();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.resets == 1; }));
    EXPECT_EQ(m_jobs->requests.size(), 1);
    EXPECT_EQ(m_history.loads, 1) << "the kept job is listed";
    ASSERT_EQ(m_notices.size(), 1);
    EXPECT_EQ(m_notices.constFirst().title, "Could not save the meeting's link");
    for (const char* part : {"disk full", "/music/Orvanta/Meeting.mp4"}) {
        EXPECT_TRUE(m_notices.constFirst().body.contains(QString::fromUtf8(part)))
            << m_notices.constFirst().body.toStdString();
    }
}

TEST_F(PanelControllerTest, TheMeetingShowsItsTitleTimesAndServicePicture)
{
    EXPECT_EQ(panel(designReviewMeeting()).meetingTimes(), "09:30 to 10:00");
    EXPECT_EQ(panel().meetingIconName(), "meeting.googlemeet");
    m_panel.reset();
    CalendarIntegration::Meeting plain = designReviewMeeting();
    plain.meetingURL.reset();
    plain.meetingService.reset();
    EXPECT_EQ(panel(plain).meetingIconName(), "calendar");
    m_panel.reset();
    EXPECT_EQ(panel().meetingTimes(), "");
}

TEST_F(PanelControllerTest, TheMetersFollowTheSettingsAndTheChosenMicrophone)
{
    m_settings.general()->setShowRecordingLevels(false);
    EXPECT_FALSE(panel().showsLevels());
    EXPECT_FALSE(panel().showsSystemMeter());
    m_settings.general()->setShowRecordingLevels(true);
    m_recorder.setRecordSystemAudio(false);
    EXPECT_TRUE(panel().showsLevels());
    EXPECT_FALSE(panel().showsSystemMeter());
    m_recorder.setRecordSystemAudio(true);
    EXPECT_TRUE(panel().showsSystemMeter());
    EXPECT_TRUE(panel().microphoneMeterEnabled()) << "no device counts as the default microphone";
    m_recorder.setDevice(Recording::SessionManager::noMicrophone());
    EXPECT_FALSE(panel().microphoneMeterEnabled());
}

// A microphone that goes away mid-recording is said on the panel, with the
// one that records now, if any; the panel asks to fit the line.
TEST_F(PanelControllerTest, AMicrophoneThatWentAwayIsSaidWithTheOneRecordingNow)
{
    const Devices::Device usb{QStringLiteral("usb"), QStringLiteral("USB Mic")};
    const Devices::Device builtIn{QStringLiteral("built-in"), QStringLiteral("Built-in Microphone")};
    panel();
    m_recorder.setState({State::recording});
    ASSERT_EQ(panel().row(), Row::recording);
    EXPECT_EQ(panel().microphoneNotice(), QString());
    int fits = 0;
    QObject::connect(&panel(), &PanelContentController::contentChangeRequested, [&] { ++fits; });

    m_recorder.lost = usb;
    Q_EMIT m_recorder.recordingMicrophoneChanged();
    EXPECT_EQ(panel().microphoneNotice(), QStringLiteral("USB Mic was disconnected: the recording goes on without a microphone."));
    m_recorder.microphone = builtIn;
    Q_EMIT m_recorder.recordingMicrophoneChanged();
    EXPECT_EQ(panel().microphoneNotice(), QStringLiteral("USB Mic was disconnected: recording from Built-in Microphone now."));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return fits >= 2; }));

    m_recorder.setState({State::finished});
    EXPECT_EQ(panel().microphoneNotice(), QString()) << "the offer row says nothing of it";
}

TEST(MiniMeter, LightsBarsUpToTheLevelOnlyWhileRecordingAndEnabled)
{
    struct Case {
        int level;
        State::Kind state;
        bool enabled;
        QList<bool> lights;
    };
    const QList<bool> none(5, false);
    const Case cases[] = {
        {0, State::recording, true, none},
        {3, State::recording, true, {true, true, true, false, false}},
        {5, State::recording, true, QList<bool>(5, true)},
        {7, State::recording, true, QList<bool>(5, true)},
        {10, State::recording, true, QList<bool>(5, true)},
        {7, State::paused, true, none},
        {7, State::starting, true, none},
        {7, State::stopping, true, none},
        {7, State::recording, false, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " in state " << c.state << " enabled " << c.enabled);
        EXPECT_EQ(PanelContentController::miniMeterLights(c.level, c.state, c.enabled), c.lights);
    }
}

TEST(PanelPlacement, OpensOnlyWhileTheRecorderIsFree)
{
    using MeetingRecording::PanelPlacement::acceptsShow;
    for (const auto state : {State::idle, State::starting, State::finished})
        EXPECT_TRUE(acceptsShow(state)) << state;
    for (const auto state : {State::autoRecordingWaiting, State::recording, State::paused, State::stopping})
        EXPECT_FALSE(acceptsShow(state)) << state;
}

} // namespace
