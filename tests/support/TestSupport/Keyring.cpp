#include "TestSupport/Keyring.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace TestSupport {

bool hasDefaultKeyring(const QString& busAddress)
{
    const QString name = QStringLiteral("keyring-ready");
    bool found = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, name);
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
            QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
            QStringLiteral("ReadAlias"));
        ask << QStringLiteral("default");
        // Asking must not start a keyring of the bus's own choosing in place
        // of the one the test is starting.
        ask.setAutoStartService(false);
        const QDBusMessage reply = bus.call(ask, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
            found = path.startsWith(QStringLiteral("/org/freedesktop/secrets/collection/"));
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return found;
}

} // namespace TestSupport
