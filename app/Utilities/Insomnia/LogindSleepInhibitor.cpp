/*
 * Takes an inhibitor lock from logind over D-Bus and returns it as an object that lasts as long as
 * the lock. The bus is checked first, then one blocking call is sent, then the reply is checked
 * step by step. Each failure logs a warning and returns null, which Insomnia records as sleep not
 * prevented.
 */
#include "Utilities/Insomnia/LogindSleepInhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLogind, "orvanta.insomnia.logind")

namespace {

// logind answers at once; a longer wait means something is wrong, and the
// work must not wait for it.
constexpr int callTimeoutMs = 3000;

class LogindLock final : public SleepInhibitor::Lock {
public:
    explicit LogindLock(QDBusUnixFileDescriptor descriptor)
        : m_descriptor(std::move(descriptor))
    {
    }

private:
    // Closing the last copy ends the inhibition.
    QDBusUnixFileDescriptor m_descriptor;
};

} // namespace

LogindSleepInhibitor::LogindSleepInhibitor(QDBusConnection bus, QString service)
    : m_bus(std::move(bus))
    , m_service(std::move(service))
{
}

std::unique_ptr<SleepInhibitor::Lock> LogindSleepInhibitor::inhibit(const QString& reason)
{
    if (!m_bus.isConnected()) {
        qCWarning(lcLogind) << "Cannot keep the computer awake: the system bus is not available";
        return nullptr;
    }
    // The lock arrives as a file descriptor, so on a connection that cannot carry one the call
    // would be useless.
    if (!m_bus.connectionCapabilities().testFlag(QDBusConnection::UnixFileDescriptorPassing)) {
        qCWarning(lcLogind) << "Cannot keep the computer awake: the bus cannot pass the inhibitor lock";
        return nullptr;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(m_service, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // The order is fixed by logind: what to inhibit, who asks, why, and the mode. The mode "block"
    // holds until released, whereas "delay" would only postpone sleep briefly.
    call << QStringLiteral("idle:sleep") << QCoreApplication::applicationName() << reason << QStringLiteral("block");
    // Holds up the calling thread for at most 3000 ms; a timeout comes back as an error message,
    // which the type check below turns into null.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);

    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcLogind).noquote() << "logind refused the sleep inhibitor lock:" << reply.errorName()
                                      << reply.errorMessage();
        return nullptr;
    }
    const QList<QVariant> arguments = reply.arguments();
    if (arguments.size() != 1 || !arguments.first().canConvert<QDBusUnixFileDescriptor>()) {
        qCWarning(lcLogind) << "logind answered the inhibitor request without a lock";
        return nullptr;
    }
    auto descriptor = arguments.first().value<QDBusUnixFileDescriptor>();
    if (!descriptor.isValid()) {
        qCWarning(lcLogind) << "logind answered the inhibitor request with an invalid lock";
        return nullptr;
    }
    // The copies in the reply and its arguments go when this function returns, leaving the lock
    // object with the last one.
    return std::make_unique<LogindLock>(std::move(descriptor));
}
