#include "Views/Platform/DesktopClipboard.h"
#include "Views/Platform/X11GlobalShortcuts.h"
#include "Views/Platform/X11Keys.h"
#include "Views/Platform/XInputKeyMonitor.h"
#include "Views/Platform/XTestKeyPresser.h"

#include "Features/Dictation/Services/PasteboardService.h"
#include "Features/Dictation/Views/Indicator.h"
#include "Models/Settings/SettingsStore.h"

#include "TestSupport/WaitUntil.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

using namespace std::chrono_literals;

namespace {

// Through Qt's X11 platform, so the clipboard is the display's (set before
// the test's application object exists).
const bool onX11 = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// Runs a desktop tool while this thread's event loop keeps serving the
// clipboard; answers its output.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return process.state() == QProcess::NotRunning; }))
        << qPrintable(program);
    return process.readAllStandardOutput();
}

void xdotool(const QStringList& arguments)
{
    run(QStringLiteral("xdotool"), arguments);
}

class DesktopKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onX11)
            GTEST_SKIP() << "needs an X server";
    }
};

TEST_F(DesktopKeysTest, AHeldChordIsOneDownAndOneUpWhateverTheLockKeys)
{
    const auto store = SettingsStore::inMemory();
    auto shortcuts = Views::X11GlobalShortcuts::open(store.get());
    ASSERT_TRUE(shortcuts);
    int downs = 0;
    int ups = 0;
    shortcuts->onKeyDown(GlobalShortcuts::triggerDictation(), [&] { ++downs; });
    shortcuts->onKeyUp(GlobalShortcuts::triggerDictation(), [&] { ++ups; });
    EXPECT_FALSE(shortcuts->isTaken(GlobalShortcuts::triggerDictation()));
    EXPECT_EQ(shortcuts->displayText(GlobalShortcuts::triggerDictation()), QStringLiteral("Alt+D"));

    for (const bool numLock : {false, true}) {
        SCOPED_TRACE(numLock ? "NumLock on" : "NumLock off");
        if (numLock)
            xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
        downs = ups = 0;
        // The user holds the chord for 600 ms.
        xdotool({QStringLiteral("keydown"), QStringLiteral("alt+d"), QStringLiteral("sleep"), QStringLiteral("0.6"),
            QStringLiteral("keyup"), QStringLiteral("alt+d")});
        EXPECT_TRUE(TestSupport::waitUntil([&] { return ups == 1; }));
        EXPECT_EQ(downs, 1);
        EXPECT_EQ(ups, 1);
    }
    xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});

    // With every handler gone, another client may grab the chord again.
    shortcuts->removeAllHandlers();
    xcb_window_t root = XCB_NONE;
    const Views::X11::Connection other = Views::X11::connect(&root);
    ASSERT_TRUE(other);
    const xcb_keycode_t d = Views::X11::KeyMap(other.get()).keycode('d');
    xcb_generic_error_t* error = xcb_request_check(other.get(),
        xcb_grab_key_checked(other.get(), 1, root, XCB_MOD_MASK_1, d, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    EXPECT_EQ(error, nullptr);
    std::free(error);
}

TEST_F(DesktopKeysTest, AChordAnotherClientHoldsIsReportedTaken)
{
    xcb_window_t root = XCB_NONE;
    const Views::X11::Connection other = Views::X11::connect(&root);
    ASSERT_TRUE(other);
    const xcb_keycode_t h = Views::X11::KeyMap(other.get()).keycode('h');
    xcb_generic_error_t* error = xcb_request_check(other.get(),
        xcb_grab_key_checked(other.get(), 1, root, XCB_MOD_MASK_1, h, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);

    const auto store = SettingsStore::inMemory();
    auto shortcuts = Views::X11GlobalShortcuts::open(store.get());
    ASSERT_TRUE(shortcuts);
    shortcuts->onKeyDown(GlobalShortcuts::triggerHistory(), [] { });
    shortcuts->onKeyDown(GlobalShortcuts::triggerDictation(), [] { });
    EXPECT_TRUE(shortcuts->isTaken(GlobalShortcuts::triggerHistory()));
    EXPECT_FALSE(shortcuts->isTaken(GlobalShortcuts::triggerDictation()));
}

TEST_F(DesktopKeysTest, WhilePausedTheChordIsFreeAndResumingBindsTheChordStoredMeanwhile)
{
    const auto store = SettingsStore::inMemory();
    auto shortcuts = Views::X11GlobalShortcuts::open(store.get());
    ASSERT_TRUE(shortcuts);
    int downs = 0;
    int histories = 0;
    shortcuts->onKeyDown(GlobalShortcuts::triggerDictation(), [&] { ++downs; });
    shortcuts->onKeyUp(GlobalShortcuts::triggerHistory(), [&] { ++histories; });
    xcb_window_t root = XCB_NONE;
    const Views::X11::Connection other = Views::X11::connect(&root);
    ASSERT_TRUE(other);
    const xcb_keycode_t d = Views::X11::KeyMap(other.get()).keycode('d');
    const auto otherMayGrabAltD = [&] {
        xcb_generic_error_t* error = xcb_request_check(other.get(),
            xcb_grab_key_checked(other.get(), 1, root, XCB_MOD_MASK_1, d, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool free = error == nullptr;
        std::free(error);
        // Waited for, so the application's next grab does not meet it.
        std::free(xcb_request_check(other.get(), xcb_ungrab_key_checked(other.get(), d, root, XCB_MOD_MASK_1)));
        return free;
    };
    ASSERT_FALSE(otherMayGrabAltD());

    // Two recorders: the grabs come back only when both are done.
    shortcuts->pause();
    shortcuts->pause();
    EXPECT_TRUE(otherMayGrabAltD());
    store->setString(QStringLiteral("shortcuts.triggerDictation"), QStringLiteral("Ctrl+Alt+K"));
    shortcuts->resume();
    EXPECT_TRUE(otherMayGrabAltD());
    shortcuts->resume();

    xdotool({QStringLiteral("key"), QStringLiteral("alt+d")});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return downs > 0; }));
    EXPECT_EQ(downs, 1);
    EXPECT_TRUE(otherMayGrabAltD());
    EXPECT_EQ(shortcuts->displayText(GlobalShortcuts::triggerDictation()), QKeySequence("Ctrl+Alt+K").toString(QKeySequence::NativeText));
    // The shortcut the recorder left alone is back on its chord.
    xdotool({QStringLiteral("key"), QStringLiteral("alt+h")});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return histories > 0; }));
}

// A text field with the keyboard focus, as the window the user dictates into.
class PasteTargetTest : public DesktopKeysTest {
protected:
    void SetUp() override
    {
        DesktopKeysTest::SetUp();
        if (IsSkipped())
            return;
        target.setWindowTitle(QStringLiteral("Paste target"));
        target.show();
        target.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&target));
        target.setFocus();
    }

    QLineEdit target;
};

TEST_F(PasteTargetTest, APasteReachesTheFocusedFieldAndTheUsersClipboardComesBack)
{
    const auto clipboard = std::make_shared<Views::DesktopClipboard>();
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    ASSERT_TRUE(clipboard->setEntries(
        {{QStringLiteral("text/plain"), QByteArray("orig")}, {QStringLiteral("image/png"), png}}));
    KeyPresser::replaceShared(Views::XTestKeyPresser::open());
    Views::XInputKeyMonitor monitor;
    Dictation::PasteboardService pasteboard({clipboard, nullptr, &monitor, [] { return true; }});

    auto pasted = std::async(std::launch::async, [&] { return pasteboard.paste(QStringLiteral("  word ")); });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return pasted.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(pasted.get(), std::nullopt);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return target.text() == QStringLiteral("word"); }));

    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")})
            == "orig";
    }));
    const QByteArray targets = run(QStringLiteral("xclip"),
        {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), QStringLiteral("TARGETS"),
            QStringLiteral("-o")});
    EXPECT_TRUE(targets.contains("image/png")) << targets.constData();
    const QByteArray restoredPicture = run(QStringLiteral("xclip"),
        {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), QStringLiteral("image/png"),
            QStringLiteral("-o")});
    EXPECT_EQ(restoredPicture, png);
    KeyPresser::replaceShared(nullptr);
}

TEST_F(PasteTargetTest, TheWatchSeesCtrlVWithOrWithoutShiftButNotAPlainV)
{
    Views::XInputKeyMonitor monitor;
    int pastes = 0;
    const auto watch = monitor.watchPaste([&] { ++pastes; });
    ASSERT_TRUE(watch);
    for (const char* chord : {"ctrl+v", "ctrl+shift+v", "v", "ctrl+v"})
        xdotool({QStringLiteral("key"), QString::fromLatin1(chord)});
    // Events come in order: the last Ctrl+V counted means the V before was seen.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return pastes >= 3; }));
    TestSupport::processPendingEvents();
    EXPECT_EQ(pastes, 3);
}

TEST_F(PasteTargetTest, TheIndicatorSlidesInAboveTheBottomWithoutTakingTheFocus)
{
    Dictation::Views::Indicator indicator;
    Core::Channel<float> levels;
    indicator.show(levels);
    levels.push(-20.0F);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(indicator.panel());
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const QRect at = indicator.panel()->geometry();
        return at.bottom() == available.bottom() - Dictation::Views::Indicator::bottomMargin
            && at.center().x() == available.center().x() && indicator.panel()->windowOpacity() >= 1.0;
    })) << indicator.panel()->geometry().bottom() << " " << available.bottom();
    // Re-centred with its new capsule.
    const QSize meterSize = indicator.panel()->size();
    indicator.progress();
    EXPECT_NE(indicator.panel()->size(), meterSize);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const QRect at = indicator.panel()->geometry();
        return at.bottom() == available.bottom() - Dictation::Views::Indicator::bottomMargin
            && at.center().x() == available.center().x();
    })) << indicator.panel()->geometry().bottom() << " " << available.bottom();
    EXPECT_EQ(QApplication::activeWindow(), &target);
    EXPECT_TRUE(target.hasFocus());
    levels.finish();
}

} // namespace
