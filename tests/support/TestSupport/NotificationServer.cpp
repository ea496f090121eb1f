#include "TestSupport/NotificationServer.h"

namespace TestSupport {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kConnection = QStringLiteral("notification-server");

} // namespace

NotificationServer::~NotificationServer()
{
    if (m_connection) {
        m_connection->unregisterService(kService);
        m_connection.reset();
        QDBusConnection::disconnectFromBus(kConnection);
    }
}

bool NotificationServer::serve(const QString& busAddress)
{
    m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress, kConnection));
    return m_connection->isConnected()
        && m_connection->registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots)
        && m_connection->registerService(kService);
}

QList<NotificationServer::Posted> NotificationServer::posted() const
{
    QMutexLocker lock(&m_mutex);
    return m_posted;
}

QStringList NotificationServer::summaries() const
{
    QStringList summaries;
    for (const Posted& one : posted())
        summaries.append(one.summary);
    return summaries;
}

QStringList NotificationServer::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

uint NotificationServer::Notify(const QString&, uint replaces, const QString&, const QString& summary,
    const QString& body, const QStringList&, const QVariantMap&, int)
{
    QMutexLocker lock(&m_mutex);
    // As a server does: a replacement keeps the number of the one it
    // replaces.
    const uint id = replaces != 0 ? replaces : ++m_lastId;
    m_posted.append({id, replaces, summary, body});
    return id;
}

QString NotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    vendor = QStringLiteral("test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

} // namespace TestSupport
