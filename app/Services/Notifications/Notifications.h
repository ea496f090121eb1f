#pragma once

#include "Services/Notifications/NotificationCenter.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The application's one door to the desktop's notifications: posts short,
// silent notifications and hands the user's answer to the poster's handler.
class Notifications {
public:
    // What a notification is about; its identifier is also the identifier of
    // the category's action, so an answer reads back as a category.
    class Category {
    public:
        enum Value { transcript, download, copy, info };

        constexpr Category(Value value)
            : m_value(value)
        {
        }
        constexpr operator Value() const { return m_value; }

        // "TRANSCRIPT", "DOWNLOAD", "COPY" or "INFO".
        QString id() const;

        // The category whose identifier is exactly `text`; nothing for any
        // other text or for no text.
        static std::optional<Category> fromString(const std::optional<QString>& text);

    private:
        Value m_value;
    };

    // Called at most once, on any thread, with the category of the action
    // the user chose.
    using Handler = std::function<void(Category)>;

    // The handlers of posted notifications, by request identifier. Guarded by
    // a lock: posts register from any thread while answers look up.
    class Handlers {
    public:
        void registerHandler(const QUuid& id, Handler handler);
        std::optional<Handler> lookup(const QUuid& id) const;
        void release(const QUuid& id);
        // Looks up and releases in one step, so a handler is handed out once.
        std::optional<Handler> take(const QUuid& id);
        qsizetype size() const;

    private:
        mutable std::mutex m_lock;
        QHash<QUuid, Handler> m_registered;
    };

    explicit Notifications(std::unique_ptr<NotificationCenter> center);
    ~Notifications();

    Notifications(const Notifications&) = delete;
    Notifications& operator=(const Notifications&) = delete;

    // The shared instance over the desktop's notification service, made on
    // first use.
    static Notifications& shared();

    // Puts `replacement` in place of the shared instance and hands back the
    // previous one. For tests, while nothing posts.
    static std::unique_ptr<Notifications> replaceShared(std::unique_ptr<Notifications> replacement);

    // Gives "TRANSCRIPT" its "Copy" action and registers "INFO" without
    // actions; notifications of the other categories show no actions. Done
    // once after launch.
    void registerCategories();

    // Posts a silent notification at once. Returns when the desktop has taken
    // it or it was given up (no notification service, or it refused); nothing
    // is reported either way. May wait briefly for the desktop, so posts from
    // the interface are best made off the main thread.
    void notify(const QString& title, const QString& body, Category category, Handler onComplete);
    // Posts as `notify` does, in place of the notification an earlier post
    // answered with `replacing` while the desktop still shows it (a state
    // that changes, told in one notification). Answers this one's
    // identifier, empty when it was not shown. The replaced one's handler
    // is not called.
    QString post(const QString& title, const QString& body, Category category, Handler onComplete,
        const QString& replacing = {});

    const Handlers& handlers() const { return m_handlers; }
    NotificationCenter& center() { return *m_center; }

private:
    void didReceiveResponse(const QString& requestIdentifier, const QString& actionIdentifier);

    Handlers m_handlers;
    // Declared after the handlers so that no answer arrives once they are gone.
    std::unique_ptr<NotificationCenter> m_center;
};
