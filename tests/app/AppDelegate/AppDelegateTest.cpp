#include "../Models/Main/MainFakes.h"

#include "AppDelegate/AppDelegate.h"
#include "Features/Recording/Models/PanelManager.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Settings.h"
#include "Services/DeviceMonitor/DeviceMonitor.h"
#include "Services/MediaPlayer/MediaPlayer.h"

#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

namespace {

class FakeMonitor final : public DeviceMonitor {
public:
    void start(Reaction active, Reaction inactive) override
    {
        onActive = std::move(active);
        onInactive = std::move(inactive);
    }
    QHash<QString, bool> states() const override { return inUse; }

    Reaction onActive, onInactive;
    QHash<QString, bool> inUse;
};

class FakePanels final : public MeetingRecording::PanelManager {
public:
    bool isVisible() const override { return visible; }
    void showPanel(Recording::Screen&, Recording::Manager&, Settings&, std::optional<CalendarIntegration::Meeting>,
        double duration) override
    {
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

struct ActivityCase {
    const char* name;
    bool handedOver;
    bool autoRecord;
    bool triggerOnMicrophone;
    bool dictating;
    bool panelUp;
    // Expected.
    int shown;
};

class MicrophoneActivityTest : public ::testing::TestWithParam<ActivityCase> {
protected:
    void SetUp() override
    {
        auto monitor = std::make_unique<FakeMonitor>();
        m_monitor = monitor.get();
        m_delegate = std::make_unique<AppDelegate>(std::move(monitor), [this] { return m_dictating; });
        m_delegate->applicationDidFinishLaunching();
        m_model.setRecordingManager(&m_recorder);
    }

    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    Settings m_settings{SettingsSection::general, *m_store};
    Model::Main m_model{nullptr, std::make_shared<FakeJobFactory>()};
    FakeRecorder m_recorder;
    FakePanels m_panels;
    FakeMonitor* m_monitor = nullptr;
    std::unique_ptr<AppDelegate> m_delegate;
    bool m_dictating = false;
};

TEST_P(MicrophoneActivityTest, AMicrophoneInUseOffersThePanel)
{
    const ActivityCase& c = GetParam();
    if (c.handedOver)
        m_delegate->handOver(&m_settings, &m_panels, &m_model);
    m_settings.general()->setAutoRecordMeetings(c.autoRecord);
    m_settings.general()->setTriggerOnMicrophoneActivation(c.triggerOnMicrophone);
    m_dictating = c.dictating;
    m_panels.visible = c.panelUp;

    ASSERT_TRUE(m_monitor->onActive);
    m_monitor->onActive();
    TestSupport::processPendingEvents();
    EXPECT_EQ(m_panels.shown, c.shown);
    if (c.shown)
        EXPECT_EQ(m_panels.lastDuration, 60);
}

INSTANTIATE_TEST_SUITE_P(Cases, MicrophoneActivityTest,
    ::testing::Values(ActivityCase{"offered", true, true, true, false, false, 1},
        ActivityCase{"before_the_main_window", false, true, true, false, false, 0},
        ActivityCase{"automatic_recording_off", true, false, true, false, false, 0},
        ActivityCase{"microphone_trigger_off", true, true, false, false, false, 0},
        ActivityCase{"while_dictating", true, true, true, true, false, 0},
        ActivityCase{"panel_already_up", true, true, true, false, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReleaseCase {
    const char* name;
    Recording::State::Kind state;
    bool otherDeviceInUse;
    // Expected.
    int dismissed;
    int autoCancelled;
};

class MicrophoneReleaseTest : public MicrophoneActivityTest { };

TEST_F(MicrophoneReleaseTest, AReleasedMicrophoneWithdrawsTheOffer)
{
    const QList<ReleaseCase> cases{{"idle", Recording::State::idle, false, 1, 0},
        {"countdown", Recording::State::autoRecordingWaiting, false, 1, 1},
        {"recording", Recording::State::recording, false, 0, 0}, {"paused", Recording::State::paused, false, 0, 0},
        {"another_device_busy", Recording::State::idle, true, 0, 0}};
    m_delegate->handOver(&m_settings, &m_panels, &m_model);
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_panels.shown = 0;
        m_panels.dismissed = 0;
        m_panels.visible = true;
        m_recorder.autoCancelled = 0;
        m_recorder.setState({c.state});
        m_monitor->inUse = {{"mic-a", false}, {"mic-b", c.otherDeviceInUse}};
        m_monitor->onInactive();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return m_panels.dismissed == c.dismissed; }));
        TestSupport::processPendingEvents();
        EXPECT_EQ(m_panels.dismissed, c.dismissed);
        EXPECT_EQ(m_recorder.autoCancelled, c.autoCancelled);
    }
}

} // namespace
