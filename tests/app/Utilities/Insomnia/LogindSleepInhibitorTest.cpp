#include "Utilities/Insomnia/LogindSleepInhibitor.h"

#include "TestSupport/FakeDBusService.h"
#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusUnixFileDescriptor>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Stands in for logind's manager. Each lock it hands out is the write end of
// a pipe, so the test sees the lock released when reading the other end
// reaches its end.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Request {
        QString what, who, why, mode;
    };

    ~FakeLoginManager() override
    {
        if (m_readEnd >= 0)
            ::close(m_readEnd);
    }

    QList<Request> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

    // 1 when the lock is still open somewhere, 0 when every copy is closed.
    int lockState() const
    {
        char byte;
        const ssize_t n = ::read(m_readEnd, &byte, 1);
        return n == 0 ? 0 : 1;
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return {};
        QMutexLocker lock(&m_mutex);
        m_requests.append({what, who, why, mode});
        m_readEnd = ends[0];
        // The descriptor keeps its own copy; ours goes at once.
        QDBusUnixFileDescriptor descriptor(ends[1]);
        ::close(ends[1]);
        return descriptor;
    }

private:
    mutable QMutex m_mutex;
    QList<Request> m_requests;
    int m_readEnd = -1;
};

// The fake manager on a connection of its own, answering on its own thread,
// under a bus name no other test uses.
class FakeLogind : public TestSupport::FakeDBusService<FakeLoginManager> {
public:
    FakeLogind()
        : FakeDBusService(QStringLiteral("ltd.tamsel.orvanta.test.login1"), QStringLiteral("/org/freedesktop/login1"))
    {
    }
};

} // namespace

TEST(LogindSleepInhibitor, HoldsAnIdleSleepBlockUntilTheLockIsDestroyed)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    FakeLogind logind;
    ASSERT_TRUE(logind.registered());
    LogindSleepInhibitor inhibitor(QDBusConnection::sessionBus(), logind.serviceName());

    auto lock = inhibitor.inhibit(QStringLiteral("Detecting speakers in the audio"));
    ASSERT_NE(lock, nullptr);
    const auto requests = logind.object.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].what, QStringLiteral("idle:sleep"));
    EXPECT_EQ(requests[0].who, QCoreApplication::applicationName());
    EXPECT_EQ(requests[0].why, QStringLiteral("Detecting speakers in the audio"));
    EXPECT_EQ(requests[0].mode, QStringLiteral("block"));
    EXPECT_EQ(logind.object.lockState(), 1);

    lock.reset();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return logind.object.lockState() == 0; }));
}

TEST(LogindSleepInhibitor, GivesNoLockWhenLogindIsNotOnTheBus)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    LogindSleepInhibitor inhibitor(QDBusConnection::sessionBus(),
        QStringLiteral("ltd.tamsel.orvanta.test.nobody.p%1").arg(QCoreApplication::applicationPid()));

    EXPECT_EQ(inhibitor.inhibit(QStringLiteral("Performing transcription")), nullptr);
}

TEST(LogindSleepInhibitor, GivesNoLockWithoutABus)
{
    LogindSleepInhibitor inhibitor(QDBusConnection(QStringLiteral("ltd.tamsel.orvanta.test.no-such-connection")));
    EXPECT_EQ(inhibitor.inhibit(QStringLiteral("Performing transcription")), nullptr);
}

#include "LogindSleepInhibitorTest.moc"
