#pragma once

#include "Services/Notifications/NotificationCenter.h"

#include <QDBusConnection>
#include <QHash>
#include <QMutex>

// freedesktop notifications over the session bus. It keeps which of the
// server's notification ids are ours, so that answers to other applications'
// notifications are never taken for ours.
class DBusNotificationCenter final : public NotificationCenter {
    Q_OBJECT

public:
    // `bus` and `service` are the session bus and the standard name, except
    // in tests that stand in their own server.
    explicit DBusNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus(),
        QString service = QStringLiteral("org.freedesktop.Notifications"));

    bool requestAuthorization() override;
    void setNotificationCategories(const QList<NotificationCategory>& categories) override;
    bool add(const NotificationRequest& request) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);
    void onServiceOwnerChanged();

private:
    void listen();

    QDBusConnection m_bus;
    const QString m_service;

    mutable QMutex m_mutex;
    QHash<QString, QList<NotificationAction>> m_categories;
    // The server's notification id to our request identifier.
    QHash<uint, QString> m_posted;
    bool m_bodyMarkup = false;
};
