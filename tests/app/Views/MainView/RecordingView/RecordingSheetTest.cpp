// The recording sheet's content offscreen, over a stand-in recorder: what
// its controls show and do. Pictures of the sheet idle and recording are left
// in screens/ for review.

#include "../../../Models/Main/MainFakes.h"
#include "../../../Utilities/CoreAudio/ScriptedServer.h"

#include "Features/Recording/RecordingSheetController.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Settings.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Utilities/CoreAudio/FakeDevices.h"
#include "Features/Recording/Views/RecordButton/RecordButton.h"
#include "Screens/Main/Views/RecordingView/RecordingView.h"
#include "Screens/Main/Views/RecordingView/MicLevelView.h"
#include "Screens/Main/Views/RecordingView/SystemAudioAppPickerView.h"
#include "Views/Components/Sheet.h"
#include "Screens/Main/Views/RecordingView/DevicesView.h"
#include "Screens/Main/Views/RecordingView/RecordingSettingsView.h"
#include "Views/Styles/StyledButton.h"

#include "../../../Shell/WindowAudit.h"
#include "TestSupport/WaitUntil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RecordingSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_devices.setDevices({{QStringLiteral("mic1"), QStringLiteral("TestMic")}});
        m_devices.setDefaultDevice(Devices::Device{QStringLiteral("mic1"), QStringLiteral("TestMic")});
        // The two names differ on purpose: the application menu shows applicationName, while the
        // settings store binary.
        AudioServer::SinkInput player;
        player.binary = QStringLiteral("mpv");
        player.applicationName = QStringLiteral("mpv Media Player");
        m_sound.inputList = {player};
        m_model.setRecordingManager(&m_recorder);
        m_view = std::make_unique<RecordingView>(m_model, m_recorder,
            RecordingView::Services{m_settings, m_devices, m_sound, {}, [] { return true; }});
        // Shown and exposed before a test starts, since the tests send mouse clicks and ask
        // whether parts of the sheet are visible.
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }

    template <typename T> T* named(const QString& name) const { return m_view->findChild<T*>(name); }
    // The time label goes by one of two object names, so it is searched for at each call instead
    // of being kept. Null when neither name is found.
    QLabel* time() const
    {
        for (QLabel* label : m_view->findChildren<QLabel*>()) {
            if (label->objectName() == "ElapsedTimeText" || label->objectName() == "CountdownText")
                return label;
        }
        return nullptr;
    }
    // SCREENS_DIR has to be a string literal, as it is joined to "/" at compile time. The result
    // of saving is not checked, so a picture that can't be written fails no test.
    void savePicture(const QString& name)
    {
        QDir().mkpath(SCREENS_DIR);
        m_view->grab().save(QStringLiteral(SCREENS_DIR "/") + name + QStringLiteral(".png"));
    }

    // Order matters in these members: the settings refer to the store, and the view, declared
    // last, is destroyed before the model, recorder and devices it was given.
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
    auto* startOver = named<QAbstractButton>("StartOverButton");
    auto* done = named<QAbstractButton>("DoneButton");
    auto* systemAudio = named<QCheckBox>("RecordSystemAudioToggle");
    ASSERT_TRUE(startOver && done && systemAudio && time());
    EXPECT_EQ(time()->text(), "00:00");
    EXPECT_FALSE(startOver->isEnabled());
    EXPECT_FALSE(done->isEnabled());
    // No test code chose a device on the recorder, so the value must have come from building or
    // showing the sheet.
    EXPECT_EQ(m_recorder.device(), QStringLiteral("mic1")) << "the sheet takes the settings' microphone";
    savePicture("recording-sheet-idle");

    // The record button starts the recorder.
    QTest::mouseClick(m_view->recordButton(), Qt::LeftButton);
    // The press is merely counted by the fake recorder. The test moves the state on itself, which
    // separates what the sheet asks for from how it follows the recorder.
    EXPECT_EQ(m_recorder.started, 1);
    m_recorder.setState({Recording::State::recording});
    m_recorder.elapsed = QStringLiteral("00:07");
    // Writing to the elapsed field tells nobody, so the signal is sent by hand to make the label
    // read it again.
    Q_EMIT m_recorder.elapsedTimeChanged();
    EXPECT_EQ(time()->text(), "00:07");
    // One button serves all states and changes its object name with them, from SheetRecordButton
    // to PauseButton to ResumeButton. Tests reach it through recordButton(), since a search by
    // name would depend on the state.
    EXPECT_EQ(m_view->recordButton()->objectName(), "PauseButton");
    EXPECT_TRUE(startOver->isEnabled());
    EXPECT_TRUE(done->isEnabled());
    EXPECT_FALSE(systemAudio->isEnabled()) << "no change of sources while recording";
    // The button's look changes gradually; 1.0 is its end. A picture taken earlier would catch it
    // halfway.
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
    // No setState() follows the click, so the return to the record button has to come from the
    // reset itself.
    EXPECT_EQ(m_view->recordButton()->objectName(), "SheetRecordButton");
    EXPECT_FALSE(m_view->recordButton()->isRecording());
}

TEST_F(RecordingSheetTest, ARecordingFromAnotherMicrophoneThanTheChosenOneSaysSo)
{
    auto* notice = named<QLabel>("MicrophoneNotice");
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isVisibleTo(m_view.get()));
    // The chosen microphone went between the choice and the start.
    m_recorder.microphone = Devices::Device{QStringLiteral("usb"), QStringLiteral("USB Mic")};
    QTest::mouseClick(m_view->recordButton(), Qt::LeftButton);
    m_recorder.setState({Recording::State::recording});
    EXPECT_TRUE(notice->isVisibleTo(m_view.get()));
    EXPECT_EQ(notice->text(), "The chosen microphone is not connected: recording from USB Mic instead.");
    savePicture("recording-sheet-other-microphone");
    m_recorder.setState({Recording::State::idle});
    EXPECT_FALSE(notice->isVisibleTo(m_view.get()));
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
    // Index 0 is All Apps and index 2 the player; the entry between them is counted but not looked
    // at.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), "All Apps");
    EXPECT_EQ(picker->itemText(2), "mpv Media Player");
    picker->setCurrentIndex(2);
    // setCurrentIndex() from code does not send activated(), which Qt keeps for a user's choice,
    // so the test sends it. The stored value is then the binary "mpv", not the name shown in the
    // menu.
    Q_EMIT picker->activated(2);
    EXPECT_EQ(m_settings.general()->systemAudioTargetApp(), "mpv");
    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    EXPECT_EQ(m_settings.general()->systemAudioTargetApp(), "") << "All Apps stores the empty text";

    // Closing the sheet abandons what records.
    m_view->hide();
    EXPECT_EQ(m_recorder.cleanups, 1);
}

TEST_F(RecordingSheetTest, StartOverAndDoneWearTheRecordingLookOnlyWhileTheyTakeAPress)
{
    using Look = Styles::RecordingButtonState;
    auto* startOver = named<Styles::StyledButton>("StartOverButton");
    auto* done = named<Styles::StyledButton>("DoneButton");
    ASSERT_TRUE(startOver && done);
    // std::get throws if the button wears any other kind of style, so this also checks that the
    // recording style is the one in use.
    const auto lookOf = [](const Styles::StyledButton* button) {
        return std::get<Styles::CustomRecordingButtonStyle>(button->buttonStyle()).state;
    };
    // Whether the drawn arrow has a clearly red pixel.
    const auto arrowIsRed = [&] {
        const QImage picture = startOver->grab().toImage();
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                // Faint edge pixels are left out by the alpha limit, and grey ones by the gap
                // between red and the other two channels: (255, 60, 50) counts, (140, 140, 140)
                // does not.
                if (pixel.alpha() > 128 && pixel.red() > 180 && pixel.green() < 120 && pixel.blue() < 120)
                    return true;
            }
        }
        return false;
    };

    // The cases build on one another and must stay in this order: reach() moves on from the state
    // the case before it left.
    struct Case {
        const char* name;
        std::function<void()> reach;
        bool takesPress;
    };
    const QList<Case> cases{
        {"idle", [] {}, false},
        {"recording", [&] { m_recorder.setState({Recording::State::recording}); }, true},
        {"paused", [&] { m_recorder.setState({Recording::State::paused}); }, true},
        {"idle again", [&] { m_recorder.setState({Recording::State::idle}); }, false},
        {"counting down",
            [&] {
                // The countdown is switched on before the press, and the recorder is idle again by
                // then; otherwise the press would start, pause or resume a recording instead of
                // counting down.
                m_settings.general()->setEnableCountdown(true);
                QTest::mouseClick(m_view->recordButton(), Qt::LeftButton);
            },
            true},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        step.reach();
        EXPECT_EQ(startOver->isEnabled(), step.takesPress);
        EXPECT_EQ(done->isEnabled(), step.takesPress);
        EXPECT_EQ(lookOf(startOver), step.takesPress ? Look::startOver : Look::disabled);
        EXPECT_EQ(lookOf(done), step.takesPress ? Look::done : Look::disabled);
        EXPECT_EQ(arrowIsRed(), step.takesPress);
        // The size is the same in every case, so a change of look can't shift the controls around
        // it.
        EXPECT_EQ(startOver->size(), QSize(70, 40));
        EXPECT_EQ(done->size(), QSize(70, 40));
    }
}

TEST_F(RecordingSheetTest, TheTitleFieldIsAnOutlinedRoundedBoxWithRoomAroundTheText)
{
    m_settings.general()->setShowRecordingTitle(true);
    auto* title = named<QLineEdit>("RecordingTitleField");
    ASSERT_TRUE(title);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return title->isVisible(); }));
    // Grabbed from the view and not from the field, so that the corners show the sheet behind
    // them.
    const QImage picture = m_view->grab(title->geometry()).toImage();
    const QColor fill = title->palette().color(QPalette::Base);
    const QColor sheet = m_view->palette().color(QPalette::Window);
    const int middle = picture.height() / 2;
    // Allows 3 steps of difference per channel, so slight rounding in the drawing does not count
    // as another colour.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
            && std::abs(a.blue() - b.blue()) <= 3;
    };
    // Ten pixels from the right edge at half height is clear of both the outline and the
    // placeholder, which starts at the left.
    EXPECT_TRUE(near(picture.pixelColor(picture.width() - 10, middle), fill)) << "filled with the text background";
    EXPECT_FALSE(near(picture.pixelColor(picture.width() / 2, 0), fill)) << "no outline on the top edge";
    EXPECT_TRUE(near(picture.pixelColor(0, 0), sheet)) << "the corner is not rounded";
    EXPECT_TRUE(near(picture.pixelColor(1, 0), sheet)) << "the corner is rounded less than 5 px";
    // The placeholder keeps its distance from the outline.
    int textLeft = picture.width();
    for (int y = 3; y < picture.height() - 3; ++y) {
        for (int x = 2; x < textLeft; ++x) {
            if (std::abs(picture.pixelColor(x, y).lightness() - fill.lightness()) > 60)
                textLeft = x;
        }
    }
    // One pixel of outline plus six of room. If no text was found, textLeft is still the full
    // width and passes here, which is why the next check wants it in the left half.
    EXPECT_GE(textLeft, 1 + 6);
    EXPECT_LT(textLeft, picture.width() / 2) << "the placeholder is not drawn";
    EXPECT_GE(title->height(), title->fontMetrics().height() + 2 * 6);
}

TEST_F(RecordingSheetTest, TheSystemAudioMeterGrowsInAndLeavesAtOnce)
{
    auto* systemAudio = named<QCheckBox>("RecordSystemAudioToggle");
    MicLevelView* meter = nullptr;
    // The sheet holds more than one level meter, so the one for system audio is told apart by its
    // symbol.
    for (MicLevelView* candidate : m_view->findChildren<MicLevelView*>()) {
        if (candidate->symbolName() == QStringLiteral("macwindow"))
            meter = candidate;
    }
    ASSERT_TRUE(systemAudio && meter);
    EXPECT_FALSE(meter->isVisible());

    systemAudio->click();
    EXPECT_TRUE(meter->isVisible());
    // Checked before events are processed again, while the growth has barely begun. A wait placed
    // before this line would let the meter reach its full size.
    EXPECT_LT(meter->scale(), 0.5) << "it appeared at its full size";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return meter->scale() == 1.0; }));

    systemAudio->click();
    EXPECT_FALSE(meter->isVisible()) << "it lingered on leaving";
    systemAudio->click();
    EXPECT_LT(meter->scale(), 0.5) << "a second entry starts small again";
    systemAudio->click();
    EXPECT_FALSE(meter->isVisible());
    // This time the meter was hidden in the middle of growing, yet its scale is back at 1.0 and
    // not stuck at the small value.
    EXPECT_EQ(meter->scale(), 1.0);
}

// The sheet in its frame over a 1280×800 window, as the main window shows
// it: in every state and with system audio on, every text whole, every
// control inside the sheet and clear of the others, the frame as tall as
// what it holds, and the buttons in one place whether recording or paused.
class FramedRecordingSheetTest : public RecordingSheetTest {
protected:
    // Does not run the base set-up, so m_view stays null and the devices and sound inputs are not
    // filled in. Tests here use m_framed and m_sheet, and the base helpers that go through m_view
    // are not for them.
    void SetUp() override
    {
        m_window.resize(1280, 800);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        m_framed = new RecordingView(m_model, m_recorder,
            RecordingView::Services{m_settings, m_devices, m_sound, {}, [] { return true; }});
        // The view's toolbar is handed over to the sheet, whose parent is the window; the window
        // deletes the sheet and what it holds.
        m_sheet = new Sheet(m_framed, m_framed->takeToolbar(), true, std::nullopt, &m_window);
        m_sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_sheet));
    }

    ::testing::AssertionResult laidOut(const char* state)
    {
        // Layout changes are posted as events, so they are let through before anything is
        // measured.
        QCoreApplication::processEvents();
        QStringList faults = WindowAudit::layoutFaults(m_sheet);
        if (m_sheet->height() < m_sheet->sizeHint().height())
            faults.append(QStringLiteral("the sheet is %1 px high and cut off what needs %2")
                              .arg(m_sheet->height())
                              .arg(m_sheet->sizeHint().height()));
        for (const MicLevelView* meter : m_framed->findChildren<MicLevelView*>()) {
            if (meter->isVisible() && meter->height() < meter->sizeHint().height())
                faults.append(WindowAudit::pathOf(meter) + QStringLiteral(" is squeezed to %1 px").arg(meter->height()));
        }
        if (faults.isEmpty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << state << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
    }
    // In global coordinates, so a move of the sheet itself shows up as well as a move inside it.
    QPoint placeOf(const QWidget* widget) const { return widget->mapToGlobal(QPoint(0, 0)); }

    // Destroyed before the base class's members, so the sheet is gone while the recorder and
    // settings it uses still exist.
    QWidget m_window;
    RecordingView* m_framed = nullptr;
    Sheet* m_sheet = nullptr;
};

TEST_F(FramedRecordingSheetTest, EveryStateFitsAndTheButtonsStayInPlace)
{
    EXPECT_TRUE(laidOut("idle"));
    // The microphone chip and the settings menu sit in the sheet's bar,
    // beside the close control.
    auto* chip = m_sheet->findChild<DevicesView*>();
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->window(), m_sheet);
    EXPECT_TRUE(m_sheet->toolbar()->isAncestorOf(chip));
    // Wants the text's width plus twice the style's menu indicator: a 60 px name with a 12 px
    // indicator needs at least 84 px.
    EXPECT_GE(chip->width(), chip->fontMetrics().horizontalAdvance(chip->text()) + 2 * chip->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, chip))
        << "room for the name and the menu's caret beside it";

    auto* systemAudio = m_framed->findChild<QCheckBox*>(QStringLiteral("RecordSystemAudioToggle"));
    ASSERT_TRUE(systemAudio);
    systemAudio->click();
    // Audited while the new meter is still growing, and again below once the meters have reached
    // full size, so the room must be there from the start.
    EXPECT_TRUE(laidOut("system audio on, at once"));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const auto meters = m_framed->findChildren<MicLevelView*>();
        return std::all_of(meters.begin(), meters.end(), [](const MicLevelView* m) { return m->scale() == 1.0; });
    }));
    EXPECT_TRUE(laidOut("system audio on"));

    m_recorder.setState({Recording::State::recording});
    EXPECT_TRUE(laidOut("recording"));
    auto* done = m_framed->findChild<QAbstractButton*>(QStringLiteral("DoneButton"));
    // Both places are read after laidOut() has let the layout settle; taken earlier, they could
    // belong to the idle sheet.
    const QPoint record = placeOf(m_framed->recordButton());
    const QPoint doneAt = placeOf(done);
    m_recorder.setState({Recording::State::paused});
    EXPECT_TRUE(laidOut("paused"));
    QDir().mkpath(SCREENS_DIR);
    m_sheet->grab().save(QStringLiteral(SCREENS_DIR "/recording-sheet-framed-paused.png"));
    EXPECT_EQ(placeOf(m_framed->recordButton()), record) << "Resume is where Pause was";
    EXPECT_EQ(placeOf(done), doneAt);
    m_recorder.setState({Recording::State::recording});
    EXPECT_EQ(placeOf(m_framed->recordButton()), record);

    // click() does nothing on a disabled button, so the check box has to be enabled for the
    // switch-off below to happen.
    systemAudio->setEnabled(true);
    m_recorder.setState({Recording::State::idle});
    systemAudio->click();
    EXPECT_TRUE(laidOut("system audio off again"));
}

// The settings menu's check items show their state, not an icon in its
// place.
TEST(RecordingSettingsMenu, CheckItemsShowTheirStateWithoutIcons)
{
    // Declared before the settings that refer to it, so it is destroyed after them.
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    Settings settings{SettingsSection::general, *store};
    RecordingSettingsView view(*settings.general());
    ASSERT_TRUE(view.menu());
    for (QAction* item : view.menu()->actions()) {
        // Plain entries and separators are skipped. EXPECT does not stop the loop, so a failing
        // run lists each check item that has an icon.
        if (item->isCheckable())
            EXPECT_TRUE(item->icon().isNull()) << item->text().toStdString();
    }
}

} // namespace
