#include "Features/Dictation/Services/DesktopDelivery.h"

#include "TestSupport/FakeDesktop.h"
#include "TestSupport/WaitUntil.h"

#include "Core/ManualClock.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::FakeClipboard;
using TestSupport::FakeKeyMonitor;
using TestSupport::FakeKeyPresser;

// Two dictations, one after the other, and where each was pasted.
struct Consecutive {
    const char* name;
    QString first;
    std::optional<quint32> firstWindow;
    QString second;
    std::optional<quint32> secondWindow;
    // The first left on the clipboard for the user instead.
    bool firstCopied = false;
    bool spaced = false;
};

void PrintTo(const Consecutive& consecutive, std::ostream* out)
{
    *out << consecutive.name;
}

class ConsecutiveDictations : public ::testing::TestWithParam<Consecutive> {
protected:
    void SetUp() override
    {
        auto presser = std::make_unique<FakeKeyPresser>(*clipboard);
        keys = presser.get();
        KeyPresser::replaceShared(std::move(presser));
    }
    void TearDown() override
    {
        delivery.reset();
        KeyPresser::replaceShared(nullptr);
    }

    // The keys typed, with the text each paste took.
    QStringList typed() const
    {
        QStringList keysDown;
        for (const QString& key : keys->typed()) {
            if (key.startsWith("down Space"))
                keysDown.append("Space");
            else if (key.startsWith("down Ctrl+V with "))
                keysDown.append(key.mid(int(qstrlen("down Ctrl+V with "))));
        }
        return keysDown;
    }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    Core::ManualClock clock{true};
    FakeKeyMonitor monitor;
    FakeKeyPresser* keys = nullptr;
    std::optional<quint32> focused;
    std::unique_ptr<Dictation::DesktopDelivery> delivery = std::make_unique<Dictation::DesktopDelivery>(
        Dictation::DesktopDelivery::Parts{{clipboard, &clock, &monitor, [] { return true; }}, [] { return false; },
            {}, [this] { return focused; }});
};

TEST_P(ConsecutiveDictations, FollowEachOtherAfterASpaceInTheSameWindow)
{
    const Consecutive& c = GetParam();
    focused = c.firstWindow;
    delivery->deliver(c.first, c.firstCopied);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return clipboard->text() == c.first || typed().contains(c.first); }));
    focused = c.secondWindow;
    delivery->deliver(c.second, false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return typed().contains(c.second); }));

    QStringList expected;
    if (!c.firstCopied)
        expected.append(c.first);
    if (c.spaced)
        expected.append("Space");
    expected.append(c.second);
    EXPECT_EQ(typed(), expected);
}

INSTANTIATE_TEST_SUITE_P(Dictation, ConsecutiveDictations,
    ::testing::Values(Consecutive{"same window", "Hello from the editor window", 7, "Hello from the second", 7,
                          false, true},
        Consecutive{"another window", "Hello from the editor window", 7, "Hello from the second", 8, false, false},
        Consecutive{"closing punctuation", "Hello from the editor", 7, ", and more", 7, false, false},
        Consecutive{"focus unknown", "Hello from the editor", std::nullopt, "Hello again", std::nullopt, false, false},
        Consecutive{"the first left on the clipboard", "Hello from the editor", 7, "Hello again", 7, true, false}),
    [](const ::testing::TestParamInfo<Consecutive>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace

namespace {

// The user's clipboard, which the desktop may refuse to change, as a
// Wayland compositor does for a client without a seat or input serial.
class RefusingClipboard final : public Clipboard {
public:
    bool setText(const QString& text) override { return refuses ? false : held.setText(text); }
    bool setEntries(const QList<Entry>& entries) override { return refuses ? false : held.setEntries(entries); }
    QList<Entry> snapshot() const override { return held.snapshot(); }
    void clear() override
    {
        if (!refuses)
            held.clear();
    }
    QString text() const override { return held.text(); }
    quint64 changeCount() const override { return held.changeCount(); }

    std::atomic<bool> refuses{false};
    FakeClipboard held;
};

// One delivery, and what the user is told of it.
struct Outcome {
    const char* name;
    bool waylandSession;
    enum class Way { dictation, dictationToClipboard, fromHistory } way;
    bool refuses;
    // What the user reads: "Copied", or the undelivered message; none.
    QString told;
    // Whether Ctrl+V was typed.
    bool pastes;
};

void PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << outcome.name;
}

class DeliveryOutcome : public ::testing::TestWithParam<Outcome> {
protected:
    void SetUp() override
    {
        clipboard->held.setText(QStringLiteral("orig"));
        clipboard->refuses = GetParam().refuses;
        auto presser = std::make_unique<FakeKeyPresser>(*clipboard);
        keys = presser.get();
        KeyPresser::replaceShared(std::move(presser));
        Dictation::DesktopDelivery::Parts parts{{clipboard, &clock, &monitor, [] { return true; }},
            [wayland = GetParam().waylandSession] { return wayland; }, [this] { told.append("Copied"); },
            [] { return std::optional<quint32>(7); }, [this](const QString& message) { told.append(message); }};
        delivery = std::make_unique<Dictation::DesktopDelivery>(std::move(parts));
    }
    void TearDown() override
    {
        delivery.reset();
        KeyPresser::replaceShared(nullptr);
    }

    bool pasted() const
    {
        for (const QString& key : keys->typed()) {
            if (key.startsWith("down Ctrl+V"))
                return true;
        }
        return false;
    }

    std::shared_ptr<RefusingClipboard> clipboard = std::make_shared<RefusingClipboard>();
    Core::ManualClock clock{true};
    FakeKeyMonitor monitor;
    FakeKeyPresser* keys = nullptr;
    QStringList told;
    std::unique_ptr<Dictation::DesktopDelivery> delivery;
};

TEST_P(DeliveryOutcome, IsToldOnlyAsItWent)
{
    const Outcome& o = GetParam();
    const QString text = QStringLiteral("Hello from the history");
    if (o.way == Outcome::Way::fromHistory)
        delivery->paste(text);
    else
        delivery->deliver(text, o.way == Outcome::Way::dictationToClipboard);
    if (o.told.isEmpty()) {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return pasted(); }));
        // The paste's clipboard comes back by itself.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return clipboard->text() == QStringLiteral("orig"); }));
    } else {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !told.isEmpty(); }));
    }
    // Anything still to come has come once the delivery ends.
    delivery.reset();
    TestSupport::processPendingEvents();
    EXPECT_EQ(told, o.told.isEmpty() ? QStringList() : QStringList{o.told});
    EXPECT_EQ(pasted(), o.pastes);
    if (o.refuses) {
        EXPECT_EQ(clipboard->text(), QStringLiteral("orig"));
    } else if (!o.pastes) {
        // Left for the user's own paste, however long they take.
        EXPECT_EQ(clipboard->text(), text);
    }
}

INSTANTIATE_TEST_SUITE_P(Dictation, DeliveryOutcome,
    ::testing::Values(
        Outcome{"Wayland dictation", true, Outcome::Way::dictation, false, "Copied", false},
        Outcome{"Wayland dictation refused", true, Outcome::Way::dictation, true,
            Dictation::DesktopDelivery::refusedCopyMessage(), false},
        Outcome{"Wayland history insertion", true, Outcome::Way::fromHistory, false, "Copied", false},
        Outcome{"Wayland history insertion refused", true, Outcome::Way::fromHistory, true,
            Dictation::DesktopDelivery::refusedCopyMessage(), false},
        Outcome{"X11 paste", false, Outcome::Way::dictation, false, {}, true},
        Outcome{"X11 paste refused", false, Outcome::Way::dictation, true,
            Dictation::DesktopDelivery::notPastedMessage(), false},
        Outcome{"X11 history paste refused", false, Outcome::Way::fromHistory, true,
            Dictation::DesktopDelivery::notPastedMessage(), false},
        Outcome{"X11 copy refused", false, Outcome::Way::dictationToClipboard, true,
            Dictation::DesktopDelivery::notCopiedMessage(), false}),
    [](const ::testing::TestParamInfo<Outcome>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace

namespace {

// A clipboard that tells reads by other applications, as the X11 one does.
class ReadClipboard final : public Clipboard {
public:
    bool setText(const QString& text) override { return held.setText(text); }
    bool setEntries(const QList<Entry>& entries) override { return held.setEntries(entries); }
    QList<Entry> snapshot() const override { return held.snapshot(); }
    void clear() override { held.clear(); }
    QString text() const override { return held.text(); }
    quint64 changeCount() const override { return held.changeCount(); }
    std::optional<quint64> readCount() const override { return reads.load(); }

    // Another application reads it.
    QString read()
    {
        ++reads;
        return held.text();
    }

    FakeClipboard held;
    std::atomic<quint64> reads{0};
};

// The focused window: it pastes from its source at the one chord it binds.
class PastingWindow final : public KeyPresser {
public:
    void press(QKeyCombination key) override
    {
        std::lock_guard lock(mutex);
        if (source && key == chord)
            received += source->read();
    }
    void release(QKeyCombination) override { }

    std::mutex mutex;
    QKeyCombination chord;
    ReadClipboard* source = nullptr;
    QString received;
};

struct Target {
    const char* name;
    QStringList windowClass;
    // The chord the window pastes at, and whether from the primary
    // selection; none: it takes no paste.
    std::optional<QKeyCombination> chord;
    bool fromSelection = false;
};

void PrintTo(const Target& target, std::ostream* out)
{
    *out << target.name;
}

class PasteTarget : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override
    {
        clipboard->setText(QStringLiteral("orig"));
        selection->setText(QStringLiteral("marked"));
        auto presser = std::make_unique<PastingWindow>();
        window = presser.get();
        if (GetParam().chord) {
            window->chord = *GetParam().chord;
            window->source = GetParam().fromSelection ? selection.get() : clipboard.get();
        }
        KeyPresser::replaceShared(std::move(presser));
    }
    void TearDown() override
    {
        delivery.reset();
        KeyPresser::replaceShared(nullptr);
    }

    QString received()
    {
        std::lock_guard lock(window->mutex);
        return window->received;
    }

    std::shared_ptr<ReadClipboard> clipboard = std::make_shared<ReadClipboard>();
    std::shared_ptr<ReadClipboard> selection = std::make_shared<ReadClipboard>();
    Core::ManualClock clock{true};
    FakeKeyMonitor monitor;
    PastingWindow* window = nullptr;
    QStringList told;
    std::unique_ptr<Dictation::DesktopDelivery> delivery
        = std::make_unique<Dictation::DesktopDelivery>(Dictation::DesktopDelivery::Parts{
            {clipboard, &clock, &monitor, [] { return true; }, selection}, [] { return false; }, {},
            [] { return std::optional<quint32>(7); }, [this](const QString& message) { told.append(message); },
            [] { return GetParam().windowClass; }});
};

TEST_P(PasteTarget, TakesTheTextWithItsOwnKeysOrIsToldThatNothingWasPasted)
{
    const QString text = QStringLiteral("ls -l in the home folder");
    for (const bool fromHistory : {false, true}) {
        SCOPED_TRACE(fromHistory ? "from the history" : "dictated");
        told.clear();
        {
            std::lock_guard lock(window->mutex);
            window->received.clear();
        }
        if (fromHistory)
            delivery->paste(text);
        else
            delivery->deliver(text, false);
        if (GetParam().chord) {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return received() == text; })) << received().toStdString();
        } else {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return !told.isEmpty(); }));
            EXPECT_EQ(told, QStringList{Dictation::DesktopDelivery::notPastedMessage()});
        }
        // What the user had comes back, on both.
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return clipboard->text() == QStringLiteral("orig") && selection->text() == QStringLiteral("marked");
        })) << clipboard->text().toStdString() << " / " << selection->text().toStdString();
    }
    TestSupport::processPendingEvents();
    if (GetParam().chord)
        EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Dictation, PasteTarget,
    ::testing::Values(
        Target{"text field", {"paste_target", "Paste_target"}, QKeyCombination(Qt::ControlModifier, Qt::Key_V)},
        Target{"window of unknown class", {}, QKeyCombination(Qt::ControlModifier, Qt::Key_V)},
        Target{"xterm", {"xterm", "XTerm"}, QKeyCombination(Qt::ShiftModifier, Qt::Key_Insert), true},
        Target{"GNOME terminal", {"gnome-terminal-server", "Gnome-terminal"},
            QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V)},
        Target{"Konsole", {"konsole", "konsole"}, QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V)},
        Target{"window that takes no paste", {"xmessage", "Xmessage"}, std::nullopt}),
    [](const ::testing::TestParamInfo<Target>& info) {
        std::string name = info.param.name;
        const auto other = [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); };
        std::replace_if(name.begin(), name.end(), other, '_');
        return name;
    });

} // namespace
