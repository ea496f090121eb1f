#include "TestSupport/FakeDBusService.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace TestSupport {

DBusServiceHost::DBusServiceHost(
    const QString& namePrefix, QString objectPath, QObject& object, QDBusConnection::RegisterOptions exported)
    : m_serviceName(QStringLiteral("%1.p%2").arg(namePrefix).arg(QCoreApplication::applicationPid()))
    , m_objectPath(std::move(objectPath))
    , m_object(object)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_serviceName))
{
    m_thread.start();
    m_object.moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        &m_object, [this, exported] { m_bus.registerObject(m_objectPath, &m_object, exported); },
        Qt::BlockingQueuedConnection);
    m_registered = m_bus.registerService(m_serviceName);
}

DBusServiceHost::~DBusServiceHost()
{
    m_bus.unregisterService(m_serviceName);
    QMetaObject::invokeMethod(
        &m_object, [this] { m_bus.unregisterObject(m_objectPath); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    QDBusConnection::disconnectFromBus(m_serviceName);
}

} // namespace TestSupport
