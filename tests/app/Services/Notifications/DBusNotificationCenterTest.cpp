#include "Services/Notifications/DBusNotificationCenter.h"
#include "Services/Notifications/Notifications.h"

#include "Core/MainThread.h"
#include "TestSupport/FakeDBusService.h"
#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

// A notification server as the desktop runs one, reduced to what the
// application calls.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint replacesId = 0;
    };

    QList<Notification> notifications() const
    {
        QMutexLocker lock(&m_mutex);
        return m_notifications;
    }

    void setCapabilities(QStringList capabilities)
    {
        QMutexLocker lock(&m_mutex);
        m_capabilities = std::move(capabilities);
    }

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        QMutexLocker lock(&m_mutex);
        return m_capabilities;
    }

    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        Q_UNUSED(appIcon)
        Q_UNUSED(expireTimeout)
        QMutexLocker lock(&m_mutex);
        m_notifications.append({appName, summary, body, actions, hints, replacesId});
        // A replacement keeps its number. Servers number from 1; start
        // elsewhere so ids are not mistaken for list positions.
        return replacesId != 0 ? replacesId : uint(100 + m_notifications.size());
    }

private:
    mutable QMutex m_mutex;
    QStringList m_capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    QList<Notification> m_notifications;
};

// The fake server on a connection of its own, answering on its own thread,
// under a bus name no other test uses, not even the one before: a client
// that still knew the last test's server as the name's owner would drop the
// new server's first signals until the bus told it of the change.
class FakeNotificationService : public TestSupport::FakeDBusService<FakeNotificationServer> {
public:
    FakeNotificationService()
        : FakeDBusService(QStringLiteral("ltd.tamsel.orvanta.test.Notifications.n%1").arg(++s_made), objectPath)
    {
    }

    void actionInvoked(uint id, const QString& actionKey) { emitSignal(bus(), "ActionInvoked", {id, actionKey}); }
    void notificationClosed(uint id, uint reason) { emitSignal(bus(), "NotificationClosed", {id, reason}); }

    static void emitSignal(QDBusConnection& bus, const char* name, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(objectPath, interfaceName, QString::fromLatin1(name));
        message.setArguments(arguments);
        bus.send(message);
    }

private:
    static inline int s_made = 0;
};

class DBusNotifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
        service = std::make_unique<FakeNotificationService>();
        ASSERT_TRUE(service->registered());
        notifications = std::make_unique<Notifications>(
            std::make_unique<DBusNotificationCenter>(QDBusConnection::sessionBus(), service->serviceName()));
        notifications->registerCategories();
    }

    // The handler's calls, and a handler that records into them.
    struct Calls {
        std::vector<Notifications::Category> categories;
        Notifications::Handler handler()
        {
            return [this](Notifications::Category category) { categories.push_back(category); };
        }
    };

    std::unique_ptr<FakeNotificationService> service;
    std::unique_ptr<Notifications> notifications;
};

} // namespace

TEST_F(DBusNotifications, PostsASilentNotificationWithTheCategoryActions)
{
    Calls calls;
    notifications->notify(QStringLiteral("Transcription finished"), QStringLiteral("interview.m4a"),
        Notifications::Category::transcript, calls.handler());
    notifications->notify(QStringLiteral("Download finished"), QStringLiteral("talk.mp4"),
        Notifications::Category::download, calls.handler());

    const auto posted = service->object.notifications();
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].appName, QCoreApplication::applicationName());
    EXPECT_EQ(posted[0].summary, QStringLiteral("Transcription finished"));
    EXPECT_EQ(posted[0].body, QStringLiteral("interview.m4a"));
    EXPECT_EQ(posted[0].actions, (QStringList{QStringLiteral("TRANSCRIPT"), QStringLiteral("Copy")}));
    EXPECT_EQ(posted[0].hints.value(QStringLiteral("suppress-sound")), QVariant(true));
    EXPECT_TRUE(posted[1].actions.isEmpty());
}

TEST_F(DBusNotifications, MapsTheServerAnswersBackToEachHandlerOnce)
{
    Calls first, second;
    notifications->notify(QStringLiteral("First"), QString(), Notifications::Category::transcript, first.handler());
    notifications->notify(QStringLiteral("Second"), QString(), Notifications::Category::transcript, second.handler());
    ASSERT_EQ(service->object.notifications().size(), 2);

    // The server numbers them 101 and 102. Copy on the first, then it closes;
    // the second is dismissed, then a stray action arrives for it.
    service->actionInvoked(101, QStringLiteral("TRANSCRIPT"));
    service->notificationClosed(101, 2);
    service->notificationClosed(102, 2);
    service->actionInvoked(102, QStringLiteral("TRANSCRIPT"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return notifications->handlers().size() == 0; }));
    // Signals arrive in order; one more answer, posted last, marks the end.
    Calls marker;
    notifications->notify(QStringLiteral("Third"), QString(), Notifications::Category::transcript, marker.handler());
    service->actionInvoked(103, QStringLiteral("TRANSCRIPT"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return marker.categories.size() == 1; }));

    ASSERT_EQ(first.categories.size(), 1u);
    EXPECT_EQ(first.categories[0], Notifications::Category::transcript);
    EXPECT_TRUE(second.categories.empty());
}

// A state told in one notification: each post takes the place of the one
// before, by the server's number for it, and only the last post's handler
// hears of its end.
TEST_F(DBusNotifications, APostReplacesTheNotificationItNames)
{
    Calls first, second, third;
    const QString listening
        = notifications->post(QStringLiteral("Listening"), QString(), Notifications::Category::info, first.handler());
    ASSERT_FALSE(listening.isEmpty());
    const QString copied = notifications->post(
        QStringLiteral("Copied"), QString(), Notifications::Category::info, second.handler(), listening);
    ASSERT_FALSE(copied.isEmpty());
    EXPECT_NE(copied, listening);
    // Replacing one the server no longer shows shows a new one.
    service->notificationClosed(101, 2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return notifications->handlers().size() == 0; }));
    EXPECT_FALSE(notifications
                     ->post(QStringLiteral("Again"), QString(), Notifications::Category::info, third.handler(), copied)
                     .isEmpty());

    const auto posted = service->object.notifications();
    ASSERT_EQ(posted.size(), 3);
    EXPECT_EQ(posted[0].replacesId, 0u);
    EXPECT_EQ(posted[1].replacesId, 101u);
    EXPECT_EQ(posted[2].replacesId, 0u);
    EXPECT_TRUE(first.categories.empty());
    EXPECT_TRUE(second.categories.empty());
    EXPECT_EQ(notifications->handlers().size(), 1);
}

// Any client on the bus can send a signal that looks like the server's; only
// the owner of the service name is listened to.
TEST_F(DBusNotifications, IgnoresLookAlikeSignalsFromOtherSenders)
{
    Calls calls;
    notifications->notify(
        QStringLiteral("Transcription finished"), QString(), Notifications::Category::transcript, calls.handler());
    ASSERT_EQ(service->object.notifications().size(), 1);

    const QString impostorName = QStringLiteral("orvanta-test-impostor");
    {
        QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, impostorName);
        FakeNotificationService::emitSignal(impostor, "ActionInvoked", {uint(101), QStringLiteral("TRANSCRIPT")});
        // A round trip to the bus after the signal: the bus has routed the
        // signal before it answers.
        impostor.interface()->isServiceRegistered(service->serviceName());
    }
    QDBusConnection::disconnectFromBus(impostorName);

    Calls marker;
    notifications->notify(QStringLiteral("Marker"), QString(), Notifications::Category::transcript, marker.handler());
    service->actionInvoked(102, QStringLiteral("TRANSCRIPT"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return marker.categories.size() == 1; }));

    EXPECT_TRUE(calls.categories.empty());
    EXPECT_EQ(notifications->handlers().size(), 1);
}

// The shared service may first be asked for on a worker thread, and posts
// come from workers; answers still arrive, on the main thread.
TEST_F(DBusNotifications, WorksWhenMadeAndUsedOffTheMainThread)
{
    std::thread maker([&] {
        notifications = std::make_unique<Notifications>(
            std::make_unique<DBusNotificationCenter>(QDBusConnection::sessionBus(), service->serviceName()));
        notifications->registerCategories();
    });
    maker.join();
    std::atomic<bool> calledOnMainThread = false;
    std::thread poster([&] {
        notifications->notify(QStringLiteral("Transcription finished"), QString(), Notifications::Category::transcript,
            [&](Notifications::Category) { calledOnMainThread = Core::isMainThread(); });
    });
    poster.join();
    ASSERT_EQ(service->object.notifications().size(), 1);
    EXPECT_EQ(service->object.notifications()[0].actions,
        (QStringList{QStringLiteral("TRANSCRIPT"), QStringLiteral("Copy")}));

    service->actionInvoked(101, QStringLiteral("TRANSCRIPT"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return calledOnMainThread.load(); }));
}

struct MarkupCase {
    bool serverReadsMarkup;
    const char* body;
    const char* received;
};

static void PrintTo(const MarkupCase& c, std::ostream* os)
{
    *os << (c.serverReadsMarkup ? "markup server: " : "plain server: ") << c.body;
}

class DBusNotificationBody : public DBusNotifications, public ::testing::WithParamInterface<MarkupCase> { };

// A body is shown as written, whatever the server does with markup.
TEST_P(DBusNotificationBody, IsEscapedOnlyForServersThatReadMarkup)
{
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    if (GetParam().serverReadsMarkup)
        capabilities << QStringLiteral("body-markup");
    service->object.setCapabilities(capabilities);

    notifications->notify(QStringLiteral("Download finished"), QString::fromUtf8(GetParam().body),
        Notifications::Category::download, [](Notifications::Category) {});

    const auto posted = service->object.notifications();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].body, QString::fromUtf8(GetParam().received));
}

INSTANTIATE_TEST_SUITE_P(Servers, DBusNotificationBody,
    ::testing::Values(MarkupCase{true, "<b>Q&A</b> session.mp4", "&lt;b&gt;Q&amp;A&lt;/b&gt; session.mp4"},
        MarkupCase{false, "<b>Q&A</b> session.mp4", "<b>Q&A</b> session.mp4"}));

TEST(DBusNotificationsWithoutServer, NotifyReturnsWithoutPostingOrKeepingTheHandler)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    const QString standardName = QStringLiteral("org.freedesktop.Notifications");
    if (bus.interface()->isServiceRegistered(standardName)
        || bus.interface()->activatableServiceNames().value().contains(standardName))
        GTEST_SKIP() << "a notification service is on this bus";
    Notifications notifications(std::make_unique<DBusNotificationCenter>(bus));
    notifications.registerCategories();

    bool called = false;
    notifications.notify(QStringLiteral("Transcription finished"), QStringLiteral("interview.m4a"),
        Notifications::Category::transcript, [&](Notifications::Category) { called = true; });

    EXPECT_EQ(notifications.handlers().size(), 0);
    EXPECT_FALSE(called);
}

TEST(DBusNotificationsWithoutBus, NotifyReturnsWithoutPosting)
{
    Notifications notifications(
        std::make_unique<DBusNotificationCenter>(QDBusConnection(QStringLiteral("orvanta-test-no-connection"))));
    notifications.notify(QStringLiteral("Transcription finished"), QString(), Notifications::Category::transcript,
        [](Notifications::Category) {});
    EXPECT_EQ(notifications.handlers().size(), 0);
}

#include "DBusNotificationCenterTest.moc"
