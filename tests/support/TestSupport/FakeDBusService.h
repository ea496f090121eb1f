#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QThread>

namespace TestSupport {

// Serves `object` at `objectPath` on a session-bus connection of its own,
// answering on a thread of its own, under a bus name made unique to this
// process from `namePrefix`. Lets a test stand in for a desktop service
// (notifications, logind, …) on the private bus the test command starts.
class DBusServiceHost {
public:
    // `exported` says what of `object` the bus sees: its slots, unless a
    // stand-in also serves properties.
    DBusServiceHost(const QString& namePrefix, QString objectPath, QObject& object,
        QDBusConnection::RegisterOptions exported = QDBusConnection::ExportAllSlots);
    ~DBusServiceHost();

    DBusServiceHost(const DBusServiceHost&) = delete;
    DBusServiceHost& operator=(const DBusServiceHost&) = delete;

    bool registered() const { return m_registered; }
    const QString& serviceName() const { return m_serviceName; }
    const QString& objectPath() const { return m_objectPath; }
    QDBusConnection& bus() { return m_bus; }

private:
    QString m_serviceName;
    QString m_objectPath;
    QObject& m_object;
    QDBusConnection m_bus;
    QThread m_thread;
    bool m_registered = false;
};

// A host that owns the served object.
template <typename Object> class FakeDBusService {
public:
    FakeDBusService(const QString& namePrefix, const QString& objectPath,
        QDBusConnection::RegisterOptions exported = QDBusConnection::ExportAllSlots)
        : m_host(namePrefix, objectPath, object, exported)
    {
    }

    bool registered() const { return m_host.registered(); }
    const QString& serviceName() const { return m_host.serviceName(); }
    QDBusConnection& bus() { return m_host.bus(); }

    // Declared before the host, so it outlives the host's unregistering.
    Object object;

private:
    DBusServiceHost m_host;
};

} // namespace TestSupport
