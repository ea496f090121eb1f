/*
 * Exercises the X11 side of the desktop features against a running X server: global chords,
 * clipboard change counting, pasting by synthetic keys and the dictation indicator. A static
 * initializer chooses Qt's xcb platform before main, and the base fixture skips its tests when
 * there is no display. Input comes from outside, through xdotool, xclip or a second X connection,
 * while waitUntil keeps this thread's event loop turning so that Qt can answer. The pasteboard
 * service therefore runs on another thread, and the tests that need synthetic keys install the
 * shared key presser first and remove it at the end.
 */
#include "Views/Platform/DesktopClipboard.h"
#include "Views/Platform/X11GlobalShortcuts.h"
#include "Views/Platform/X11Keys.h"
#include "Views/Platform/XInputKeyMonitor.h"
#include "Views/Platform/XTestKeyPresser.h"

#include "Features/Dictation/Services/PasteboardService.h"
#include "Features/Dictation/Views/Indicator.h"
#include "Utilities/Persistence/SettingsStore.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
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
    // An empty DISPLAY counts like an unset one. The platform is then left as it was, and the
    // fixture skips instead of failing.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// Runs a desktop tool while this thread's event loop keeps serving the
// clipboard; answers its output.
QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Gives the tool its end of input once everything is written; xclip -i reads up to that point
    // before it takes the clipboard.
    process.closeWriteChannel();
    // The clipboard's owner may be this very process, so a blocking waitForFinished would leave
    // xclip's request unanswered. A tool that cannot be started also counts as not running and
    // gives empty output.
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
    // GTEST_SKIP only returns from this function. A fixture that extends it has to check IsSkipped
    // after calling it, or its own set-up would go on without a display.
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
    // The same chord has three spellings here: Meta+Alt in Qt, super+alt for xdotool, and Mod4
    // with Mod1 in the raw grabs below.
    EXPECT_EQ(shortcuts->displayText(GlobalShortcuts::triggerDictation()), QStringLiteral("Meta+Alt+D"));

    // X matches a grab against the exact modifier state, and an active NumLock adds a bit to it. A
    // chord grabbed only in its plain form would go unnoticed in the second round.
    for (const bool numLock : {false, true}) {
        SCOPED_TRACE(numLock ? "NumLock on" : "NumLock off");
        if (numLock)
            xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
        downs = ups = 0;
        // The user holds the chord for 600 ms.
        xdotool({QStringLiteral("keydown"), QStringLiteral("super+alt+d"), QStringLiteral("sleep"),
            QStringLiteral("0.6"), QStringLiteral("keyup"), QStringLiteral("super+alt+d")});
        // A held key can auto-repeat, which X by default reports as pairs of release and press.
        // Both counts must still be one.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return ups == 1; }));
        EXPECT_EQ(downs, 1);
        EXPECT_EQ(ups, 1);
    }
    // The key toggles, so this second press undoes the first and leaves the display's lock state
    // as the next test expects it.
    xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});

    // With every handler gone, another client may grab the chord again.
    shortcuts->removeAllHandlers();
    xcb_window_t root = XCB_NONE;
    // The probe needs a connection of its own: X refuses a grab only when a different client holds
    // the same key and modifiers.
    const Views::X11::Connection other = Views::X11::connect(&root);
    ASSERT_TRUE(other);
    const xcb_keycode_t d = Views::X11::KeyMap(other.get()).keycode('d');
    // The checked request waits for the server's verdict, and a null error means that the grab was
    // granted. The caller owns the error and frees it; free accepts null as well.
    xcb_generic_error_t* error = xcb_request_check(other.get(),
        xcb_grab_key_checked(other.get(), 1, root, XCB_MOD_MASK_1 | XCB_MOD_MASK_4, d, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    EXPECT_EQ(error, nullptr);
    std::free(error);
}

TEST_F(DesktopKeysTest, AChordAnotherClientHoldsIsReportedTaken)
{
    // This client grabs first and keeps its connection open to the end of the test, because the
    // server drops a client's grabs when it disconnects.
    xcb_window_t root = XCB_NONE;
    const Views::X11::Connection other = Views::X11::connect(&root);
    ASSERT_TRUE(other);
    const xcb_keycode_t h = Views::X11::KeyMap(other.get()).keycode('h');
    xcb_generic_error_t* error = xcb_request_check(other.get(),
        xcb_grab_key_checked(other.get(), 1, root, XCB_MOD_MASK_1 | XCB_MOD_MASK_4, h, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);

    const auto store = SettingsStore::inMemory();
    auto shortcuts = Views::X11GlobalShortcuts::open(store.get());
    ASSERT_TRUE(shortcuts);
    // Two shortcuts are registered so that the result has to be kept for each: the refused H chord
    // must not mark the D chord as taken.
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
    // Answers whether the chord is free by grabbing it from the second client. The grab is given
    // back at once, or the probe itself would keep the chord from the application. After a refusal
    // there is nothing to give back.
    const auto otherMayGrabAltD = [&] {
        xcb_generic_error_t* error = xcb_request_check(other.get(),
            xcb_grab_key_checked(other.get(), 1, root, XCB_MOD_MASK_1 | XCB_MOD_MASK_4, d, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool free = error == nullptr;
        std::free(error);
        // Waited for, so the application's next grab does not meet it.
        std::free(xcb_request_check(other.get(), xcb_ungrab_key_checked(other.get(), d, root, XCB_MOD_MASK_1 | XCB_MOD_MASK_4)));
        return free;
    };
    // Shows that the probe does fail while the chord is bound, which gives the later positive
    // answers their meaning.
    ASSERT_FALSE(otherMayGrabAltD());

    // Two recorders: the grabs come back only when both are done.
    shortcuts->pause();
    shortcuts->pause();
    EXPECT_TRUE(otherMayGrabAltD());
    // Written straight to the store while both pauses are in force, so the new chord can only take
    // effect if resuming reads the store again.
    store->setString(QStringLiteral("shortcuts.triggerDictation"), QStringLiteral("Ctrl+Alt+K"));
    shortcuts->resume();
    EXPECT_TRUE(otherMayGrabAltD());
    shortcuts->resume();

    // The old chord is pressed first. If it still counted, the new one would bring downs to 2
    // instead of 1.
    xdotool({QStringLiteral("key"), QStringLiteral("super+alt+d")});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return downs > 0; }));
    EXPECT_EQ(downs, 1);
    EXPECT_TRUE(otherMayGrabAltD());
    EXPECT_EQ(shortcuts->displayText(GlobalShortcuts::triggerDictation()), QKeySequence("Ctrl+Alt+K").toString(QKeySequence::NativeText));
    // The shortcut the recorder left alone is back on its chord.
    xdotool({QStringLiteral("key"), QStringLiteral("super+alt+h")});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return histories > 0; }));
}

// Another X client than the application, taking a selection with a window
// of its own; the server has done what it was asked when a call returns.
class OtherClient {
public:
    OtherClient()
        : m_connection(Views::X11::connect(&m_root))
    {
        if (m_connection)
            m_window = newWindow();
    }

    // Without a connection no window is made and m_window stays XCB_NONE, so this one check tells
    // whether the client is usable.
    explicit operator bool() const { return m_window != XCB_NONE; }

    void take(const char* selection) const
    {
        // Takes ownership only; this class answers no requests for the data. That is enough here,
        // since the change count is about who holds the clipboard and when.
        xcb_set_selection_owner(c(), m_window, Views::X11::internAtom(c(), selection), XCB_CURRENT_TIME);
        answered();
    }
    // Its window goes away, and what the window held with it.
    void closeWindow()
    {
        // The server clears the owner of a selection when the owning window is destroyed, as when
        // a program quits. The new window lets the client take selections again, and its round
        // trip also covers the destroy request.
        xcb_destroy_window(c(), m_window);
        m_window = newWindow();
    }

private:
    xcb_connection_t* c() const { return m_connection.get(); }
    xcb_window_t newWindow() const
    {
        const xcb_window_t window = xcb_generate_id(c());
        // An input-only window of one pixel that is never mapped: it can own a selection without
        // appearing on the screen.
        xcb_create_window(c(), XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        answered();
        return window;
    }
    // A round trip to the server. It handles a connection's requests in order, so the reply to
    // this small query means that everything sent before is done. The reply itself is only freed.
    void answered() const { std::free(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr)); }

    // Has to stay declared before m_connection: connect writes the root window into it while
    // m_connection is initialised. In the other order, the XCB_NONE here would be assigned
    // afterwards and erase it.
    xcb_window_t m_root = XCB_NONE;
    Views::X11::Connection m_connection;
    xcb_window_t m_window = XCB_NONE;
};

// One change of the clipboard, from what held it before.
struct ClipboardChange {
    const char* name;
    // Plain function pointers, so the lambdas in the list below cannot capture; everything they
    // work on comes in as the two parameters.
    void (*before)(Views::DesktopClipboard& ours, OtherClient& other);
    void (*change)(Views::DesktopClipboard& ours, OtherClient& other);
};

class ClipboardChangeCount : public DesktopKeysTest, public ::testing::WithParamInterface<ClipboardChange> {
protected:
    void SetUp() override
    {
        DesktopKeysTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(other);
        ASSERT_TRUE(marker);
        // Counts notices for the primary selection only, which the changes under test leave alone.
        // With context as receiver, the connection ends together with the fixture whose counter
        // the lambda uses.
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &context, [this](QClipboard::Mode mode) {
            if (mode == QClipboard::Selection)
                ++selectionNotices;
        });
    }

    // The server sends its notices in order: once this application has
    // handled the one of a later change by another client, it has handled
    // those of every change before.
    void noticesHandled()
    {
        const int before = selectionNotices;
        marker.take("PRIMARY");
        ASSERT_TRUE(TestSupport::waitUntil([&] { return selectionNotices > before; }));
    }

    Views::DesktopClipboard clipboard;
    OtherClient other;
    // Takes only PRIMARY, as a fence between steps, and so never touches the CLIPBOARD whose count
    // is measured.
    OtherClient marker;
    QObject context;
    int selectionNotices = 0;
};

TEST_P(ClipboardChangeCount, MovesOnceAtTheChangeAndNotAgainWhenTheServersNoticeArrives)
{
    GetParam().before(clipboard, other);
    noticesHandled();
    // Read only once the notices of the preparation are handled; a late one could otherwise be
    // mistaken for the change under test.
    const quint64 before = clipboard.changeCount();
    GetParam().change(clipboard, other);
    // Read before this application has handled any notice of the change.
    EXPECT_EQ(clipboard.changeCount(), before + 1);
    noticesHandled();
    // Starting from 5, the count is 6 right after the change and still 6 now. Counting the notice
    // as well would give 7.
    EXPECT_EQ(clipboard.changeCount(), before + 1);
}

// The second parameter is unused but needed to fit the function pointers in ClipboardChange.
void ourText(Views::DesktopClipboard& ours, OtherClient&)
{
    ASSERT_TRUE(ours.setText(QStringLiteral("ours")));
}

void theirCopy(Views::DesktopClipboard&, OtherClient& other)
{
    other.take("CLIPBOARD");
}

// Each entry gives a name, the state before and the one change to count. The last argument turns
// the names into test names, so they have to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Changes, ClipboardChangeCount,
    ::testing::Values(ClipboardChange{"OurTextOverOurText", ourText, ourText},
        ClipboardChange{"OurFormsOverOurText", ourText,
            [](Views::DesktopClipboard& ours, OtherClient&) {
                ASSERT_TRUE(ours.setEntries({{QStringLiteral("text/plain"), QByteArray("ours")},
                    {QStringLiteral("text/html"), QByteArray("<b>ours</b>")}}));
            }},
        ClipboardChange{"OurPictureOverOurText", ourText,
            [](Views::DesktopClipboard& ours, OtherClient&) {
                QImage picture(4, 4, QImage::Format_RGB32);
                picture.fill(Qt::red);
                ASSERT_TRUE(ours.setImage(picture));
            }},
        ClipboardChange{"OurTextOverTheirCopy", theirCopy, ourText},
        ClipboardChange{"OurClearing", ourText, [](Views::DesktopClipboard& ours, OtherClient&) { ours.clear(); }},
        ClipboardChange{"TheirCopyOverOurText", ourText, theirCopy},
        ClipboardChange{"TheirCopyAfterOurClearing",
            [](Views::DesktopClipboard& ours, OtherClient& other) {
                // The text is set first so that the clearing has something to remove; both belong
                // to the preparation, and only the other client's copy is counted.
                ourText(ours, other);
                ours.clear();
            },
            theirCopy},
        ClipboardChange{"TheirProgramLeaving", theirCopy,
            [](Views::DesktopClipboard&, OtherClient& other) { other.closeWindow(); }}),
    [](const auto& info) { return std::string(info.param.name); });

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
        // Synthetic keys go to whichever window has the display's focus, so the target must be
        // active before a test presses anything.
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
        // The inner scope closes the buffer before png is used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    // Two forms are offered, so that a restoration which brought back only the text would be
    // noticed.
    ASSERT_TRUE(clipboard->setEntries(
        {{QStringLiteral("text/plain"), QByteArray("orig")}, {QStringLiteral("image/png"), png}}));
    // The shared presser is global to the process, so the test puts null back at its end and
    // leaves nothing for the next one.
    KeyPresser::replaceShared(Views::XTestKeyPresser::open());
    // Declared before the service that gets its address, and so destroyed after it.
    Views::XInputKeyMonitor monitor;
    Dictation::PasteboardService pasteboard({clipboard, nullptr, &monitor, [] { return true; }});

    // Runs on another thread because this one must stay free: it serves the clipboard and also
    // delivers Ctrl+V to the field. Calling get() at once would block both, so the future is
    // polled with a zero wait first.
    auto pasted = std::async(std::launch::async, [&] { return pasteboard.paste(QStringLiteral("  word ")); });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return pasted.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(pasted.get(), std::nullopt);
    // The spaces around "  word " are gone: the service trims the text before pasting it.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return target.text() == QStringLiteral("word"); }));

    // The old contents may come back after paste has returned, so they are waited for. Reading
    // them through xclip shows what another program would get.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")})
            == "orig";
    }));
    // TARGETS asks the owner for the list of forms it offers, not for the data.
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

// The focus on a window that pastes nothing, as a terminal at Ctrl+V.
TEST_F(DesktopKeysTest, APasteNoWindowReadIsNotReportedAsDone)
{
    // A bare QWidget has no paste handling, so it gets the keys but never asks for the clipboard's
    // text.
    QWidget plain;
    plain.setWindowTitle(QStringLiteral("Takes no paste"));
    plain.resize(200, 100);
    plain.show();
    plain.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&plain));
    TestSupport::LogCapture log("Paste Service");
    const auto clipboard = std::make_shared<Views::DesktopClipboard>();
    ASSERT_TRUE(clipboard->setText(QStringLiteral("orig")));
    KeyPresser::replaceShared(Views::XTestKeyPresser::open());
    Views::XInputKeyMonitor monitor;
    Dictation::PasteboardService pasteboard({clipboard, nullptr, &monitor, [] { return true; }});

    auto pasted = std::async(std::launch::async, [&] { return pasteboard.paste(QStringLiteral("word")); });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return pasted.wait_for(0s) == std::future_status::ready; }));
    // Pressing the keys is not enough for success: with no reader, the service has to return
    // notTaken, and the log must not claim a paste either.
    EXPECT_EQ(pasted.get(), Dictation::PasteError::notTaken);
    EXPECT_TRUE(log.messages().filter(QStringLiteral("Pasted")).isEmpty()) << qPrintable(log.messages().join(u'\n'));
    // The user's clipboard has to come back after a failed paste too.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")})
            == "orig";
    }));
    KeyPresser::replaceShared(nullptr);
}

TEST_F(PasteTargetTest, ACopyInAnotherProgramWhileTheTextWaitsIsNotOverwritten)
{
    TestSupport::LogCapture log("Paste Service");
    const auto clipboard = std::make_shared<Views::DesktopClipboard>();
    ASSERT_TRUE(clipboard->setText(QStringLiteral("orig")));
    Views::XInputKeyMonitor monitor;
    Dictation::PasteboardService pasteboard({clipboard, nullptr, &monitor, [] { return true; }});
    // Only copies; no key presser is installed in this test, and the Ctrl+V comes from xdotool in
    // the user's place.
    auto copied = std::async(std::launch::async, [&] { pasteboard.copyToClipboard(QStringLiteral("dictated")); });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return copied.wait_for(0s) == std::future_status::ready; }));
    // Makes sure that the watch is running before the other program copies; otherwise the Ctrl+V
    // below could go unseen.
    ASSERT_TRUE(log.messages().contains(QStringLiteral("Watching for Ctrl+V")));

    // The user copies in another program, and pastes what they copied there.
    const QStringList xclip{QStringLiteral("-selection"), QStringLiteral("clipboard")};
    // xclip stays in the background to serve what it read, so the other program still holds the
    // clipboard after this call returns.
    run(QStringLiteral("xclip"), xclip + QStringList{QStringLiteral("-i")}, "theirs");
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return run(QStringLiteral("xclip"), xclip + QStringList{QStringLiteral("-o")}) == "theirs"; }));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")});

    const QString skipped = QStringLiteral("Clipboard was overwritten externally, skipping restoration");
    const QString restored = QStringLiteral("Original clipboard contents restored");
    // Waits for either outcome, so that a wrong restoration ends the wait at once and shows up in
    // the next check with its log.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const QStringList messages = log.messages();
        return messages.contains(skipped) || messages.contains(restored);
    }));
    EXPECT_TRUE(log.messages().contains(skipped)) << qPrintable(log.messages().join(u'\n'));
    EXPECT_EQ(run(QStringLiteral("xclip"), xclip + QStringList{QStringLiteral("-o")}), "theirs");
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
    // Had the plain V counted, the wait could have ended on it with 3. Handling what is still
    // pending lets the last Ctrl+V raise the count to 4, where the check sees it.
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
    // The panel moves and fades in over time, so its final place and full opacity are waited for.
    // Both bottoms are QRect::bottom(), the last row inside, so their difference is exactly the
    // margin.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const QRect at = indicator.panel()->geometry();
        return at.bottom() == available.bottom() - Dictation::Views::Indicator::bottomMargin
            && at.center().x() == available.center().x() && indicator.panel()->windowOpacity() >= 1.0;
    })) << indicator.panel()->geometry().bottom() << " " << available.bottom();
    // Re-centred with its new capsule.
    const QSize meterSize = indicator.panel()->size();
    indicator.progress();
    // The size must change at once, or the wait below could pass on the old position without any
    // re-centring.
    EXPECT_NE(indicator.panel()->size(), meterSize);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const QRect at = indicator.panel()->geometry();
        return at.bottom() == available.bottom() - Dictation::Views::Indicator::bottomMargin
            && at.center().x() == available.center().x();
    })) << indicator.panel()->geometry().bottom() << " " << available.bottom();
    // The user's field must keep the focus while the indicator is up, since the dictated text is
    // pasted to whatever has it.
    EXPECT_EQ(QApplication::activeWindow(), &target);
    EXPECT_TRUE(target.hasFocus());
    levels.finish();
}

} // namespace
