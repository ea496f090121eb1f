// The recording sheet's record button and level meter, offscreen.

#include "../../../Models/Settings/UsageRecorder.h"

#include "Features/Recording/LevelsListener.h"
#include "Features/Recording/SessionManager.h"
#include "Models/Settings/General.h"
#include "Utilities/CoreAudio/FakeDevices.h"
#include "Screens/Main/Views/RecordingView/DevicesView.h"
#include "Screens/Main/Views/RecordingView/RecordingSettingsView.h"
#include "Features/Recording/Views/RecordButton/RecordButton.h"
#include "Screens/Main/Views/RecordingView/MicLevelView.h"

#include "TestSupport/WaitUntil.h"

#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class RecordButtonTest : public ::testing::Test {
protected:
    // Builds one shown window with a line edit above the button, so a test can send the space key
    // either to a control that consumes it or to the window itself. Both widgets have m_window as
    // parent, which deletes them; the raw pointers only refer to them.
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&m_window);
        m_field = new QLineEdit(&m_window);
        m_button = new RecordButton(&m_window);
        layout->addWidget(m_field);
        layout->addWidget(m_button);
        // The click positions in the tests depend on this size: (25, 40) is the middle of 50 by
        // 80.
        m_button->setFixedSize(50, 80);
        m_window.show();
        // A failed assertion in SetUp keeps the test body from running, so no input goes to a
        // window that never appeared.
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
    // The state and the name are checked straight after the click, but the look takes time to
    // arrive, so it is waited for. It ends on exactly 1.0 when recording and exactly 0.0 when not.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_button->lookProgress() == 1.0; }));

    // Set while recording: only the next flip back shows its effect, when the name reads Resume
    // instead of the Record seen at the start.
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
    // A widget has the keyboard focus only in the active window, so the window is activated first
    // and the focus waited for before the key is sent.
    m_window.activateWindow();
    m_field->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_field->hasFocus(); }));
    QTest::keyClick(m_field, Qt::Key_Space);
    EXPECT_FALSE(m_button->isRecording()) << "the field takes the space";
    // The space in the text proves that the key reached the field, so the button staying still is
    // not just the result of a lost key.
    EXPECT_EQ(m_field->text(), " ");

    m_field->clearFocus();
    // The key now goes to the window and not to the button, so the button has to react without
    // holding the focus itself.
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
    // The loop can also end on its cap of 200 rounds, with a last input of -60 + 199 * 0.25 =
    // -10.25, so the level is checked before anything rests on it.
    ASSERT_GE(listener.currentLevel(), 3);
    const int level = listener.currentLevel();
    const QList<bool> lit = meter.litSegments();
    ASSERT_EQ(lit.size(), 10);
    // Segments light from the low end without gaps: at level 3, segments 0 to 2 are lit and 3 to 9
    // are dark.
    for (int segment = 0; segment < 10; ++segment)
        EXPECT_EQ(lit.at(segment), segment < level) << segment;

    // The listener is left alone here, so the dark segments come from the meter's own state and
    // not from new input.
    meter.setState(Recording::State::paused);
    EXPECT_EQ(meter.litSegments(), QList<bool>(10, false)) << "paused shows unlit";

    // For the microphone, the bool chooses between mic.fill, seen above, and the badge symbol. For
    // system audio, the string names the symbol, with macwindow when none is given.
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

namespace {

// Members are destroyed in reverse order, and m_settings is built on *m_store, so the store has to
// stay declared before it. The views in the tests are locals with m_window as parent; they go
// first and leave the window's child list, so they are not deleted twice.
class SheetMenus : public ::testing::Test {
protected:
    // Writes a separator as "-", so that a single comparison covers the texts, their order and the
    // dividers.
    QStringList itemTexts(const QMenu& menu) const
    {
        QStringList texts;
        for (const QAction* action : menu.actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    UsageRecorder m_usage;
    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    SettingsSections::General m_settings{*m_store};
    FakeDevices m_devices;
    QWidget m_window;
};

TEST_F(SheetMenus, TheMicrophoneMenuNamesTheChoiceAndTellsEachUserChoiceOnce)
{
    const Devices::Device usb{QStringLiteral("usb"), QStringLiteral("USB Mic")};
    const Devices::Device desk{QStringLiteral("desk"), QStringLiteral("Desk Mic")};
    m_devices.setDevices({usb, desk});
    m_devices.setDefaultDevice(desk);
    // The callback reports the USB microphone as in use. That only adds a suffix to its menu item:
    // the item reads "USB Mic (in use)", while the label after choosing it reads "USB Mic".
    DevicesView view(m_settings, m_devices, [&] { return QHash<QString, bool>{{usb.uniqueId, true}}; }, &m_window);
    int changes = 0;
    QObject::connect(&view, &DevicesView::deviceChanged, [&] { ++changes; });
    m_window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));

    // Shown: the empty choice becomes the settings' microphone, unsent.
    EXPECT_EQ(view.device(), desk.uniqueId);
    EXPECT_EQ(view.text(), "Desk Mic");
    // The signal also fires for the choice the view makes itself, while the usage report is kept
    // for a choice by the user: one change here, and no report below.
    EXPECT_EQ(changes, 1);
    // Emitting the signal stands in for opening the menu, so the items are read as the user would
    // find them, without a popup on the screen.
    Q_EMIT view.menu()->aboutToShow();
    EXPECT_EQ(itemTexts(*view.menu()), (QStringList{"USB Mic (in use)", "Desk Mic"}));
    EXPECT_TRUE(view.menu()->actions().at(1)->isChecked());
    EXPECT_TRUE(m_usage.reports().isEmpty());

    // A user's choice: sent once, the label follows.
    view.menu()->actions().at(0)->trigger();
    EXPECT_EQ(view.device(), usb.uniqueId);
    EXPECT_EQ(view.text(), "USB Mic");
    // An ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(m_usage.reports().size(), 1);
    EXPECT_EQ(m_usage.reports().first().name, "App_micRecodring_Device_changed");

    // Recording: disabled.
    view.setState(Recording::State::recording);
    EXPECT_FALSE(view.isEnabled());
    view.setState(Recording::State::idle);
    EXPECT_TRUE(view.isEnabled());
    // Unplugged: the label follows at once and names the default input, which
    // a recording takes then; the item goes.
    m_devices.setDevices({desk});
    m_devices.announceChange();
    EXPECT_EQ(view.text(), "Desk Mic");
    Q_EMIT view.menu()->aboutToShow();
    EXPECT_EQ(itemTexts(*view.menu()), QStringList{"Desk Mic"});
    // No new choice is made from here on: the label can only return to the USB microphone if the
    // view kept that choice while the device was away.
    m_devices.setDevices({usb, desk});
    m_devices.announceChange();
    EXPECT_EQ(view.text(), "USB Mic") << "plugged in again";

    // Recording no microphone: no menu.
    view.setDevice(Recording::SessionManager::noMicrophone());
    // The window is still shown, so the view is invisible because it hid itself and not because of
    // its parent.
    EXPECT_FALSE(view.isVisible());
}

TEST_F(SheetMenus, NoMicrophoneConnected)
{
    // The fake has been given no devices, and the in-use callback is left out; opening the menu
    // has to cope with both.
    DevicesView view(m_settings, m_devices, {}, &m_window);
    m_window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    EXPECT_EQ(view.device(), QString());
    EXPECT_EQ(view.text(), "No microphone");
    Q_EMIT view.menu()->aboutToShow();
    EXPECT_EQ(itemTexts(*view.menu()), QStringList{"No microphones available"});
}

TEST_F(SheetMenus, TheSettingsMenuStoresItsOptionsAtOnce)
{
    RecordingSettingsView view(m_settings, &m_window);
    EXPECT_EQ(view.accessibleName(), "Settings");
    EXPECT_EQ(itemTexts(*view.menu()),
        (QStringList{"Show Title", "3 Seconds Countdown", "Transcribe After Recording", "-", "Show settings"}));
    // The same action objects are used to the end of the test, so later checks see existing items
    // change. The separator counts as item 3, which puts "Show settings" at 4.
    const QList<QAction*> items = view.menu()->actions();
    EXPECT_FALSE(items.at(0)->isChecked());
    EXPECT_FALSE(items.at(1)->isChecked());
    EXPECT_TRUE(items.at(2)->isChecked()) << "transcribing after recording is on by default";

    items.at(1)->trigger();
    EXPECT_TRUE(m_settings.enableCountdown());
    items.at(2)->trigger();
    EXPECT_FALSE(m_settings.autoTranscribeAfterRecording());
    m_settings.setShowRecordingTitle(true);
    EXPECT_TRUE(items.at(0)->isChecked()) << "a change made elsewhere shows";

    bool shown = false;
    QObject::connect(&view, &RecordingSettingsView::showSettingsChanged, [&](bool on) { shown = on; });
    items.at(4)->trigger();
    EXPECT_TRUE(shown);
    // Opening the settings is passed on as a signal only; unlike the options above, it must leave
    // no key in the store.
    EXPECT_FALSE(m_store->contains(QStringLiteral("general.show.settings")));
}

} // namespace
