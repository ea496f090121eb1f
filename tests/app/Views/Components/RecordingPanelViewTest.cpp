// The floating meeting panel on the offscreen screen: when its manager
// shows it, where it places it and keeps it, how it goes away, and what its
// rows show and do. Pictures of the rows are left in screens/.

#include "../../Models/Main/MainFakes.h"
#include "../../Features/Recording/MeetingFixtures.h"

#include "Features/Recording/PanelPlacement.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Settings.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Features/Recording/Views/RecordingPanelView/FloatingPanelManager.h"
#include "Features/Recording/Views/RecordingPanelView/MiniAudioLevelView.h"
#include "Features/Recording/Views/RecordingPanelView/PanelContentView.h"

#include "TestSupport/WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGraphicsEffect>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using MeetingRecording::FloatingPanelManager;
using Recording::State;

class RecordingPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_model.setRecordingManager(&m_recorder);
        m_model.setHistory(&m_history);
        m_recorder.file = QUrl::fromLocalFile(QStringLiteral("/music/Orvanta/Meeting.mp4"));
        m_manager = std::make_unique<FloatingPanelManager>(
            FloatingPanelManager::Parts{nullptr, nullptr, [](const QString&, const QString&) {}});
    }

    void show(std::optional<CalendarIntegration::Meeting> meeting = std::nullopt)
    {
        m_manager->showPanel(m_model, m_recorder, m_settings, std::move(meeting), 60);
    }

    // Shown and placed: the first placement waits one turn of the event loop.
    QWidget& placedPanel()
    {
        show();
        EXPECT_TRUE(m_manager->panel());
        QCoreApplication::processEvents();
        return *m_manager->panel();
    }

    QRect available() const { return m_manager->panel()->screen()->availableGeometry(); }

    template <typename T> T* find(const QString& name) const
    {
        return m_manager->panel() ? m_manager->panel()->findChild<T*>(name) : nullptr;
    }

    QStringList labelTexts() const
    {
        QStringList texts;
        for (const QLabel* label : m_manager->panel()->findChildren<QLabel*>())
            if (label->isVisibleTo(m_manager->panel()) && !label->text().isEmpty())
                texts.append(label->text());
        return texts;
    }

    void savePicture(const QString& name)
    {
        // A new row fades in; the picture shows it in full.
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            for (const QWidget* widget : m_manager->panel()->findChildren<QWidget*>())
                if (widget->graphicsEffect())
                    return false;
            return true;
        }));
        QDir().mkpath(SCREENS_DIR);
        m_manager->panel()->grab().save(QStringLiteral(SCREENS_DIR "/") + name + QStringLiteral(".png"));
    }

    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    Settings m_settings{SettingsSection::general, *m_store};
    std::shared_ptr<FakeJobFactory> m_jobs = std::make_shared<FakeJobFactory>();
    Model::Main m_model{nullptr, m_jobs};
    FakeRecorder m_recorder;
    FakeHistory m_history;
    std::unique_ptr<FloatingPanelManager> m_manager;
};

TEST_F(RecordingPanelTest, OpensOnlyWhileTheRecorderIsFreeAndNeverTwice)
{
    struct Case {
        State::Kind state;
        bool shows;
    };
    const Case cases[] = {{State::idle, true}, {State::starting, true}, {State::finished, true},
        {State::recording, false}, {State::paused, false}, {State::stopping, false},
        {State::autoRecordingWaiting, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        m_manager->dismiss();
        m_recorder.setState({c.state});
        QSignalSpy published(m_manager.get(), &MeetingRecording::PanelManager::isVisibleChanged);
        show();
        EXPECT_EQ(m_manager->isVisible(), c.shows);
        EXPECT_EQ(bool(m_manager->panel()), c.shows);
        EXPECT_EQ(published.size(), c.shows ? 1 : 0);
    }

    m_manager->dismiss();
    m_recorder.setState({State::idle});
    show();
    const auto* first = m_manager->controller();
    QSignalSpy published(m_manager.get(), &MeetingRecording::PanelManager::isVisibleChanged);
    m_manager->showPanel(m_model, m_recorder, m_settings, designReviewMeeting(), 5);
    EXPECT_EQ(m_manager->controller(), first) << "the panel on screen keeps its offer";
    EXPECT_FALSE(m_manager->controller()->meetingContext());
    EXPECT_TRUE(published.isEmpty());
}

TEST_F(RecordingPanelTest, IsAFloatingToolWindowThatTakesNoFocus)
{
    QWidget& panel = placedPanel();
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_EQ(panel.windowType(), Qt::Tool);
    for (const Qt::WindowType flag :
        {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel.isVisible());
    // Whether it took the focus is the X server's to tell (the offscreen
    // platform activates every window it shows): the run test reads it.
}

TEST_F(RecordingPanelTest, SitsTwentyPixelsInsideTheTopRightAndKeepsThatCornerWhenItsSizeChanges)
{
    QWidget& panel = placedPanel();
    const QRect screen = available();
    const QPoint corner(screen.right() - MeetingRecording::PanelPlacement::margin,
        screen.top() + MeetingRecording::PanelPlacement::margin);
    EXPECT_EQ(panel.geometry().topRight(), corner);
    EXPECT_EQ(panel.size(), panel.sizeHint());

    const QSize larger = panel.size() + QSize(60, 30);
    m_manager->checkAndResizePanel(larger);
    EXPECT_EQ(panel.size(), larger);
    EXPECT_EQ(panel.geometry().topRight(), corner);

    // Moved by the user: only a real change of size brings it back.
    panel.move(100, 100);
    const QRect moved = panel.geometry();
    for (const QSize size : {QSize(0, 80), QSize(300, 0), QSize(-1, -1), larger}) {
        m_manager->checkAndResizePanel(size);
        EXPECT_EQ(panel.geometry(), moved) << size.width() << "x" << size.height();
    }

    // The recorder's change of state refits the panel on the next turn.
    m_recorder.setState({State::recording});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel.geometry().topRight() == corner; }));
    EXPECT_EQ(panel.size(), panel.sizeHint());
}

TEST_F(RecordingPanelTest, TheTopRightFrameOfAFullHdScreen)
{
    const QRect frame = MeetingRecording::PanelPlacement::topRightFrame(QRect(0, 0, 1920, 1080), QSize(300, 48));
    EXPECT_EQ(frame, QRect(1600, 20, 300, 48));
    const QRect belowAPanel
        = MeetingRecording::PanelPlacement::topRightFrame(QRect(1920, 32, 1920, 1048), QSize(300, 48));
    EXPECT_EQ(belowAPanel.topRight(), QPoint(1920 + 1920 - 1 - 20, 32 + 20));
}

TEST_F(RecordingPanelTest, DismissingPublishesAndLeavesNothingForTheLatePlacement)
{
    QSignalSpy published(m_manager.get(), &MeetingRecording::PanelManager::isVisibleChanged);
    m_manager->dismiss();
    EXPECT_EQ(published.size(), 1) << "published even with nothing shown";
    EXPECT_FALSE(m_manager->isVisible());

    show();
    QPointer<QWidget> panel = m_manager->panel();
    m_manager->dismiss();
    EXPECT_FALSE(m_manager->panel());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(panel) << "the window is gone, and the placement that was due found nothing";
    EXPECT_FALSE(m_manager->isVisible());
}

TEST_F(RecordingPanelTest, TheTrayHidesAndBringsBackOnlyThePanelThereIs)
{
    m_manager->orderFront();
    EXPECT_FALSE(m_manager->isVisible()) << "no panel is made, and none counts as shown";
    EXPECT_FALSE(m_manager->panel());

    QWidget& panel = placedPanel();
    m_recorder.setState({State::recording});
    m_manager->orderOut();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(m_manager->isVisible());
    m_manager->orderFront();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(m_manager->isVisible());
    EXPECT_EQ(m_manager->panel(), &panel) << "the same panel, still recording";
}

TEST_F(RecordingPanelTest, TheOfferAsksOrShowsTheMeeting)
{
    placedPanel();
    EXPECT_TRUE(labelTexts().contains("Do you want to record?"));
    EXPECT_TRUE(find<QAbstractButton>("record"));
    bool hasMore = false;
    for (const QWidget* widget : m_manager->panel()->findChildren<QWidget*>())
        hasMore = hasMore || widget->accessibleName() == "More";
    EXPECT_TRUE(hasMore) << "the menu with \"Don't show again\"";
    savePicture("meeting-panel-prompt");

    m_manager->dismiss();
    CalendarIntegration::Meeting meeting = designReviewMeeting();
    show(meeting);
    QCoreApplication::processEvents();
    EXPECT_TRUE(labelTexts().contains("Design review"));
    EXPECT_TRUE(labelTexts().contains("09:30 to 10:00"));
    for (const QWidget* widget : m_manager->panel()->findChildren<QWidget*>())
        EXPECT_NE(widget->accessibleName(), "More") << "no menu for a meeting";
    savePicture("meeting-panel-meeting");

    // Invitations are plain text.
    m_manager->dismiss();
    meeting.title = QStringLiteral("<b>Budget</b> &amp; plans");
    show(meeting);
    auto* title = find<QLabel>("meetingTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), "<b>Budget</b> &amp; plans");
}

TEST_F(RecordingPanelTest, ALongTitleTakesTwoLinesAndEndsElided)
{
    const QFont font = QApplication::font();
    const QString title = QStringLiteral("Quarterly planning for the platform team with everyone from design, "
                                         "research, engineering and the product owners of all areas");
    const QString shown = MeetingRecording::PanelContentView::elidedToTwoLines(title, font, 200);
    const QStringList lines = shown.split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << shown.toStdString();
    const QFontMetrics metrics(font);
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), 200) << line.toStdString();
    EXPECT_EQ(MeetingRecording::PanelContentView::elidedToTwoLines("Standup", font, 200), "Standup");
}

// A microphone gone mid-recording is said under the recording row, and the
// panel grows to the line, keeping its corner.
TEST_F(RecordingPanelTest, AMicrophoneThatWentAwayIsSaidUnderTheRow)
{
    QWidget& panel = placedPanel();
    m_recorder.setState({State::recording});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel.size() == panel.sizeHint(); }));
    const QSize before = panel.size();
    const QPoint corner = panel.geometry().topRight();

    m_recorder.lost = Devices::Device{QStringLiteral("usb"), QStringLiteral("USB Mic")};
    m_recorder.microphone = Devices::Device{QStringLiteral("built-in"), QStringLiteral("Built-in Microphone")};
    Q_EMIT m_recorder.recordingMicrophoneChanged();
    EXPECT_TRUE(labelTexts().contains("USB Mic was disconnected: recording from Built-in Microphone now."));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel.size().height() > before.height(); }));
    EXPECT_EQ(panel.size(), panel.sizeHint());
    EXPECT_EQ(panel.geometry().topRight(), corner);
    savePicture("meeting-panel-microphone-gone");
}

TEST_F(RecordingPanelTest, RecordThenDoneRunsThroughTheRowsAndCloses)
{
    placedPanel();
    auto* record = find<QAbstractButton>("record");
    ASSERT_TRUE(record);
    QTest::mouseClick(record, Qt::LeftButton);
    EXPECT_EQ(m_recorder.started, 1);
    EXPECT_TRUE(m_recorder.recordSystemAudio());
    EXPECT_TRUE(m_manager->isVisible());

    m_recorder.setState({State::autoRecordingWaiting, 3});
    EXPECT_TRUE(labelTexts().contains("3s"));
    EXPECT_TRUE(labelTexts().contains("Starting recording in "));
    savePicture("meeting-panel-countdown");

    m_settings.general()->setShowRecordingLevels(true);
    m_recorder.setState({State::recording});
    m_recorder.elapsed = QStringLiteral("01:05");
    Q_EMIT m_recorder.elapsedTimeChanged();
    EXPECT_TRUE(labelTexts().contains("01:05"));
    const auto meters = m_manager->panel()->findChildren<MiniAudioLevelView*>();
    EXPECT_EQ(meters.size(), 2) << "microphone and system audio";
    m_recorder.micLevelsListener().receive(0.0f);
    savePicture("meeting-panel-recording");

    auto* pause = find<QAbstractButton>("pause");
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->accessibleName(), "Pause");
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(m_recorder.paused, 1);
    m_recorder.setState({State::paused});
    EXPECT_EQ(find<QAbstractButton>("pause")->accessibleName(), "Resume");

    auto* done = find<QAbstractButton>("done");
    ASSERT_TRUE(done);
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_FALSE(m_manager->isVisible());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.resets == 1; }));
    ASSERT_EQ(m_jobs->requests.size(), 1);
    EXPECT_EQ(m_jobs->requests.constFirst().category, Store::JobCategory::recording);
}

} // namespace
