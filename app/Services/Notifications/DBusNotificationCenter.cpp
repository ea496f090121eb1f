#include "Services/Notifications/DBusNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcDBusNotifications, "orvanta.Notifications.dbus")

namespace {

const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

// A missing or stuck notification server must not hold up the caller.
constexpr int callTimeoutMs = 2000;

} // namespace

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection bus, QString service)
    : m_bus(std::move(bus))
    , m_service(std::move(service))
{
    if (m_bus.isConnected())
        listen();
    else
        qCWarning(lcDBusNotifications) << "No session bus: notifications are unavailable";

    // Answers are delivered to this object's thread, which must run an event
    // loop for as long as the process lives: the main thread.
    if (auto* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

void DBusNotificationCenter::listen()
{
    // Naming the service makes the bus deliver only signals sent by the
    // current owner of that name.
    m_bus.connect(m_service, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
        SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(m_service, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
        SLOT(onNotificationClosed(uint, uint)));
    auto* watcher = new QDBusServiceWatcher(m_service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &DBusNotificationCenter::onServiceOwnerChanged);
}

bool DBusNotificationCenter::requestAuthorization()
{
    if (!m_bus.isConnected()) {
        qCWarning(lcDBusNotifications) << "No session bus: the notification is not shown";
        return false;
    }
    const QDBusMessage call
        = QDBusMessage::createMethodCall(m_service, objectPath, interfaceName, QStringLiteral("GetCapabilities"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(lcDBusNotifications).noquote()
            << "No notification service answers on the session bus; the notification is not shown:" << reply.errorName()
            << reply.errorMessage();
        return false;
    }
    const QStringList capabilities = reply.arguments().first().toStringList();
    QMutexLocker lock(&m_mutex);
    m_bodyMarkup = capabilities.contains(QStringLiteral("body-markup"));
    return true;
}

void DBusNotificationCenter::setNotificationCategories(const QList<NotificationCategory>& categories)
{
    QMutexLocker lock(&m_mutex);
    m_categories.clear();
    for (const auto& category : categories)
        m_categories.insert(category.identifier, category.actions);
}

bool DBusNotificationCenter::add(const NotificationRequest& request)
{
    QStringList actions;
    QString body = request.body;
    uint replacesId = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (!request.replaces.isEmpty())
            replacesId = m_posted.key(request.replaces, 0);
        for (const auto& action : m_categories.value(request.categoryIdentifier))
            actions << action.identifier << action.title;
        // A server that reads markup would take a file name such as
        // "a<b>.mp3" as formatting; the text is shown as written.
        if (m_bodyMarkup)
            body = body.toHtmlEscaped();
    }
    const QVariantMap hints{
        {QStringLiteral("suppress-sound"), true},
        {QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)},
    };

    QDBusMessage call = QDBusMessage::createMethodCall(m_service, objectPath, interfaceName, QStringLiteral("Notify"));
    call << QCoreApplication::applicationName() << replacesId << QString() << request.title << body << actions << hints
         << int(-1);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(lcDBusNotifications).noquote()
            << "The notification service did not take the notification:" << reply.errorName() << reply.errorMessage();
        return false;
    }
    const uint id = reply.arguments().first().toUInt();
    QMutexLocker lock(&m_mutex);
    // A replaced notification is not closed: the server tells nothing more
    // of it.
    if (replacesId != 0)
        m_posted.remove(replacesId);
    m_posted.insert(id, request.identifier);
    return true;
}

void DBusNotificationCenter::onActionInvoked(uint id, const QString& actionKey)
{
    QString requestIdentifier;
    {
        QMutexLocker lock(&m_mutex);
        requestIdentifier = m_posted.value(id);
    }
    if (!requestIdentifier.isEmpty())
        Q_EMIT didReceiveResponse(requestIdentifier, actionKey);
}

void DBusNotificationCenter::onNotificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason)
    // Whatever the reason, the server forgets the notification now and sends
    // nothing more for it.
    QString requestIdentifier;
    {
        QMutexLocker lock(&m_mutex);
        requestIdentifier = m_posted.take(id);
    }
    if (!requestIdentifier.isEmpty())
        Q_EMIT didReceiveResponse(requestIdentifier, dismissActionIdentifier);
}

void DBusNotificationCenter::onServiceOwnerChanged()
{
    // A new server numbers its notifications afresh, and ours are gone with
    // the old one.
    QMutexLocker lock(&m_mutex);
    m_posted.clear();
}
