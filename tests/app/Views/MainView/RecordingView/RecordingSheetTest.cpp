// The recording sheet's content offscreen, over a stand-in recorder: what
// its controls show and do. Pictures of the sheet idle and recording are left
// in screens/ for review.

#include "../../../Models/Main/MainFakes.h"
#include "../../../Utilities/CoreAudio/ScriptedServer.h"

#include "Features/Recording/RecordingSheetController.h"
#include "Models/Main/Main.h"
#include "Models/Settings/Settings.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Utilities/CoreAudio/FakeDevices.h"
#include "Views/Components/RecordButton/RecordButton.h"
#include "Views/MainView/RecordingView/RecordingView.h"
#include "Views/MainView/RecordingView/SystemAudioAppPickerView.h"

#include "TestSupport/WaitUntil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RecordingSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_devices.setDevices({{QStringLiteral("mic1"), QStringLiteral("TestMic")}});
        m_devices.setDefaultDevice(Devices::Device{QStringLiteral("mic1"), QStringLiteral("TestMic")});
        AudioServer::SinkInput player;
        player.binary = QStringLiteral("mpv");
        player.applicationName = QStringLiteral("mpv Media Player");
        m_sound.inputList = {player};
        m_model.setRecordingManager(&m_recorder);
        m_view = std::make_unique<RecordingView>(m_model, m_recorder,
            RecordingView::Services{m_settings, m_devices, m_sound, {}, [] { return true; }});
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }

    template <typename T> T* named(const QString& name) const { return m_view->findChild<T*>(name); }
    QLabel* time() const
    {
        for (QLabel* label : m_view->findChildren<QLabel*>()) {
            if (label->objectName() == "ElapsedTimeText" || label->objectName() == "CountdownText")
                return label;
        }
        return nullptr;
    }
    void savePicture(const QString& name)
    {
        QDir().mkpath(SCREENS_DIR);
        m_view->grab().save(QStringLiteral(SCREENS_DIR "/") + name + QStringLiteral(".png"));
    }

    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    Settings m_settings{SettingsSection::general, *m_store};
    std::shared_ptr<FakeJobFactory> m_jobs = std::make_shared<FakeJobFactory>();
    Model::Main m_model{nullptr, m_jobs};
    FakeRecorder m_recorder;
    FakeDevices m_devices;
    ScriptedServer m_sound;
    std::unique_ptr<RecordingView> m_view;
};

TEST_F(RecordingSheetTest, TheControlsFollowTheRecorderAndHandItThePresses)
{
    auto* startOver = named<QPushButton>("StartOverButton");
    auto* done = named<QPushButton>("DoneButton");
    auto* systemAudio = named<QCheckBox>("RecordSystemAudioToggle");
    ASSERT_TRUE(startOver && done && systemAudio && time());
    EXPECT_EQ(time()->text(), "00:00");
    EXPECT_FALSE(startOver->isEnabled());
    EXPECT_FALSE(done->isEnabled());
    EXPECT_EQ(m_recorder.device(), QStringLiteral("mic1")) << "the sheet takes the settings' microphone";
    savePicture("recording-sheet-idle");

    // The record button starts the recorder.
    QTest::mouseClick(m_view->recordButton(), Qt::LeftButton);
    EXPECT_EQ(m_recorder.started, 1);
    m_recorder.setState({Recording::State::recording});
    m_recorder.elapsed = QStringLiteral("00:07");
    Q_EMIT m_recorder.elapsedTimeChanged();
    EXPECT_EQ(time()->text(), "00:07");
    EXPECT_EQ(m_view->recordButton()->objectName(), "PauseButton");
    EXPECT_TRUE(startOver->isEnabled());
    EXPECT_TRUE(done->isEnabled());
    EXPECT_FALSE(systemAudio->isEnabled()) << "no change of sources while recording";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_view->recordButton()->lookProgress() == 1.0; }));
    savePicture("recording-sheet-recording");

    // A press pauses.
    QTest::mouseClick(m_view->recordButton(), Qt::LeftButton);
    EXPECT_EQ(m_recorder.paused, 1);
    m_recorder.setState({Recording::State::paused});
    EXPECT_EQ(m_view->recordButton()->objectName(), "ResumeButton");
    EXPECT_EQ(m_view->recordButton()->accessibleName(), "Resume");

    // Start Over.
    startOver->click();
    EXPECT_EQ(m_recorder.resets, 1);
    EXPECT_EQ(m_view->recordButton()->objectName(), "SheetRecordButton");
    EXPECT_FALSE(m_view->recordButton()->isRecording());
}

TEST_F(RecordingSheetTest, SystemAudioAndItsApplicationMenu)
{
    auto* systemAudio = named<QCheckBox>("RecordSystemAudioToggle");
    auto* picker = named<SystemAudioAppPickerView>("SystemAudioAppPicker");
    ASSERT_TRUE(systemAudio && picker);
    EXPECT_FALSE(picker->isEnabled()) << "the menu waits for system audio";
    systemAudio->click();
    EXPECT_TRUE(m_recorder.recordSystemAudio());
    EXPECT_TRUE(picker->isEnabled());
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), "All Apps");
    EXPECT_EQ(picker->itemText(2), "mpv Media Player");
    picker->setCurrentIndex(2);
    Q_EMIT picker->activated(2);
    EXPECT_EQ(m_settings.general()->systemAudioTargetApp(), "mpv");
    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    EXPECT_EQ(m_settings.general()->systemAudioTargetApp(), "") << "All Apps stores the empty text";

    // Closing the sheet abandons what records.
    m_view->hide();
    EXPECT_EQ(m_recorder.cleanups, 1);
}

} // namespace
