// The recording sheet's record button and level meter, offscreen.

#include "Features/Recording/LevelsListener.h"
#include "Views/Components/RecordButton/RecordButton.h"
#include "Views/MainView/RecordingView/MicLevelView.h"

#include "TestSupport/WaitUntil.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class RecordButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&m_window);
        m_field = new QLineEdit(&m_window);
        m_button = new RecordButton(&m_window);
        layout->addWidget(m_field);
        layout->addWidget(m_button);
        m_button->setFixedSize(50, 80);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    QWidget m_window;
    QLineEdit* m_field = nullptr;
    RecordButton* m_button = nullptr;
};

TEST_F(RecordButtonTest, EachPressFlipsTheLookAndItsName)
{
    QSignalSpy flips(m_button, &RecordButton::isRecordingChanged);
    EXPECT_EQ(m_button->objectName(), "SheetRecordButton");
    EXPECT_EQ(m_button->accessibleName(), "Record");

    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(25, 40));
    EXPECT_TRUE(m_button->isRecording());
    EXPECT_EQ(m_button->accessibleName(), "Pause");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_button->lookProgress() == 1.0; }));

    m_button->setResumes(true);
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(25, 40));
    EXPECT_FALSE(m_button->isRecording());
    EXPECT_EQ(m_button->accessibleName(), "Resume");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_button->lookProgress() == 0.0; }));
    EXPECT_EQ(flips.count(), 2);

    // Outside the circle, in the corner of its space: no press.
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(m_button->isRecording());

    // The owner sets the binding: the look follows without a press.
    m_button->setRecording(true);
    EXPECT_EQ(m_button->accessibleName(), "Pause");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_button->lookProgress() == 1.0; }));
}

TEST_F(RecordButtonTest, SpacePressesItUnlessTheFocusedControlTakesTheKey)
{
    m_window.activateWindow();
    m_field->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_field->hasFocus(); }));
    QTest::keyClick(m_field, Qt::Key_Space);
    EXPECT_FALSE(m_button->isRecording()) << "the field takes the space";
    EXPECT_EQ(m_field->text(), " ");

    m_field->clearFocus();
    m_window.setFocus();
    QTest::keyClick(&m_window, Qt::Key_Space);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_button->isRecording(); }));
}

TEST(MicLevelViewTest, LightsTheListenersLevelOnlyWhileRecording)
{
    Recording::LevelsListener listener;
    MicLevelView meter({MicLevelView::AudioMeterType::microphone, true, {}}, listener);
    EXPECT_EQ(meter.symbolName(), "mic.fill");
    meter.setState(Recording::State::recording);
    // Louder and louder until three segments are lit.
    for (int i = 0; i < 200 && listener.currentLevel() < 3; ++i)
        listener.receive(-60.0f + float(i) * 0.25f);
    ASSERT_GE(listener.currentLevel(), 3);
    const int level = listener.currentLevel();
    const QList<bool> lit = meter.litSegments();
    ASSERT_EQ(lit.size(), 10);
    for (int segment = 0; segment < 10; ++segment)
        EXPECT_EQ(lit.at(segment), segment < level) << segment;

    meter.setState(Recording::State::paused);
    EXPECT_EQ(meter.litSegments(), QList<bool>(10, false)) << "paused shows unlit";

    const struct {
        MicLevelView::AudioMeterType type;
        const char* symbol;
    } symbols[] = {{{MicLevelView::AudioMeterType::microphone, false, {}}, "microphone.badge.xmark.fill"},
        {{MicLevelView::AudioMeterType::systemAudio, true, {}}, "macwindow"},
        {{MicLevelView::AudioMeterType::systemAudio, true, QStringLiteral("firefox")}, "firefox"}};
    for (const auto& c : symbols)
        EXPECT_EQ(MicLevelView(c.type, listener).symbolName(), c.symbol);
}

} // namespace
