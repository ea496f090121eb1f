/*
 * Keeps the application's global shortcuts bound through the desktop portal and turns the portal's
 * signals into handler calls. Adding a handler queues a sync, which opens a session; the answer to
 * that leads to binding, and the answer to binding makes the session ready. Each portal call is
 * answered later by a Response signal, so m_step tells which answer is awaited and m_requestPath
 * where it will arrive. Activated and Deactivated then go through dispatch() to the handlers. A
 * failure at either stage ends in refused, where no further session is tried.
 */
#include "Services/Desktop/PortalGlobalShortcuts.h"

#include "Utilities/Persistence/SettingsStore.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QMetaObject>

Q_DECLARE_LOGGING_CATEGORY(lcGlobalShortcuts)

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString applicationId = QStringLiteral("ltd.tamsel.orvanta");
constexpr int offerQueryTimeoutMs = 2000;

// The text the desktop can show beside the shortcut. A shortcut other than these two shows its raw
// name, so a new one needs its own branch to be readable.
QString descriptionOf(const GlobalShortcuts::Name& shortcut)
{
    if (shortcut.name == GlobalShortcuts::triggerDictation().name)
        return QObject::tr("Start and finish a dictation");
    if (shortcut.name == GlobalShortcuts::triggerHistory().name)
        return QObject::tr("Show the dictation history");
    return shortcut.name;
}

// The keysym name the portal's triggers use for `key`, or empty.
QString keyName(Qt::Key key)
{
    // Qt numbers letters, digits and function keys consecutively, so the offset from the first
    // gives the name: Key_D is 3 past Key_A and becomes "d", Key_F5 is 4 past Key_F1 and becomes
    // "F5".
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QString(QChar(u'0' + (key - Qt::Key_0)));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    static const QHash<int, QString> named{
        {Qt::Key_Space, QStringLiteral("space")},
        {Qt::Key_Return, QStringLiteral("Return")},
        {Qt::Key_Enter, QStringLiteral("KP_Enter")},
        {Qt::Key_Tab, QStringLiteral("Tab")},
        {Qt::Key_Escape, QStringLiteral("Escape")},
        {Qt::Key_Backspace, QStringLiteral("BackSpace")},
        {Qt::Key_Delete, QStringLiteral("Delete")},
        {Qt::Key_Insert, QStringLiteral("Insert")},
        {Qt::Key_Home, QStringLiteral("Home")},
        {Qt::Key_End, QStringLiteral("End")},
        {Qt::Key_PageUp, QStringLiteral("Prior")},
        {Qt::Key_PageDown, QStringLiteral("Next")},
        {Qt::Key_Left, QStringLiteral("Left")},
        {Qt::Key_Right, QStringLiteral("Right")},
        {Qt::Key_Up, QStringLiteral("Up")},
        {Qt::Key_Down, QStringLiteral("Down")},
        {Qt::Key_Comma, QStringLiteral("comma")},
        {Qt::Key_Period, QStringLiteral("period")},
        {Qt::Key_Slash, QStringLiteral("slash")},
        {Qt::Key_Backslash, QStringLiteral("backslash")},
        {Qt::Key_Semicolon, QStringLiteral("semicolon")},
        {Qt::Key_Apostrophe, QStringLiteral("apostrophe")},
        {Qt::Key_BracketLeft, QStringLiteral("bracketleft")},
        {Qt::Key_BracketRight, QStringLiteral("bracketright")},
        {Qt::Key_Minus, QStringLiteral("minus")},
        {Qt::Key_Equal, QStringLiteral("equal")},
        {Qt::Key_QuoteLeft, QStringLiteral("grave")},
        {Qt::Key_Pause, QStringLiteral("Pause")},
        {Qt::Key_Print, QStringLiteral("Print")},
    };
    // A key missing from the table gives an empty string, which portalTrigger() takes as having no
    // trigger.
    return named.value(key);
}

} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const PortalGlobalShortcuts::Shortcut& shortcut)
{
    // The id comes before the properties, as the portal's structure has them; the reading operator
    // below must keep the same order and the same begin and end calls.
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalGlobalShortcuts::Shortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

QString PortalGlobalShortcuts::desktopService()
{
    return QStringLiteral("org.freedesktop.portal.Desktop");
}

QString PortalGlobalShortcuts::objectPath()
{
    return QStringLiteral("/org/freedesktop/portal/desktop");
}

QString PortalGlobalShortcuts::interfaceName()
{
    return QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
}

void PortalGlobalShortcuts::registerTypes()
{
    // Signals are matched to slots by type name, known only once registered.
    qRegisterMetaType<QDBusObjectPath>();
    qDBusRegisterMetaType<Shortcut>();
    // The list needs its own registration: bind() sends one and onResponse() casts one back.
    qDBusRegisterMetaType<QList<Shortcut>>();
}

bool PortalGlobalShortcuts::isOffered(const QDBusConnection& bus, const QString& service)
{
    const QDBusConnectionInterface* daemon = bus.interface();
    // The order matters: the connection and its daemon interface are checked before the daemon is
    // asked, and the portal is called only after the daemon says it is running, as a call to an
    // absent service could start it.
    if (!bus.isConnected() || !daemon || !daemon->isServiceRegistered(service).value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({interfaceName(), QStringLiteral("version")});
    // A portal without this interface answers the version query with an error, and a silent one
    // runs into the timeout; both count as not offered. The caller is blocked meanwhile, for two
    // seconds at most.
    return bus.call(get, QDBus::Block, offerQueryTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

QString PortalGlobalShortcuts::portalTrigger(const QKeySequence& chord)
{
    // A trigger is a single chord, so an empty sequence and one of several strokes, such as
    // Ctrl+K, Ctrl+C, have none.
    if (chord.count() != 1)
        return {};
    const QKeyCombination combination = chord[0];
    const QString key = keyName(combination.key());
    if (key.isEmpty())
        return {};
    // Modifiers go in a fixed order whatever way the chord was recorded, with the key last:
    // Meta+Alt+Space gives "ALT+LOGO+space".
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        parts.append(QStringLiteral("CTRL"));
    if (modifiers & Qt::AltModifier)
        parts.append(QStringLiteral("ALT"));
    if (modifiers & Qt::ShiftModifier)
        parts.append(QStringLiteral("SHIFT"));
    if (modifiers & Qt::MetaModifier)
        parts.append(QStringLiteral("LOGO"));
    parts.append(key);
    return parts.join(u'+');
}

// Only listens and registers here; no session is opened until a handler is added or a pause ends.
// The two built-in names are known from the start, so the first binding offers both if they have
// chords, even when just one has a handler yet.
PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QString service, const SettingsStore* store)
    : m_bus(std::move(bus))
    , m_service(std::move(service))
    , m_store(store)
    , m_names{triggerDictation(), triggerHistory()}
{
    registerTypes();
    m_bus.connect(m_service, objectPath(), interfaceName(), QStringLiteral("Activated"), this,
        SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    m_bus.connect(m_service, objectPath(), interfaceName(), QStringLiteral("Deactivated"), this,
        SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    // A portal tells an application outside a sandbox by the id it
    // registers first; an older portal without the registry finds it by
    // itself, so its refusal is of no concern.
    QDBusMessage registration = QDBusMessage::createMethodCall(
        m_service, objectPath(), QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"));
    registration.setArguments({applicationId, QVariantMap()});
    // Sent without waiting for the answer. Messages on one connection keep their order, so it
    // still reaches the portal before the first CreateSession.
    m_bus.send(registration);
    // The shared shortcuts outlive the application object; the bus may be
    // gone by then, and the portal closes what a vanished client left.
    if (const QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { closeSession(); });
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    if (QCoreApplication::instance())
        closeSession();
}

void PortalGlobalShortcuts::onKeyDown(const Name& shortcut, Handler handler)
{
    add(shortcut, true, std::move(handler));
}

void PortalGlobalShortcuts::onKeyUp(const Name& shortcut, Handler handler)
{
    add(shortcut, false, std::move(handler));
}

// Records the handler for one edge of the key, down or up. A name is added to m_names once and
// stays there after removeAllHandlers(), so wanted() goes on offering it and the binding does not
// change when handlers are replaced.
void PortalGlobalShortcuts::add(const Name& shortcut, bool down, Handler handler)
{
    const bool known
        = std::any_of(m_names.cbegin(), m_names.cend(), [&](const Name& name) { return name.name == shortcut.name; });
    if (!known)
        m_names.append(shortcut);
    Bound& bound = m_bound[shortcut.name];
    (down ? bound.keyDown : bound.keyUp).append(std::move(handler));
    scheduleSync();
}

void PortalGlobalShortcuts::removeAllHandlers()
{
    // The session stays: binding anew may ask the user again.
    m_bound.clear();
}

void PortalGlobalShortcuts::pause()
{
    // Pauses nest, and only the first one has held chords to forget.
    if (m_pauses++ > 0)
        return;
    // A chord held now ends unheard; its release must not count either.
    for (Bound& bound : m_bound)
        bound.down = false;
}

void PortalGlobalShortcuts::resume()
{
    // A resume without a pause is ignored, so the count never goes below zero. After two pauses
    // the first resume brings it to 1 and returns; the second brings it to 0 and syncs.
    if (m_pauses == 0 || --m_pauses > 0)
        return;
    scheduleSync();
}

std::optional<QKeySequence> PortalGlobalShortcuts::chord(const Name& shortcut) const
{
    // After a refusal the desktop delivers nothing, so a stored chord must not be presented as
    // working.
    if (m_step == Step::refused)
        return std::nullopt;
    return storedChord(m_store ? *m_store : SettingsStore::shared(), shortcut);
}

QString PortalGlobalShortcuts::displayText(const Name& shortcut) const
{
    // The desktop's own wording comes first, since the user may have picked another trigger there
    // than the stored chord. It is empty before binding and when the desktop gave no description;
    // then the stored chord is shown.
    const QString described = m_triggerTexts.value(shortcut.name);
    if (!described.isEmpty())
        return described;
    const std::optional<QKeySequence> assigned = chord(shortcut);
    return assigned ? assigned->toString(QKeySequence::NativeText) : QString();
}

// The list to bind, built afresh from the settings in the order of m_names. sync() compares it
// with m_requested, so its order and properties must depend on nothing but names and chords, or
// sessions would be reopened for no reason.
QList<PortalGlobalShortcuts::Shortcut> PortalGlobalShortcuts::wanted() const
{
    QList<Shortcut> shortcuts;
    const SettingsStore& store = m_store ? *m_store : SettingsStore::shared();
    for (const Name& name : m_names) {
        const std::optional<QKeySequence> assigned = storedChord(store, name);
        // A shortcut without a chord is left out altogether.
        if (!assigned)
            continue;
        QVariantMap properties{{QStringLiteral("description"), descriptionOf(name)}};
        const QString trigger = portalTrigger(*assigned);
        // A chord the portal cannot spell is still offered, just without a preference, which
        // leaves the trigger to the desktop.
        if (!trigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), trigger);
        shortcuts.append({name.name, properties});
    }
    return shortcuts;
}

void PortalGlobalShortcuts::scheduleSync()
{
    // Handlers come in bursts; one binding serves them all.
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    // Runs once control is back in the event loop, and is dropped if this object is destroyed
    // first.
    QMetaObject::invokeMethod(this, &PortalGlobalShortcuts::sync, Qt::QueuedConnection);
}

void PortalGlobalShortcuts::sync()
{
    // Cleared before anything else, so that a change made from here on can schedule another sync.
    m_syncScheduled = false;
    // Nothing is lost by returning while a request is under way: bind() reads the wanted list anew
    // once the session exists, and a finished binding schedules another sync. A refusal is final,
    // so later handlers do not make the desktop ask again.
    switch (m_step) {
    case Step::creatingSession:
    case Step::binding:
    case Step::refused:
        return;
    case Step::none:
        if (!wanted().isEmpty())
            createSession();
        return;
    case Step::ready:
        // The user chose other chords: a new session offers them.
        if (wanted() != m_requested) {
            closeSession();
            if (!wanted().isEmpty())
                createSession();
        }
        return;
    }
}

void PortalGlobalShortcuts::createSession()
{
    m_step = Step::creatingSession;
    // One number serves both tokens, and bind() takes the next: a first session uses orvanta_1 and
    // orvanta_session_1, its binding orvanta_2. A token is thus not reused, and a late answer
    // cannot pass for a newer one.
    const int number = ++m_nextToken;
    const QVariantMap options{{QStringLiteral("handle_token"), QStringLiteral("orvanta_%1").arg(number)},
        {QStringLiteral("session_handle_token"), QStringLiteral("orvanta_session_%1").arg(number)}};
    request(QStringLiteral("CreateSession"), {options}, options.value(QStringLiteral("handle_token")).toString());
}

void PortalGlobalShortcuts::bind()
{
    m_step = Step::binding;
    // Kept exactly as sent, for sync() to tell later whether the chords have changed since.
    m_requested = wanted();
    const QString token = QStringLiteral("orvanta_%1").arg(++m_nextToken);
    request(QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(m_requested), QString(),
            QVariantMap{{QStringLiteral("handle_token"), token}}},
        token);
}

// Disconnecting must name the same service, path, interface, member and slot as connecting did, so
// both are done here. The slot also takes the message, from which onResponse() reads the path that
// was answered.
void PortalGlobalShortcuts::followResponse(const QString& requestPath, bool follow)
{
    const QString member = QStringLiteral("Response");
    const char* slot = SLOT(onResponse(uint, QVariantMap, QDBusMessage));
    if (follow)
        m_bus.connect(m_service, requestPath, requestInterface, member, this, slot);
    else
        m_bus.disconnect(m_service, requestPath, requestInterface, member, this, slot);
}

void PortalGlobalShortcuts::request(const QString& method, const QVariantList& arguments, const QString& token)
{
    // The portal answers on a path made of our bus name and the token;
    // listening before the call means no answer can come first.
    QString sender = m_bus.baseService().mid(1);
    // Builds the path by the portal's rule, without the leading colon and with dots as
    // underscores: bus name ":1.42" and token "orvanta_1" give
    // /org/freedesktop/portal/desktop/request/1_42/orvanta_1.
    sender.replace(u'.', u'_');
    m_requestPath = objectPath() + QStringLiteral("/request/") + sender + u'/' + token;
    followResponse(m_requestPath, true);
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, objectPath(), interfaceName(), method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const QString expected = m_requestPath;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, expected] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // The Response may already have been handled, or the session closed, by the time this
        // reply is seen. m_requestPath is then empty or belongs to a newer request, which an old
        // reply or error must not disturb.
        if (m_requestPath != expected)
            return;
        // The call itself failed, so no Response will follow and waiting for one would leave
        // m_step stuck.
        if (reply.isError()) {
            followResponse(m_requestPath, false);
            m_requestPath.clear();
            refuse(reply.error().message());
            return;
        }
        // A portal older than the token paths answers on its own.
        const QString handle = reply.value().path();
        if (handle != expected) {
            followResponse(expected, false);
            m_requestPath = handle;
            followResponse(handle, true);
        }
    });
}

void PortalGlobalShortcuts::onResponse(uint response, const QVariantMap& results, const QDBusMessage& message)
{
    // Accepts the awaited answer alone; one for a request given up in closeSession() no longer
    // matches.
    if (message.path() != m_requestPath || m_requestPath.isEmpty())
        return;
    followResponse(m_requestPath, false);
    // Must be cleared before going on: bind() below stores the path of its own request here, and
    // clearing later would lose it.
    m_requestPath.clear();
    // Zero is success, 1 means the user cancelled, and other values mean it ended some other way.
    // Each failure gives up for good, in either step.
    if (response != 0) {
        refuse(response == 1 ? QStringLiteral("the user declined") : QStringLiteral("the desktop gave up"));
        return;
    }
    if (m_step == Step::creatingSession) {
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        // A text by the portal's documentation; some send an object path.
        m_session = handle.userType() == qMetaTypeId<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                        : handle.toString();
        if (m_session.isEmpty()) {
            refuse(QStringLiteral("no session was opened"));
            return;
        }
        // Listening starts before the binding, so a session closed while the user is still being
        // asked is noticed too.
        m_bus.connect(
            m_service, m_session, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
        bind();
        return;
    }
    if (m_step == Step::binding) {
        m_step = Step::ready;
        m_triggerTexts.clear();
        // The desktop's list may be shorter than the one requested. A shortcut missing from it
        // gets no text here, and displayText() falls back to its stored chord.
        const auto bound = qdbus_cast<QList<Shortcut>>(results.value(QStringLiteral("shortcuts")));
        for (const Shortcut& shortcut : bound)
            m_triggerTexts.insert(
                shortcut.id, shortcut.properties.value(QStringLiteral("trigger_description")).toString());
        qCInfo(lcGlobalShortcuts, "The desktop keeps %lld global shortcuts", qlonglong(bound.size()));
        // Chords may have changed while the desktop asked.
        scheduleSync();
    }
}

void PortalGlobalShortcuts::refuse(const QString& why)
{
    qCWarning(lcGlobalShortcuts,
        "Global shortcuts are not available from the desktop (%s); choose them in the "
        "desktop's keyboard settings for \"orvanta --dictation=toggle\" instead",
        qUtf8Printable(why));
    closeSession();
    // Set after closeSession(), which puts the step back to none; the other way round, the next
    // handler would open a session again.
    m_step = Step::refused;
}

// Brings everything back to the state before a session, from whichever step it is called. With no
// request or session open it sends nothing, so calling it twice does no harm. Handlers, names and
// pauses are kept.
void PortalGlobalShortcuts::closeSession()
{
    if (!m_requestPath.isEmpty()) {
        followResponse(m_requestPath, false);
        m_requestPath.clear();
    }
    if (!m_session.isEmpty()) {
        // Stops listening before asking for the close, so that our own closing does not come back
        // as onSessionClosed().
        m_bus.disconnect(
            m_service, m_session, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
        m_bus.send(QDBusMessage::createMethodCall(m_service, m_session, sessionInterface, QStringLiteral("Close")));
        m_session.clear();
    }
    m_requested.clear();
    m_triggerTexts.clear();
    // Held chords are forgotten without a key-up call; a caller that owes one must collect them
    // beforehand, as onSessionClosed() does.
    for (Bound& bound : m_bound)
        bound.down = false;
    m_step = Step::none;
}

void PortalGlobalShortcuts::onSessionClosed(const QVariantMap&)
{
    qCInfo(lcGlobalShortcuts, "The desktop closed the global shortcuts session");
    m_bus.disconnect(
        m_service, m_session, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
    // Emptied first so that closeSession() does not send Close to a session that is already gone.
    m_session.clear();
    // No release can come from a closed session: a chord held now counts
    // as let go, so what it started does not run on until the next press.
    QStringList held;
    // Has to run before closeSession(), which resets the down flags. The ids are copied because
    // the handlers called below may change m_bound.
    for (auto it = m_bound.cbegin(); it != m_bound.cend(); ++it) {
        if (it->down)
            held.append(it.key());
    }
    closeSession();
    for (const QString& id : held)
        dispatch(id, false);
    // Checked after the key-up calls, which may have removed the handlers. While some remain, a
    // new session is opened from the event loop.
    if (!m_bound.isEmpty())
        scheduleSync();
}

void PortalGlobalShortcuts::onActivated(
    const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&)
{
    // The portal signals from one object for its sessions, so the path tells which is meant. A
    // late signal from a replaced session is dropped, and with no session open nothing matches.
    if (session.path() == m_session && !m_session.isEmpty())
        dispatch(id, true);
}

void PortalGlobalShortcuts::onDeactivated(
    const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&)
{
    if (session.path() == m_session && !m_session.isEmpty())
        dispatch(id, false);
}

// Calls the handlers for one edge of a chord. Ids without handlers and signals during a pause are
// dropped. Activated, Activated, Deactivated makes one key-down call and one key-up call per
// handler.
void PortalGlobalShortcuts::dispatch(const QString& id, bool down)
{
    const auto it = m_bound.find(id);
    if (it == m_bound.end() || m_pauses > 0)
        return;
    // A held chord may be repeated; it is one press.
    if (down && it->down)
        return;
    // Written before the handlers run, because one that clears or adds handlers can make the
    // iterator invalid; it is not used after the copy below.
    it->down = down;
    // A handler may replace the handlers.
    const QList<Handler> handlers = down ? it->keyDown : it->keyUp;
    for (const Handler& handler : handlers)
        handler();
}
