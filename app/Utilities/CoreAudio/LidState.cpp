#include "Utilities/CoreAudio/LidState.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {

// A short wait: the answer decides a device list, not worth a hang on a
// system bus that does not answer.
constexpr int answerTimeoutMs = 500;

bool upowerProperty(QDBusConnection& bus, const char* name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.UPower"),
        QStringLiteral("/org/freedesktop/UPower"), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.UPower") << QString::fromLatin1(name);
    const QDBusMessage reply = bus.call(get, QDBus::Block, answerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

} // namespace

bool UPowerLidState::isClosed() const
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    return upowerProperty(bus, "LidIsPresent") && upowerProperty(bus, "LidIsClosed");
}
