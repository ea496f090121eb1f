#include "MainFakes.h"
#include "PermissionFakes.h"

#include "Screens/Main/Models/Main.h"
#include "Screens/Main/Models/MainOperations.h"
#include "Models/NewFeatures/LabelManager.h"
#include "Models/Settings/Settings.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Utilities/FileSystem/FilePanels.h"

#include "../Settings/UsageRecorder.h"
#include "TestSupport/WaitUntil.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class CancellingPanels final : public FilePanels {
public:
    std::optional<QUrl> runSavePanel(const SaveOptions&) override { return std::nullopt; }
    std::optional<QUrl> runOpenPanel(const OpenOptions& options) override
    {
        asked.append(options);
        return std::nullopt;
    }
    QList<OpenOptions> asked;
};

class MainOperationsTest : public ::testing::Test {
protected:
    void SetUp() override { m_model.setRecordingManager(&m_recorder); }

    InstalledProbes m_probes;
    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    Settings m_settings{SettingsSection::general, *m_store};
    LabelManager m_labels{*m_store, QStringLiteral("0.1.0")};
    FakeRecorder m_recorder;
    Model::Main m_model{nullptr, std::make_shared<FakeJobFactory>()};
    UsageRecorder m_usage;
};

TEST_F(MainOperationsTest, EachPressDoesItsWorkThenSendsItsSignal)
{
    auto panels = std::make_shared<CancellingPanels>();
    FilePanels::setShared(panels);
    MainOperations::openFile(m_model, m_settings);
    FilePanels::setShared(nullptr);
    ASSERT_EQ(panels->asked.size(), 1);
    EXPECT_FALSE(panels->asked.first().allowsMultipleSelection) << "the panel takes one file";
    EXPECT_EQ(m_model.currentJob(), nullptr);

    MainOperations::batchTranscribe(m_model, m_labels);
    EXPECT_TRUE(m_model.batchTranscribeShown());
    MainOperations::mixAndTranscribe(m_model, m_labels);
    EXPECT_TRUE(m_model.mixAndTranscribeShown());
    EXPECT_EQ(m_store->boolValue(QStringLiteral("accessed_batchTranscribe")), true);
    EXPECT_EQ(m_store->boolValue(QStringLiteral("accessed_mixAndTranscribe")), true);

    MainOperations::dictate(m_settings);
    EXPECT_EQ(m_settings.section(), SettingsSection::dictation);

    EXPECT_EQ(m_usage.reports(),
        (QList<UsageReport>{{QStringLiteral("App_Main_openFile_clicked"), {}},
            {QStringLiteral("App_Main_batchTranscribe_clicked"), {}},
            {QStringLiteral("App_Main_mixAndTranscribe_clicked"), {}},
            {QStringLiteral("App_Main_dictate_clicked"), {}}}));
}

TEST_F(MainOperationsTest, TheRecordButtonIsBusyWhileTheRecorderIsFromTheMomentItIsMade)
{
    using Kind = Recording::State::Kind;
    const std::pair<Kind, bool> table[]
        = {{Kind::autoRecordingWaiting, true}, {Kind::idle, false}, {Kind::starting, true}, {Kind::recording, true},
            {Kind::paused, true}, {Kind::stopping, true}, {Kind::finished, false}};
    for (const auto& [kind, busy] : table) {
        m_recorder.setState({kind, kind == Kind::autoRecordingWaiting ? 5 : 0});
        const MainOperations::RecordButton button(m_model, [] { return readyFuture(true); });
        EXPECT_EQ(button.isRecordingInProgress(), busy) << "made while the recorder is in state " << kind;
    }

    m_recorder.setState({Kind::idle});
    MainOperations::RecordButton button(m_model, [] { return readyFuture(true); });
    QSignalSpy changes(&button, &MainOperations::RecordButton::isRecordingInProgressChanged);
    m_recorder.setState({Kind::recording});
    m_recorder.setState({Kind::paused});
    EXPECT_TRUE(button.isRecordingInProgress());
    m_recorder.setState({Kind::finished});
    EXPECT_FALSE(button.isRecordingInProgress());
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(MainOperationsTest, APressWithTheMicrophoneTogglesTheRecordingSheet)
{
    m_probes->microphone = true;
    MainOperations::RecordButton button(m_model);
    QSignalSpy handled(&button, &MainOperations::RecordButton::pressHandled);
    button.press();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return handled.count() == 1; }));
    EXPECT_TRUE(m_model.recorderShown());
    EXPECT_FALSE(button.showAudioRecordingAlert());
    button.press();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return handled.count() == 2; }));
    EXPECT_FALSE(m_model.recorderShown());
    EXPECT_EQ(m_usage.reports(), QList<UsageReport>(2, {QStringLiteral("App_Main_micRecording_clicked"), {}}));
}

TEST_F(MainOperationsTest, APressWithoutTheMicrophoneRaisesTheAlertAndItsButtonsCloseIt)
{
    MainOperations::RecordButton button(m_model);
    QSignalSpy handled(&button, &MainOperations::RecordButton::pressHandled);
    button.press();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return handled.count() == 1; }));
    EXPECT_TRUE(button.showAudioRecordingAlert());
    EXPECT_FALSE(m_model.recorderShown());
    EXPECT_EQ(m_usage.reports(), (QList<UsageReport>{{QStringLiteral("App_Main_micRecording_denied"), {}}}));

    EXPECT_EQ(button.openSystemSettings(), std::nullopt);
    EXPECT_EQ(m_probes->openedSoundSettings, 1);
    EXPECT_FALSE(button.showAudioRecordingAlert());

    // No sound settings on this desktop: the user is told what to do.
    m_probes->soundSettingsInstalled = false;
    button.press();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return handled.count() == 2; }));
    const std::optional<QString> instead = button.openSystemSettings();
    ASSERT_TRUE(instead.has_value());
    EXPECT_TRUE(instead->contains(QStringLiteral("pavucontrol")));
    EXPECT_FALSE(button.showAudioRecordingAlert());

    button.press();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return handled.count() == 3; }));
    button.dismissAlert();
    EXPECT_FALSE(button.showAudioRecordingAlert());
    EXPECT_EQ(m_probes->openedSoundSettings, 2) << "OK opens nothing";
}

} // namespace
