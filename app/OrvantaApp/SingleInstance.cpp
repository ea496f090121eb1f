#include "OrvantaApp/SingleInstance.h"

#include "OrvantaApp/HandOver.h"
#include "Utilities/FileSystem/Directories.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(lcInstance, "orvanta.SingleInstance")

const QByteArray answerTaken = QByteArrayLiteral("ok\n");
const QByteArray answerRefused = QByteArrayLiteral("refused\n");
constexpr int connectionDeadlineMs = 5000;

QString baseName(const QString& dataFolder)
{
    return QStringLiteral("orvanta-") + QString::fromLatin1(Directories::folderDigest(dataFolder).left(16));
}

// The peer's user, from the kernel; -1 when it cannot be told.
qint64 peerUid(qintptr descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return credentials.uid;
}

QByteArray framed(const QByteArray& message)
{
    QByteArray frame;
    QDataStream(&frame, QIODevice::WriteOnly) << quint32(message.size());
    return frame + message;
}

} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QString runtimeDirectory, QObject* parent)
    : QObject(parent)
    , m_socketPath(QDir(runtimeDirectory).filePath(baseName(dataFolder) + QStringLiteral(".sock")))
    , m_lockPath(QDir(runtimeDirectory).filePath(baseName(dataFolder) + QStringLiteral(".lock")))
    , m_lock(m_lockPath)
{
    QDir().mkpath(runtimeDirectory);
    // Stale only when its process is gone, never by age.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    stopListening();
}

QString SingleInstance::defaultRuntimeDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::Role SingleInstance::claim()
{
    if (!m_lock.tryLock(0)) {
        if (m_lock.error() == QLockFile::LockFailedError) {
            m_role = Role::secondary;
            return m_role;
        }
        // The lock cannot be written at all: run on, without hand-overs.
        qCWarning(lcInstance, "Cannot take the single-instance lock %s; other starts are not noticed",
            qUtf8Printable(m_lockPath));
        m_role = Role::primary;
        return m_role;
    }
    m_role = Role::primary;
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket file left here belongs to a dead start.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcInstance, "Cannot listen on %s: %s", qUtf8Printable(m_socketPath),
            qUtf8Printable(m_server->errorString()));
        m_server.reset();
        return m_role;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return m_role;
}

bool SingleInstance::heldElsewhere() const
{
    QLockFile probe(m_lockPath);
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::stopListening()
{
    if (!m_server)
        return;
    m_server->close();
    m_server.reset();
}

void SingleInstance::release()
{
    stopListening();
    if (m_role == Role::primary)
        m_lock.unlock();
}

void SingleInstance::accept()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        socket->setParent(this);
        if (peerUid(socket->socketDescriptor()) != static_cast<qint64>(getuid())) {
            Q_EMIT refused(QStringLiteral("a hand-over from another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket* socket)
{
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    deadline->start(connectionDeadlineMs);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->property("answered").toBool())
            return;
        if (socket->bytesAvailable() < 4)
            return;
        quint32 length = 0;
        {
            const QByteArray prefix = socket->peek(4);
            QDataStream(prefix) >> length;
        }
        const auto refuse = [this, socket](const QString& why) {
            socket->setProperty("answered", true);
            qCWarning(lcInstance, "Refused a hand-over: %s", qUtf8Printable(why));
            Q_EMIT refused(why);
            socket->write(answerRefused);
            socket->disconnectFromServer();
        };
        if (length > HandOver::maxMessageSize) {
            refuse(QStringLiteral("too long"));
            return;
        }
        if (socket->bytesAvailable() < 4 + qint64(length))
            return;
        socket->read(4);
        const auto addresses = HandOver::decode(socket->read(length));
        if (!addresses) {
            refuse(QStringLiteral("not a list of files and orvanta: links"));
            return;
        }
        socket->setProperty("answered", true);
        socket->write(answerTaken);
        socket->disconnectFromServer();
        Q_EMIT received(*addresses);
    });
}

bool SingleInstance::handOver(const QList<QUrl>& addresses, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    // The running start may still be on its way to listening.
    while (true) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    socket.write(framed(HandOver::encode(addresses)));
    if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
        return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        answer += socket.readAll();
    }
    return answer == answerTaken;
}
