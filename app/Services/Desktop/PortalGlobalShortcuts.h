#pragma once

#include "Services/Desktop/GlobalShortcuts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QHash>
#include <QList>
#include <QObject>
#include <QVariantMap>

class QDBusMessage;
class SettingsStore;

// Shortcuts the desktop itself keeps, through its portal
// (org.freedesktop.portal.GlobalShortcuts): in a Wayland session the one way
// to hear a chord pressed in any window. One portal session binds every
// shortcut the application knows, each with the user's chord as preferred
// trigger; the desktop may ask the user and keeps the final choice.
// Activated and Deactivated are the key-down and the key-up, so push to
// talk works. Main thread.
class PortalGlobalShortcuts final : public QObject, public GlobalShortcuts {
    Q_OBJECT

public:
    // One entry of the portal's shortcut lists: an id and its properties
    // ("description", "preferred_trigger", "trigger_description").
    struct Shortcut {
        QString id;
        QVariantMap properties;

        friend bool operator==(const Shortcut&, const Shortcut&) = default;
    };

    static QString desktopService();
    static QString objectPath();
    static QString interfaceName();

    // Whether the portal under `service` is running on `bus` and offers
    // global shortcuts. It asks only a running portal, so it never waits
    // for one to start.
    static bool isOffered(const QDBusConnection& bus, const QString& service = desktopService());

    // Chords are read from `store` (the shared one when null) when the
    // shortcuts are bound. `service` is the portal's bus name.
    explicit PortalGlobalShortcuts(QDBusConnection bus = QDBusConnection::sessionBus(),
        QString service = desktopService(), const SettingsStore* store = nullptr);
    // Closes the portal session (also when the application quits).
    ~PortalGlobalShortcuts() override;

    void onKeyDown(const Name& shortcut, Handler handler) override;
    void onKeyUp(const Name& shortcut, Handler handler) override;
    void removeAllHandlers() override;
    std::optional<QKeySequence> chord(const Name& shortcut) const override;
    QString displayText(const Name& shortcut) const override;
    // The desktop keeps its triggers while paused; what it reports is
    // dropped, and the last resume offers the chords recorded meanwhile.
    void pause() override;
    void resume() override;

    // `chord` as the portal writes a trigger, e.g. "ALT+d" or
    // "CTRL+SHIFT+F5"; empty when its key has no name there.
    static QString portalTrigger(const QKeySequence& chord);

    // Registers the D-Bus form of `Shortcut` and its list; done by the
    // constructor, and needed before serving the interface in a process.
    static void registerTypes();

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results, const QDBusMessage& message);
    void onActivated(
        const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void onDeactivated(
        const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void onSessionClosed(const QVariantMap& details);

private:
    enum class Step { none, creatingSession, binding, ready, refused };
    struct Bound {
        bool down = false;
        QList<Handler> keyDown;
        QList<Handler> keyUp;
    };

    void add(const Name& shortcut, bool down, Handler handler);
    void scheduleSync();
    void sync();
    QList<Shortcut> wanted() const;
    void createSession();
    void bind();
    void closeSession();
    // Starts or stops listening for the answer on a request's path.
    void followResponse(const QString& requestPath, bool follow);
    // Sends a portal request and listens for its answer.
    void request(const QString& method, const QVariantList& arguments, const QString& token);
    void refuse(const QString& why);
    void dispatch(const QString& id, bool down);

    QDBusConnection m_bus;
    const QString m_service;
    const SettingsStore* m_store;
    QList<Name> m_names;
    QHash<QString, Bound> m_bound;
    Step m_step = Step::none;
    int m_pauses = 0;
    bool m_syncScheduled = false;
    QString m_requestPath;
    QString m_session;
    // What the session was bound with, and what the desktop made of it.
    QList<Shortcut> m_requested;
    QHash<QString, QString> m_triggerTexts;
    int m_nextToken = 0;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalGlobalShortcuts::Shortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalGlobalShortcuts::Shortcut& shortcut);

Q_DECLARE_METATYPE(PortalGlobalShortcuts::Shortcut)
