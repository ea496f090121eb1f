#include "Services/Notifications/Notifications.h"

#include "Services/Notifications/DBusNotificationCenter.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNotifications, "orvanta.Notifications")

namespace {

std::mutex notificationsMutex;
Notifications* notificationsInstance = nullptr;

} // namespace

QString Notifications::Category::id() const
{
    switch (m_value) {
    case transcript:
        return QStringLiteral("TRANSCRIPT");
    case download:
        return QStringLiteral("DOWNLOAD");
    case copy:
        return QStringLiteral("COPY");
    case info:
        return QStringLiteral("INFO");
    }
    return {};
}

std::optional<Notifications::Category> Notifications::Category::fromString(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    for (const Category category : {transcript, download, copy, info}) {
        if (category.id() == *text)
            return category;
    }
    return std::nullopt;
}

void Notifications::Handlers::registerHandler(const QUuid& id, Handler handler)
{
    std::lock_guard lock(m_lock);
    m_registered.insert(id, std::move(handler));
}

std::optional<Notifications::Handler> Notifications::Handlers::lookup(const QUuid& id) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_registered.constFind(id);
    if (it == m_registered.cend())
        return std::nullopt;
    return *it;
}

void Notifications::Handlers::release(const QUuid& id)
{
    std::lock_guard lock(m_lock);
    m_registered.remove(id);
}

std::optional<Notifications::Handler> Notifications::Handlers::take(const QUuid& id)
{
    std::lock_guard lock(m_lock);
    const auto it = m_registered.find(id);
    if (it == m_registered.end())
        return std::nullopt;
    Handler handler = std::move(*it);
    m_registered.erase(it);
    return handler;
}

qsizetype Notifications::Handlers::size() const
{
    std::lock_guard lock(m_lock);
    return m_registered.size();
}

Notifications::Notifications(std::unique_ptr<NotificationCenter> center)
    : m_center(std::move(center))
{
    // Answers may come on any thread; the handler is looked up and called
    // right there.
    QObject::connect(
        m_center.get(), &NotificationCenter::didReceiveResponse, m_center.get(),
        [this](const QString& requestIdentifier, const QString& actionIdentifier) {
            didReceiveResponse(requestIdentifier, actionIdentifier);
        },
        Qt::DirectConnection);
}

Notifications::~Notifications() = default;

Notifications& Notifications::shared()
{
    std::lock_guard lock(notificationsMutex);
    // Lives until the process ends: its D-Bus listener must not be torn down
    // after the application object is gone.
    if (!notificationsInstance)
        notificationsInstance = new Notifications(std::make_unique<DBusNotificationCenter>());
    return *notificationsInstance;
}

std::unique_ptr<Notifications> Notifications::replaceShared(std::unique_ptr<Notifications> replacement)
{
    std::lock_guard lock(notificationsMutex);
    std::unique_ptr<Notifications> previous(notificationsInstance);
    notificationsInstance = replacement.release();
    return previous;
}

void Notifications::registerCategories()
{
    m_center->setNotificationCategories({
        {Category(Category::transcript).id(), {{QStringLiteral("TRANSCRIPT"), QStringLiteral("Copy")}}},
        {Category(Category::info).id(), {}},
    });
}

void Notifications::notify(const QString& title, const QString& body, Category category, Handler onComplete)
{
    (void)post(title, body, category, std::move(onComplete));
}

QString Notifications::post(
    const QString& title, const QString& body, Category category, Handler onComplete, const QString& replacing)
{
    if (!m_center->requestAuthorization())
        return {};

    const QUuid id = QUuid::createUuid();
    m_handlers.registerHandler(id, std::move(onComplete));

    NotificationRequest request;
    request.identifier = id.toString(QUuid::WithoutBraces).toUpper();
    request.title = title;
    request.body = body;
    request.categoryIdentifier = category.id();
    request.replaces = replacing;
    if (!m_center->add(request)) {
        // No answer can come for a notification that was never shown.
        m_handlers.release(id);
        return {};
    }
    if (!replacing.isEmpty())
        m_handlers.release(QUuid::fromString(replacing));
    qCDebug(lcNotifications).noquote() << "Posted" << request.categoryIdentifier << "notification"
                                       << request.identifier;
    return request.identifier;
}

void Notifications::didReceiveResponse(const QString& requestIdentifier, const QString& actionIdentifier)
{
    const QUuid id = QUuid::fromString(requestIdentifier);
    if (id.isNull())
        return;
    // Taken out before the call: a second answer finds nothing, and the
    // handler runs without the lock held.
    const std::optional<Handler> handler = m_handlers.take(id);
    if (!handler)
        return;
    if (const auto category = Category::fromString(actionIdentifier); category && *handler)
        (*handler)(*category);
}
