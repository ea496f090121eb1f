// The desktop portal's shortcuts against a stand-in portal on the test's
// private session bus.

#include "Utilities/Persistence/SettingsStore.h"
#include "Services/Desktop/PortalGlobalShortcuts.h"

#include "FakePortal.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

namespace {

using DictationTest::FakePortal;
using Shortcut = PortalGlobalShortcuts::Shortcut;

// The members are destroyed in reverse order, so the shortcuts go before the portal they talk to
// and before the store whose raw pointer they were given.
class PortalShortcuts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a failed assertion here keeps the test body from running, so the tests use
        // `portal` without checking it for null.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
        portal = std::make_unique<FakePortal>();
        ASSERT_TRUE(portal->registered());
    }

    void open()
    {
        // Not part of `SetUp`, so that a test can first change the settings or the portal's
        // answers: the declining portal has to be told before the first request reaches it.
        shortcuts = std::make_unique<PortalGlobalShortcuts>(
            QDBusConnection::sessionBus(), portal->serviceName(), store.get());
    }

    // Binds what the dictation service binds in push-to-talk, each handler
    // writing into `heard`.
    void bindAsTheServiceDoes()
    {
        // The handlers hold `what` as a bare pointer, which works because the names passed in are
        // string literals and outlive them.
        const auto note = [this](const char* what) { return [this, what] { heard.append(what); }; };
        shortcuts->onKeyDown(GlobalShortcuts::triggerDictation(), note("dictation down"));
        shortcuts->onKeyUp(GlobalShortcuts::triggerDictation(), note("dictation up"));
        shortcuts->onKeyUp(GlobalShortcuts::triggerHistory(), note("history up"));
    }

    bool boundTimes(qsizetype times) const
    {
        // The portal's list alone would be too early: it shows that the request arrived, not that
        // the answer came back. The "Press ..." text comes from that answer. The count has to
        // match exactly, so a surplus binding makes the wait fail.
        return TestSupport::waitUntil([&] {
            return portal->object.bindings().size() == times
                && shortcuts->displayText(GlobalShortcuts::triggerHistory()).startsWith(QStringLiteral("Press"));
        });
    }
    // Needs a session to exist, as `last()` may not be called on an empty list; the tests wait for
    // a binding or a log message first.
    QString session() const { return portal->object.sessions().last(); }
    // Everything the portal sent so far has been handled: its answer to a
    // question comes after the signals it sent before.
    void barrier() const
    {
        // The answer itself is dropped; the round trip is what counts. Where a test claims that
        // nothing more happens it calls `barrier` twice, so that whatever the first round sets off
        // has a round of its own.
        PortalGlobalShortcuts::isOffered(QDBusConnection::sessionBus(), portal->serviceName());
        TestSupport::processPendingEvents();
    }

    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    std::unique_ptr<FakePortal> portal;
    std::unique_ptr<PortalGlobalShortcuts> shortcuts;
    QStringList heard;
};

TEST_F(PortalShortcuts, OneSessionBindsEveryShortcutWithTheUsersChordAsPreferredTrigger)
{
    // For the two settings, `nullopt` means the key is not stored and the default chord applies,
    // while an empty string switches the shortcut off.
    struct Case {
        const char* name;
        std::optional<QString> dictation;
        std::optional<QString> history;
        // id and preferred trigger; none: bound without one.
        QList<std::pair<QString, std::optional<QString>>> expected;
    };
    // The portal spells chords its own way: Meta becomes LOGO, letters are lower case and PgDown
    // is "Next", so "Alt+PgDown" is offered as "ALT+Next". A key without such a name costs the
    // shortcut its preferred trigger but not its binding.
    const QList<Case> cases{
        {"defaults", std::nullopt, std::nullopt,
            {{"triggerDictation", QStringLiteral("ALT+LOGO+d")}, {"triggerHistory", QStringLiteral("ALT+LOGO+h")}}},
        {"chords of the user's", QStringLiteral("Ctrl+Shift+F5"), QStringLiteral("Meta+Space"),
            {{"triggerDictation", QStringLiteral("CTRL+SHIFT+F5")}, {"triggerHistory", QStringLiteral("LOGO+space")}}},
        {"history off", QStringLiteral("Alt+PgDown"), QString(), {{"triggerDictation", QStringLiteral("ALT+Next")}}},
        {"a key the portal has no name for", QStringLiteral("Ctrl+\u00e9"), std::nullopt,
            {{"triggerDictation", std::nullopt}, {"triggerHistory", QStringLiteral("ALT+LOGO+h")}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (const auto& [key, value] : {std::pair{QStringLiteral("shortcuts.triggerDictation"), test.dictation},
                 std::pair{QStringLiteral("shortcuts.triggerHistory"), test.history}}) {
            // The store outlives the round, so a default has to be restored by removing the key.
            // Otherwise the empty history chord of the third case would still be there in the
            // fourth, which expects "ALT+LOGO+h".
            if (value)
                store->setString(key, *value);
            else
                store->remove(key);
        }
        // The shortcuts go before their portal, and the new portal starts with empty lists, so the
        // counts of 1 below belong to this case alone.
        shortcuts.reset();
        portal.reset();
        portal = std::make_unique<FakePortal>();
        ASSERT_TRUE(portal->registered());
        open();
        bindAsTheServiceDoes();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !portal->object.bindings().isEmpty(); }));
        // The wait ends at the first binding. Handling what is still queued gives a surplus
        // session or binding the chance to show up in the counts.
        TestSupport::processPendingEvents();

        // The three handlers of one turn make one session and one binding.
        ASSERT_EQ(portal->object.sessions().size(), 1);
        ASSERT_EQ(portal->object.bindings().size(), 1);
        const auto binding = portal->object.bindings().first();
        EXPECT_EQ(binding.session, session());
        QList<std::pair<QString, std::optional<QString>>> bound;
        for (const Shortcut& shortcut : binding.shortcuts) {
            EXPECT_FALSE(shortcut.properties.value(QStringLiteral("description")).toString().isEmpty());
            const QVariant trigger = shortcut.properties.value(QStringLiteral("preferred_trigger"));
            // A missing property yields an invalid variant and becomes `nullopt`, which keeps "no
            // trigger offered" apart from an empty trigger text.
            bound.append({shortcut.id, trigger.isValid() ? std::optional(trigger.toString()) : std::nullopt});
        }
        EXPECT_EQ(bound, test.expected);
    }
}

TEST_F(PortalShortcuts, ActivatedAndDeactivatedOfItsOwnSessionArePressAndRelease)
{
    open();
    bindAsTheServiceDoes();
    ASSERT_TRUE(boundTimes(1));
    EXPECT_EQ(shortcuts->displayText(GlobalShortcuts::triggerDictation()), "Press ALT+LOGO+d")
        << "the desktop's description of the trigger it chose";

    // Another application's session and a shortcut nobody handles.
    const QString ours = session();
    // Neither of these may reach a handler: the first names a session path that is not ours, the
    // second an id without a handler.
    portal->press(ours + QStringLiteral("x"), QStringLiteral("triggerDictation"));
    portal->press(ours, QStringLiteral("triggerUnknown"));
    // A held chord repeats its activation.
    portal->press(ours, QStringLiteral("triggerDictation"));
    portal->press(ours, QStringLiteral("triggerDictation"));
    portal->release(ours, QStringLiteral("triggerDictation"));
    // History has a key-up handler and no press came before; its release is reported all the same.
    portal->release(ours, QStringLiteral("triggerHistory"));
    barrier();
    EXPECT_EQ(heard, (QStringList{"dictation down", "dictation up", "history up"}));

    // Removing the handlers silences the shortcuts; binding them again
    // keeps the session the user already agreed to.
    heard.clear();
    shortcuts->removeAllHandlers();
    portal->press(ours, QStringLiteral("triggerDictation"));
    portal->release(ours, QStringLiteral("triggerHistory"));
    // Has to come before the handlers are bound again, or the press and release sent in between
    // could still reach the new ones.
    barrier();
    bindAsTheServiceDoes();
    portal->release(ours, QStringLiteral("triggerHistory"));
    barrier();
    barrier();
    EXPECT_EQ(heard, QStringList{"history up"});
    // The chords did not change, so binding again needs no second session. The next test does the
    // same round with a changed chord and gets one.
    EXPECT_EQ(portal->object.sessions(), QStringList{ours});
}

TEST_F(PortalShortcuts, AChordChangedInTheSettingsIsOfferedInANewSession)
{
    open();
    bindAsTheServiceDoes();
    ASSERT_TRUE(boundTimes(1));
    const QString first = session();

    store->setString(QStringLiteral("shortcuts.triggerDictation"), QStringLiteral("Ctrl+Shift+D"));
    shortcuts->removeAllHandlers();
    bindAsTheServiceDoes();
    ASSERT_TRUE(boundTimes(2));
    EXPECT_NE(session(), first);
    // Dictation is the first shortcut of the binding, and the D of the setting arrives as a
    // lower-case "d".
    EXPECT_EQ(portal->object.bindings().last().shortcuts.first().properties.value("preferred_trigger"), "CTRL+SHIFT+d");

    portal->press(first, QStringLiteral("triggerDictation"));
    portal->press(session(), QStringLiteral("triggerDictation"));
    barrier();
    // Two presses were sent and one is heard, so the press on the replaced session was ignored.
    EXPECT_EQ(heard, QStringList{"dictation down"}) << "the closed session still counts";
}

TEST_F(PortalShortcuts, ASessionClosedWhileAChordIsHeldLetsItGoAndBindsAnew)
{
    open();
    bindAsTheServiceDoes();
    ASSERT_TRUE(boundTimes(1));
    const QString first = session();
    portal->press(first, QStringLiteral("triggerDictation"));
    // The press must have been heard before the session closes; otherwise no chord would be held
    // and there would be nothing to let go.
    barrier();
    ASSERT_EQ(heard, QStringList{"dictation down"});

    portal->close(first);
    // The test binds nothing itself here: the second binding comes from the shortcuts' own answer
    // to the closed session.
    ASSERT_TRUE(boundTimes(2));
    // The portal sent no release. The "up" is made up for the held chord, so that a dictation
    // started by it does not run on.
    EXPECT_EQ(heard, (QStringList{"dictation down", "dictation up"}));
    EXPECT_NE(session(), first);
    // The new session's press is a press again.
    portal->press(session(), QStringLiteral("triggerDictation"));
    portal->release(session(), QStringLiteral("triggerDictation"));
    barrier();
    EXPECT_EQ(heard, (QStringList{"dictation down", "dictation up", "dictation down", "dictation up"}));
}

TEST_F(PortalShortcuts, NothingFiresWhileAChordIsRecordedAndTheLastResumeOffersIt)
{
    open();
    bindAsTheServiceDoes();
    ASSERT_TRUE(boundTimes(1));
    const QString first = session();

    // Pauses nest; meanwhile the user records Ctrl+Alt+D.
    shortcuts->pause();
    shortcuts->pause();
    portal->press(first, QStringLiteral("triggerDictation"));
    portal->release(first, QStringLiteral("triggerDictation"));
    store->setString(QStringLiteral("shortcuts.triggerDictation"), QStringLiteral("Ctrl+Alt+D"));
    // Two pauses and one resume leave one pause standing, so the history release that follows is
    // still ignored and the new chord is not offered yet.
    shortcuts->resume();
    portal->release(first, QStringLiteral("triggerHistory"));
    barrier();
    barrier();
    EXPECT_TRUE(heard.isEmpty()) << heard.join(", ").toStdString();
    EXPECT_EQ(portal->object.sessions(), QStringList{first}) << "bound again before the last resume";

    // The second resume balances the second pause. Now the chord recorded in the meantime is
    // offered, which takes a new session.
    shortcuts->resume();
    ASSERT_TRUE(boundTimes(2));
    EXPECT_EQ(portal->object.bindings().last().shortcuts.first().properties.value("preferred_trigger"), "CTRL+ALT+d");
    portal->press(session(), QStringLiteral("triggerDictation"));
    barrier();
    EXPECT_EQ(heard, QStringList{"dictation down"});
}

TEST_F(PortalShortcuts, ABindingTheUserDeclinesIsReportedAndNotAskedAgain)
{
    // Set before the shortcuts exist, so that their very first request is declined.
    portal->object.declineBindings();
    TestSupport::LogCapture log("KeyboardService");
    open();
    bindAsTheServiceDoes();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !log.messages().isEmpty(); }));
    EXPECT_TRUE(log.messages().first().contains("orvanta --dictation=toggle")) << log.messages().first().toStdString();
    EXPECT_FALSE(shortcuts->chord(GlobalShortcuts::triggerDictation()).has_value());

    // The declined session still has a path, and a press on it must start nothing.
    portal->press(session(), QStringLiteral("triggerDictation"));
    shortcuts->removeAllHandlers();
    // Binding handlers is what asks the portal in the other tests; after a refusal it must not
    // open a second session.
    bindAsTheServiceDoes();
    barrier();
    barrier();
    EXPECT_EQ(portal->object.sessions().size(), 1) << "asked the user again";
    EXPECT_TRUE(heard.isEmpty());
}

TEST_F(PortalShortcuts, OfferedOnlyByARunningPortalWithTheInterface)
{
    EXPECT_TRUE(PortalGlobalShortcuts::isOffered(QDBusConnection::sessionBus(), portal->serviceName()));
    // Nobody owns this name on the bus, so there is no service to ask.
    EXPECT_FALSE(PortalGlobalShortcuts::isOffered(
        QDBusConnection::sessionBus(), QStringLiteral("ltd.tamsel.orvanta.test.NoPortalHere")));
    // A running service without the portal.
    EXPECT_FALSE(
        PortalGlobalShortcuts::isOffered(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.DBus")));
}

} // namespace
