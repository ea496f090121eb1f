#pragma once

#include "Services/Desktop/PortalGlobalShortcuts.h"

#include "TestSupport/FakeDBusService.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QMutex>
#include <QObject>

#include <memory>

namespace DictationTest {

// The desktop's portal reduced to its global shortcuts: it opens sessions,
// keeps what the application binds and answers each request as a portal
// does, with a Response signal on the request's own path.
class FakeShortcutsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    struct Binding {
        QString session;
        QList<PortalGlobalShortcuts::Shortcut> shortcuts;
    };

    FakeShortcutsPortal() { PortalGlobalShortcuts::registerTypes(); }

    uint version() const { return 1; }

    QStringList sessions() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sessions;
    }
    QList<Binding> bindings() const
    {
        QMutexLocker lock(&m_mutex);
        return m_bindings;
    }
    // The user declines every binding from now on.
    void declineBindings()
    {
        QMutexLocker lock(&m_mutex);
        m_decline = true;
    }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options)
    {
        const QString session = PortalGlobalShortcuts::objectPath() + QStringLiteral("/session/") + callerPathElement()
            + u'/' + options.value(QStringLiteral("session_handle_token")).toString();
        {
            QMutexLocker lock(&m_mutex);
            m_sessions.append(session);
        }
        return respond(options, 0, {{QStringLiteral("session_handle"), session}});
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session,
        const QList<PortalGlobalShortcuts::Shortcut>& shortcuts, const QString& parentWindow,
        const QVariantMap& options)
    {
        Q_UNUSED(parentWindow)
        bool decline = false;
        {
            QMutexLocker lock(&m_mutex);
            m_bindings.append({session.path(), shortcuts});
            decline = m_decline;
        }
        // The desktop took each preferred trigger and describes it.
        QList<PortalGlobalShortcuts::Shortcut> kept;
        for (const PortalGlobalShortcuts::Shortcut& shortcut : shortcuts) {
            const QString trigger = shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
            QVariantMap properties{{QStringLiteral("description"), shortcut.properties.value("description")},
                {QStringLiteral("trigger_description"), QString(QStringLiteral("Press ") + trigger)}};
            kept.append({shortcut.id, properties});
        }
        if (decline)
            return respond(options, 1, {});
        return respond(options, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(kept)}});
    }

private:
    QString callerPathElement() const
    {
        QString name = message().service().mid(1);
        name.replace(u'.', u'_');
        return name;
    }

    QDBusObjectPath respond(const QVariantMap& options, uint response, const QVariantMap& results)
    {
        const QString path = PortalGlobalShortcuts::objectPath() + QStringLiteral("/request/") + callerPathElement()
            + u'/' + options.value(QStringLiteral("handle_token")).toString();
        QDBusMessage answer = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        answer.setArguments({response, results});
        connection().send(answer);
        return QDBusObjectPath(path);
    }

    mutable QMutex m_mutex;
    QStringList m_sessions;
    QList<Binding> m_bindings;
    bool m_decline = false;
};

// The fake portal on the test's session bus, under a name of its own.
class FakePortal : public TestSupport::FakeDBusService<FakeShortcutsPortal> {
public:
    FakePortal()
        : FakeDBusService(QStringLiteral("ltd.tamsel.orvanta.test.portal"), PortalGlobalShortcuts::objectPath(),
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
    {
    }

    // The desktop saw the shortcut `id` of `session` pressed or released.
    void press(const QString& session, const QString& id) { send("Activated", session, id); }
    void release(const QString& session, const QString& id) { send("Deactivated", session, id); }
    // The desktop ends `session` (its portal restarted, the user revoked it).
    void close(const QString& session)
    {
        QDBusMessage message = QDBusMessage::createSignal(
            session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
        message.setArguments({QVariantMap()});
        bus().send(message);
    }

private:
    void send(const char* signal, const QString& session, const QString& id)
    {
        QDBusMessage message = QDBusMessage::createSignal(
            PortalGlobalShortcuts::objectPath(), PortalGlobalShortcuts::interfaceName(), QString::fromLatin1(signal));
        message.setArguments({QVariant::fromValue(QDBusObjectPath(session)), id, qulonglong(1000), QVariantMap()});
        bus().send(message);
    }
};

} // namespace DictationTest
