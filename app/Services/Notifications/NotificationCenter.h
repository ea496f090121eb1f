#pragma once

#include <QList>
#include <QObject>
#include <QString>

// A button of a notification: what it answers with and what it says.
struct NotificationAction {
    QString identifier;
    QString title;
};

// The actions offered on every notification of one category.
struct NotificationCategory {
    QString identifier;
    QList<NotificationAction> actions;
};

// One notification to show: `identifier` is ours and comes back with the
// user's answer.
struct NotificationRequest {
    QString identifier;
    QString title;
    QString body;
    QString categoryIdentifier;
    // The identifier of an earlier request of ours that this one takes the
    // place of while it is shown, rather than showing beside it; empty: none.
    QString replaces;
};

// The desktop's notification service. Implementations answer promptly, also
// when the desktop has no such service.
class NotificationCenter : public QObject {
    Q_OBJECT

public:
    // Answers that pick none of the notification's actions: the user clicked
    // the notification itself, or it was closed (dismissed or gone).
    inline static const QString defaultActionIdentifier = QStringLiteral("default");
    inline static const QString dismissActionIdentifier = QStringLiteral("dismiss");

    using QObject::QObject;

    // Whether the desktop accepts notifications from us now.
    virtual bool requestAuthorization() = 0;

    // Replaces the table of categories whose notifications carry actions;
    // notifications of other categories show none.
    virtual void setNotificationCategories(const QList<NotificationCategory>& categories) = 0;

    // Shows the notification; false when the desktop did not take it.
    virtual bool add(const NotificationRequest& request) = 0;

Q_SIGNALS:
    // The user answered a notification we posted.
    void didReceiveResponse(const QString& requestIdentifier, const QString& actionIdentifier);
};
