#include "Features/Dictation/Services/DesktopDelivery.h"
#include "Features/Dictation/Services/KeyboardService.h"
#include "Features/Dictation/Services/PasteboardService.h"

#include "TestSupport/FakeDesktop.h"
#include "TestSupport/WaitUntil.h"

#include "Core/ManualClock.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;
using Dictation::PasteboardService;
using TestSupport::FakeClipboard;
using TestSupport::FakeKeyMonitor;
using TestSupport::FakeKeyPresser;

namespace {

QStringList described(const QList<Clipboard::Entry>& entries)
{
    QStringList forms;
    for (const Clipboard::Entry& entry : entries)
        forms.append(entry.mimeType + u'=' + QString::fromLatin1(entry.data.toHex()));
    return forms;
}

// The user's clipboard before a dictation: a text and a picture.
const QList<Clipboard::Entry> userClipboard{
    {QStringLiteral("text/plain"), QByteArray("orig")},
    {QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n-picture", 17)},
};

class PasteboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clipboard->setEntries(userClipboard);
        auto presser = std::make_unique<FakeKeyPresser>(*clipboard);
        keys = presser.get();
        KeyPresser::replaceShared(std::move(presser));
        start = clock.now();
    }
    void TearDown() override
    {
        pasteboard.reset();
        KeyPresser::replaceShared(nullptr);
    }

    std::unique_ptr<PasteboardService> make(KeyMonitor* watcher)
    {
        return std::make_unique<PasteboardService>(
            PasteboardService::Parts{clipboard, &clock, watcher, [this] { return allowed.load(); }});
    }

    // The operations block and need the main thread (this one) meanwhile.
    template <typename F> auto onWorker(F work)
    {
        auto done = std::async(std::launch::async, std::move(work));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return done.wait_for(0s) == std::future_status::ready; }));
        return done.get();
    }

    // Moves the clock to `offset` after the start, one sleep at a time, so
    // every sleeper wakes at its own moment.
    void runTo(std::chrono::milliseconds offset)
    {
        const auto target = start + offset;
        while (clock.now() < target) {
            TestSupport::waitUntil([&] { return clock.sleepers() > 0; }, 2s);
            const auto next = std::min(clock.nextDeadline().value_or(target), target);
            clock.advance(next - clock.now());
        }
        TestSupport::processPendingEvents();
    }

    bool holdsUserClipboard() const { return described(clipboard->snapshot()) == described(userClipboard); }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    Core::ManualClock clock;
    FakeKeyMonitor monitor;
    FakeKeyPresser* keys = nullptr;
    std::atomic<bool> allowed{true};
    std::unique_ptr<PasteboardService> pasteboard = make(&monitor);
    Core::ManualClock::TimePoint start;
};

TEST_F(PasteboardTest, ABlankTextTouchesNothing)
{
    for (const QString& blank : {QString(), QStringLiteral("  \n\t "), QStringLiteral("\u0001\u0002\r\u0085")}) {
        SCOPED_TRACE(blank.toStdString());
        const quint64 before = clipboard->changeCount();
        EXPECT_EQ(onWorker([&] { return pasteboard->paste(blank); }), std::nullopt);
        onWorker([&] { pasteboard->copyToClipboard(blank); });
        EXPECT_EQ(clipboard->changeCount(), before);
        EXPECT_TRUE(keys->typed().isEmpty());
        EXPECT_EQ(monitor.watching(), 0);
    }
}

struct PastedText {
    const char* name;
    QString text;
    QString pasted;
};

class PasteText : public PasteboardTest, public ::testing::WithParamInterface<PastedText> { };

TEST_P(PasteText, PastesTheCleanTextAndPutsTheUsersClipboardBack)
{
    EXPECT_EQ(onWorker([&] { return pasteboard->paste(GetParam().text); }), std::nullopt);
    const QString with = QStringLiteral(" with ") + GetParam().pasted;
    EXPECT_EQ(keys->typed(), (QStringList{QStringLiteral("down Ctrl+V") + with, QStringLiteral("up Ctrl+V") + with}));
    EXPECT_EQ(clipboard->text(), GetParam().pasted);

    runTo(PasteboardService::restoreDelay + PasteboardService::restorePause - 1ms);
    EXPECT_FALSE(holdsUserClipboard());
    runTo(PasteboardService::restoreDelay + PasteboardService::restorePause);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return holdsUserClipboard(); }));
}

INSTANTIATE_TEST_SUITE_P(Texts, PasteText,
    ::testing::Values(PastedText{"SpacesAround", QStringLiteral("  word "), QStringLiteral("word")},
        PastedText{"ControlCharacters", QStringLiteral("a\u0001b\tc\nd\u0085e\u007f"), QStringLiteral("ab\tc\nde\u007f")},
        PastedText{"LineBreaksAround", QStringLiteral("\r\nline one\r\nline two\r\n"),
            QStringLiteral("line one\nline two")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasteboardTest, WithoutPermissionNothingIsPastedAndTheClipboardStays)
{
    allowed = false;
    const quint64 before = clipboard->changeCount();
    EXPECT_EQ(onWorker([&] { return pasteboard->paste(QStringLiteral("word")); }),
        Dictation::PasteError::accessibilityDenied);
    EXPECT_EQ(clipboard->changeCount(), before);
    EXPECT_TRUE(holdsUserClipboard());
    EXPECT_TRUE(keys->typed().isEmpty());
}

TEST_F(PasteboardTest, AUserCopyBeforeTheRestoreWins)
{
    onWorker([&] { return pasteboard->paste(QStringLiteral("word")); });
    runTo(500ms);
    clipboard->setText(QStringLiteral("copied meanwhile"));
    runTo(1500ms);
    EXPECT_EQ(clock.sleepers(), 0);
    EXPECT_EQ(clipboard->text(), QStringLiteral("copied meanwhile"));
}

TEST_F(PasteboardTest, TwoPastesInQuickSuccessionEndWithTheUsersClipboard)
{
    onWorker([&] { return pasteboard->paste(QStringLiteral("first")); });
    runTo(300ms);
    onWorker([&] { return pasteboard->paste(QStringLiteral("second")); });
    EXPECT_TRUE(keys->typed().contains(QStringLiteral("down Ctrl+V with second")));
    runTo(300ms + PasteboardService::restoreDelay + PasteboardService::restorePause);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return holdsUserClipboard(); }));
}

// The clipboard with another program that copies right after the service's
// first look at it once the service has made its `afterChange`th change.
class CopiedAfterALook final : public Clipboard {
public:
    CopiedAfterALook(FakeClipboard& clipboard, int afterChange)
        : m_clipboard(clipboard)
        , m_afterChange(afterChange)
    {
    }

    bool setText(const QString& text) override { return changed(m_clipboard.setText(text)); }
    bool setEntries(const QList<Entry>& entries) override { return changed(m_clipboard.setEntries(entries)); }
    void clear() override
    {
        m_clipboard.clear();
        changed(true);
    }
    QList<Entry> snapshot() const override { return looked(m_clipboard.snapshot()); }
    QString text() const override { return looked(m_clipboard.text()); }
    quint64 changeCount() const override { return looked(m_clipboard.changeCount()); }

private:
    bool changed(bool taken)
    {
        ++m_changes;
        return taken;
    }
    template <typename T> T looked(T seen) const
    {
        if (m_changes == m_afterChange && !m_copied) {
            m_copied = true;
            m_clipboard.setText(QStringLiteral("copied elsewhere"));
        }
        return seen;
    }

    FakeClipboard& m_clipboard;
    const int m_afterChange;
    int m_changes = 0;
    mutable bool m_copied = false;
};

struct CopyAfterALook {
    const char* name;
    bool paste;
    // The service's changes: clearing, its text, clearing before the restore.
    int afterChange;
};

class CopyRightAfterALook : public PasteboardTest, public ::testing::WithParamInterface<CopyAfterALook> { };

TEST_P(CopyRightAfterALook, IsNotTakenForTheServicesOwnChange)
{
    const auto copying = std::make_shared<CopiedAfterALook>(*clipboard, GetParam().afterChange);
    pasteboard = std::make_unique<PasteboardService>(
        PasteboardService::Parts{copying, &clock, &monitor, [] { return true; }});
    onWorker([&] {
        if (GetParam().paste)
            pasteboard->paste(QStringLiteral("word"));
        else
            pasteboard->copyToClipboard(QStringLiteral("word"));
    });
    runTo(1500ms);
    EXPECT_EQ(clock.sleepers(), 0);
    EXPECT_EQ(clipboard->text(), QStringLiteral("copied elsewhere"));
}

INSTANTIATE_TEST_SUITE_P(Moments, CopyRightAfterALook,
    ::testing::Values(CopyAfterALook{"PastedTextGoesOn", true, 2}, CopyAfterALook{"ClearedBeforeTheRestore", true, 3},
        CopyAfterALook{"CopiedTextGoesOn", false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Under Wayland the toolkit reads back its own offer, taken by the
// compositor or not: the clipboard as other applications see it decides,
// once it has heard of the copy (`looksUntilHeld` looks later; never when
// negative).
class SeenByOthers final : public Clipboard {
public:
    SeenByOthers(FakeClipboard& clipboard, int looksUntilHeld)
        : m_clipboard(clipboard)
        , m_until(looksUntilHeld)
    {
    }

    bool setText(const QString& text) override
    {
        m_looks = 0;
        return m_clipboard.setText(text);
    }
    bool setEntries(const QList<Entry>& entries) override { return m_clipboard.setEntries(entries); }
    void clear() override { m_clipboard.clear(); }
    QList<Entry> snapshot() const override { return m_clipboard.snapshot(); }
    QString text() const override { return m_clipboard.text(); }
    quint64 changeCount() const override { return m_clipboard.changeCount(); }
    std::optional<bool> desktopHoldsOurs() const override { return m_until >= 0 && ++m_looks > m_until; }

private:
    FakeClipboard& m_clipboard;
    const int m_until;
    mutable int m_looks = 0;
};

TEST_F(PasteboardTest, ACopyCountsOnlyOnceOtherApplicationsSeeIt)
{
    for (const int looksUntilHeld : {-1, 0, 3}) {
        SCOPED_TRACE(looksUntilHeld);
        clipboard->setEntries(userClipboard);
        pasteboard = std::make_unique<PasteboardService>(PasteboardService::Parts{
            std::make_shared<SeenByOthers>(*clipboard, looksUntilHeld), &clock, &monitor, [] { return true; }});
        auto copied = std::async(std::launch::async,
            [&] { return pasteboard->copyToClipboard(QStringLiteral("dictated"), false); });
        start = clock.now();
        runTo(PasteboardService::desktopWait + 100ms);
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return copied.wait_for(0s) == std::future_status::ready; }));
        const bool held = looksUntilHeld >= 0;
        EXPECT_EQ(copied.get(), held);
        if (held)
            EXPECT_EQ(clipboard->text(), QStringLiteral("dictated"));
        else
            EXPECT_TRUE(holdsUserClipboard()) << described(clipboard->snapshot()).join(u' ').toStdString();
    }
}

struct KeysCase {
    quint16 code;
    quint64 flags;
    std::optional<Dictation::KeyboardService::Keys> key;
};

TEST(KeyboardKeys, ACaseIsMadeOnlyFromItsCodeAndExactFlags)
{
    using Dictation::KeyboardService::Keys;
    constexpr quint64 command = Dictation::KeyboardService::commandFlag;
    constexpr quint64 shift = 0x20000;
    const KeysCase cases[] = {
        {53, 0, Keys::escape},
        {53, command, Keys::escape},
        {9, command, Keys::paste},
        {8, command, Keys::copy},
        {9, command | shift, std::nullopt},
        {9, 0, std::nullopt},
        {8, shift, std::nullopt},
        {1, command, std::nullopt},
    };
    for (const KeysCase& row : cases) {
        SCOPED_TRACE(testing::Message() << row.code << " / 0x" << std::hex << row.flags);
        EXPECT_EQ(Dictation::KeyboardService::keysFrom({row.code, row.flags}), row.key);
    }
    for (const Keys key : {Keys::escape, Keys::paste, Keys::copy})
        EXPECT_EQ(Dictation::KeyboardService::keysFrom(Dictation::KeyboardService::rawValue(key)), key);
    EXPECT_EQ(Dictation::KeyboardService::chord(Keys::paste), QKeyCombination(Qt::ControlModifier, Qt::Key_V));
}

// What happens while the dictated text waits on the clipboard, and when
// the user's clipboard is expected back (none: never).
struct ClipboardWatch {
    const char* name;
    std::chrono::milliseconds at;
    enum class Event { ctrlV, outsideCopy, nothing } event;
    std::optional<std::chrono::milliseconds> restoredAt;
};

class ClipboardAction : public PasteboardTest, public ::testing::WithParamInterface<ClipboardWatch> { };

TEST_P(ClipboardAction, RestoresAfterThePasteOrTheTimeOutUnlessSomeoneCopied)
{
    const ClipboardWatch& watch = GetParam();
    onWorker([&] { pasteboard->copyToClipboard(QStringLiteral("  dictated ")); });
    EXPECT_EQ(clipboard->text(), QStringLiteral("dictated"));
    EXPECT_EQ(monitor.watching(), 1);
    EXPECT_TRUE(keys->typed().isEmpty());

    runTo(watch.at);
    if (watch.event == ClipboardWatch::Event::ctrlV) {
        monitor.paste();
        // The watch's wait it cut short is over once the pause before the
        // restore has begun.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return clock.nextDeadline() == start + *watch.restoredAt; }));
    }
    else if (watch.event == ClipboardWatch::Event::outsideCopy)
        clipboard->setText(QStringLiteral("copied elsewhere"));

    if (watch.restoredAt) {
        runTo(*watch.restoredAt - 1ms);
        EXPECT_EQ(clipboard->text(), QStringLiteral("dictated"));
        runTo(*watch.restoredAt);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return holdsUserClipboard(); }));
    } else {
        runTo(watch.at + PasteboardService::watchInterval);
        EXPECT_EQ(clipboard->text(), QStringLiteral("copied elsewhere"));
    }
    // The watch ends with every ending.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return monitor.watching() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Endings, ClipboardAction,
    ::testing::Values(ClipboardWatch{"CtrlVAt3s", 3000ms, ClipboardWatch::Event::ctrlV, 3200ms},
        ClipboardWatch{"OutsideCopyAt5s", 4900ms, ClipboardWatch::Event::outsideCopy, std::nullopt},
        ClipboardWatch{"NothingFor20s", 0ms, ClipboardWatch::Event::nothing, 20000ms}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasteboardTest, WithoutAKeyMonitorTheTextStaysAndTheActionReturnsAtOnce)
{
    FakeKeyMonitor none(false);
    pasteboard = make(&none);
    onWorker([&] { pasteboard->copyToClipboard(QStringLiteral("dictated")); });
    EXPECT_EQ(clipboard->text(), QStringLiteral("dictated"));
    EXPECT_EQ(clock.sleepers(), 0);
}

TEST_F(PasteboardTest, TheDesktopDeliveryPastesOrLeavesTheTextByItsSession)
{
    for (const bool waylandSession : {false, true}) {
        SCOPED_TRACE(waylandSession ? "Wayland" : "X11");
        clipboard->setEntries(userClipboard);
        allowed = false;
        FakeKeyPresser* typed = keys;
        auto delivery = std::make_unique<Dictation::DesktopDelivery>(Dictation::DesktopDelivery::Parts{
            {clipboard, &clock, &monitor, [this] { return allowed.load(); }}, [=] { return waylandSession; }, {}});
        // A Wayland session always has the clipboard.
        EXPECT_EQ(delivery->mayPostEvents(), waylandSession);
        allowed = true;
        EXPECT_TRUE(delivery->mayPostEvents());
        const int typedBefore = typed->typed().size();
        delivery->deliver(QStringLiteral("spoken"), false);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return clipboard->text() == QStringLiteral("spoken"); }));
        if (waylandSession) {
            EXPECT_EQ(typed->typed().size(), typedBefore);
            EXPECT_EQ(monitor.watching(), 0);
        } else {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return typed->typed().size() == typedBefore + 2; }));
        }
        delivery.reset();
    }
}

} // namespace
