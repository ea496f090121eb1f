/*
 * An in-memory notification center for tests. The category table and the posted requests sit
 * behind one mutex and are handed out as copies, so a test can inspect them after the code it
 * exercises has run. Two public flags decide how authorization and posting answer, and respond()
 * emits the signal that carries a user's choice back.
 */
#pragma once

#include "Services/Notifications/NotificationCenter.h"

#include <QMutex>

// Keeps what is posted instead of showing it, and answers as a user would.
class FakeNotificationCenter final : public NotificationCenter {
public:
    bool requestAuthorization() override { return authorized; }

    void setNotificationCategories(const QList<NotificationCategory>& table) override
    {
        QMutexLocker lock(&m_mutex);
        m_categories = table;
    }

    bool add(const NotificationRequest& request) override
    {
        // A refusal returns before the append, so posted() holds accepted requests only.
        if (!accepts)
            return false;
        QMutexLocker lock(&m_mutex);
        m_posted.append(request);
        return true;
    }

    // The user picks `actionIdentifier` on the notification posted as
    // `requestIdentifier`.
    void respond(const QString& requestIdentifier, const QString& actionIdentifier)
    {
        // Emitted without holding m_mutex, so a directly connected slot may call add() or posted()
        // without a deadlock.
        Q_EMIT didReceiveResponse(requestIdentifier, actionIdentifier);
    }

    QList<NotificationRequest> posted() const
    {
        QMutexLocker lock(&m_mutex);
        return m_posted;
    }

    QList<NotificationCategory> categories() const
    {
        QMutexLocker lock(&m_mutex);
        return m_categories;
    }

    bool authorized = true;
    bool accepts = true;

private:
    mutable QMutex m_mutex;
    QList<NotificationRequest> m_posted;
    QList<NotificationCategory> m_categories;
};
