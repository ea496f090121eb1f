#pragma once

#include "Utilities/Insomnia/SleepInhibitor.h"

#include <QDBusConnection>

// Idle-sleep inhibitor locks of systemd-logind: the lock is a file descriptor
// that logind honours until every copy of it is closed.
class LogindSleepInhibitor final : public SleepInhibitor {
public:
    // `bus` and `service` are the system bus and logind's name, except in
    // tests that stand in their own manager.
    explicit LogindSleepInhibitor(
        QDBusConnection bus = QDBusConnection::systemBus(), QString service = QStringLiteral("org.freedesktop.login1"));

    std::unique_ptr<Lock> inhibit(const QString& reason) override;

private:
    QDBusConnection m_bus;
    QString m_service;
};
