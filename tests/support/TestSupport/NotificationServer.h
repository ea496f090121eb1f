#pragma once

#include <QDBusConnection>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace TestSupport {

// The desktop's notification server, reduced to what the application
// calls, on the private bus of a real-application test. It answers while the
// test's event loop runs (as the waits and `RealApplication::run` keep it
// running) and keeps every notification posted, in order.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Posted {
        uint id = 0;
        // The notification it took the place of; 0: none.
        uint replaces = 0;
        QString summary;
        QString body;
    };

    ~NotificationServer() override;

    // Takes the service's name on the bus at `busAddress`; false when it
    // could not.
    bool serve(const QString& busAddress);

    QList<Posted> posted() const;
    QStringList summaries() const;

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString& application, uint replaces, const QString& icon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    std::unique_ptr<QDBusConnection> m_connection;
    mutable QMutex m_mutex;
    QList<Posted> m_posted;
    uint m_lastId = 0;
};

} // namespace TestSupport
