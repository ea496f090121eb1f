#include "OrvantaApp/SingleInstance.h"
#include "OrvantaApp/HandOver.h"

#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir m_runtime;
    QTemporaryDir m_data;
};

// A second start's side of the socket, run off the main thread so the first
// start's event loop can answer.
bool handOverFromAnotherStart(const QString& data, const QString& runtime, const QList<QUrl>& addresses)
{
    auto answer = QtConcurrent::run([=] {
        SingleInstance second(data, runtime);
        return second.claim() == SingleInstance::Role::secondary && second.handOver(addresses);
    });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return answer.isFinished(); }));
    return answer.result();
}

TEST_F(SingleInstanceTest, ALaterStartHandsItsFilesToTheFirst)
{
    SingleInstance first(m_data.path(), m_runtime.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    ASSERT_TRUE(first.isListening());
    // Only its user may reach the socket.
    EXPECT_EQ(QFileInfo(first.socketPath()).permissions()
            & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
        QFile::Permissions());

    QList<QList<QUrl>> received;
    QObject::connect(&first, &SingleInstance::received, [&](const QList<QUrl>& a) { received.append(a); });
    const QList<QUrl> files{QUrl::fromLocalFile("/tmp/a.wav"), QUrl("orvanta://open?id=1")};
    EXPECT_TRUE(handOverFromAnotherStart(m_data.path(), m_runtime.path(), files));
    EXPECT_TRUE(handOverFromAnotherStart(m_data.path(), m_runtime.path(), {}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], files);
    EXPECT_TRUE(received[1].isEmpty()) << "no files: show the window";

    // Another data folder is another application.
    QTemporaryDir otherData;
    SingleInstance other(otherData.path(), m_runtime.path());
    EXPECT_EQ(other.claim(), SingleInstance::Role::primary);
}

TEST_F(SingleInstanceTest, AMalformedHandOverIsRefused)
{
    SingleInstance first(m_data.path(), m_runtime.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    int received = 0;
    QStringList refused;
    QObject::connect(&first, &SingleInstance::received, [&] { ++received; });
    QObject::connect(&first, &SingleInstance::refused, [&](const QString& why) { refused << why; });

    const QList<QByteArray> messages{
        HandOver::encode({}).replace("1\n", "1\nhttps://evil.example/\n"), QByteArray("\xff\xff\xff\xff", 4)};
    for (const QByteArray& message : messages) {
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
        QByteArray frame;
        if (message.size() == 4) {
            frame = message; // a length far beyond the limit
        } else {
            QDataStream(&frame, QIODevice::WriteOnly) << quint32(message.size());
            frame += message;
        }
        socket.write(frame);
        QByteArray answer;
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            answer += socket.readAll();
            return answer.endsWith('\n');
        }));
        EXPECT_EQ(answer, QByteArray("refused\n"));
    }
    EXPECT_EQ(received, 0);
    EXPECT_EQ(refused.size(), 2);
}

TEST_F(SingleInstanceTest, ALockLeftByADeadStartIsTakenOver)
{
    {
        // A start that was killed: its lock names a process that is gone.
        QProcess gone;
        gone.start("true");
        ASSERT_TRUE(gone.waitForStarted());
        const qint64 pid = gone.processId();
        gone.waitForFinished();
        SingleInstance probe(m_data.path(), m_runtime.path());
        QFile lock(probe.lockPath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n'
            + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
            + QSysInfo::bootUniqueId() + '\n');
    }
    SingleInstance next(m_data.path(), m_runtime.path());
    EXPECT_EQ(next.claim(), SingleInstance::Role::primary);
}

} // namespace
