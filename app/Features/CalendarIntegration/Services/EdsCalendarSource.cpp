#include "Features/CalendarIntegration/Services/EdsCalendarSource.h"

#include "Features/CalendarIntegration/Models/CalendarError.h"
#include "Features/CalendarIntegration/Models/CalendarEvent.h"
#include "Features/CalendarIntegration/Services/ICalendar.h"

#include <libecal/libecal.h>
#include <libical/ical.h>

#include <QColor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcEdsSource, "CalendarSources")

namespace CalendarIntegration {

namespace {

constexpr const char* kRegistryBusName = "org.gnome.evolution.dataserver.Sources5";
// How long a first connection waits for a remote calendar to come online;
// the server answers from its cache after that.
constexpr guint32 kConnectSeconds = 5;

QString text(const gchar* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

QString takeText(gchar* value)
{
    const QString result = text(value);
    g_free(value);
    return result;
}

QString errorText(GError* error)
{
    const QString message = error ? text(error->message) : QStringLiteral("unknown error");
    g_clear_error(&error);
    return message;
}

QString backendName(ESource* source)
{
    auto* calendar = E_SOURCE_BACKEND(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
    return text(e_source_backend_get_backend_name(calendar));
}

struct Occurrences {
    QString calendarTitle;
    QString calendarIdentifier;
    QList<Meeting>* meetings;
};

gboolean collectInstance(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable*,
    GError**)
{
    auto* occurrences = static_cast<Occurrences*>(data);
    const QByteArray componentText = takeText(i_cal_component_as_ical_string(component)).toUtf8();
    // The server's times wrap libical's own, so they go through the same
    // reading as files do.
    const auto* startTime = static_cast<const icaltimetype*>(i_cal_object_get_native(I_CAL_OBJECT(start)));
    const auto* endTime = static_cast<const icaltimetype*>(i_cal_object_get_native(I_CAL_OBJECT(end)));
    if (!startTime || !endTime)
        return TRUE;
    std::optional<CalendarEvent> event = ICalendar::instance(componentText, *startTime, *endTime);
    if (!event)
        return TRUE;
    event->calendarTitle = occurrences->calendarTitle;
    event->calendarIdentifier = occurrences->calendarIdentifier;
    occurrences->meetings->append(Meeting::fromEvent(*event));
    return TRUE;
}

} // namespace

struct EdsCalendarSource::Server {
    Server()
        : context(g_main_context_new())
    {
    }

    ~Server()
    {
        const Scope scope(*this);
        for (ECalClient* client : std::as_const(clients))
            g_object_unref(client);
        if (registry)
            g_object_unref(registry);
        if (bus)
            g_object_unref(bus);
        scope.release();
        g_main_context_unref(context);
    }

    // The client library delivers its callbacks to the thread-default
    // context of whoever made its objects: ours, made current around each
    // call and run through its pending work, on whatever worker calls.
    class Scope {
    public:
        explicit Scope(Server& server)
            : m_context(server.context)
        {
            g_main_context_push_thread_default(m_context);
            while (g_main_context_iteration(m_context, FALSE)) { }
        }
        ~Scope() { release(); }
        void release() const
        {
            if (m_released)
                return;
            m_released = true;
            g_main_context_pop_thread_default(m_context);
        }

    private:
        GMainContext* m_context;
        mutable bool m_released = false;
    };

    // Everything made over a bus connection that closed (the session bus
    // went away, a new one took its place) is dead: it is let go, and the
    // next call connects anew over the connection GLib then makes.
    void forgetAClosedBus()
    {
        if (!bus || !g_dbus_connection_is_closed(bus))
            return;
        qCInfo(lcEdsSource, "The session bus connection closed; the calendar server is connected anew");
        for (ECalClient* client : std::as_const(clients))
            g_object_unref(client);
        clients.clear();
        if (registry)
            g_object_unref(registry);
        registry = nullptr;
        // GLib hands out its session-bus connection again for as long as
        // anyone holds it, closed or not, and parts of the client library let
        // go of theirs late or never: without this every later call would
        // meet the dead bus. Disposing it makes GLib forget it; its other
        // holders keep a closed connection whose calls fail cleanly.
        g_object_run_dispose(G_OBJECT(bus));
        g_object_unref(bus);
        bus = nullptr;
    }

    ESourceRegistry* connectedRegistry()
    {
        forgetAClosedBus();
        if (registry)
            return registry;
        // The client library shares GLib's one session-bus connection, which
        // would end the whole process with a signal when the bus goes away;
        // losing the calendar server must not take the application with it.
        // GLib keeps that connection only while someone holds it, so it is
        // held here for as long as the client library may use it.
        if (!bus) {
            bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            if (bus)
                g_dbus_connection_set_exit_on_close(bus, FALSE);
        }
        GError* error = nullptr;
        registry = e_source_registry_new_sync(nullptr, &error);
        if (!registry) {
            qCWarning(lcEdsSource, "The calendar server does not answer: %s", qUtf8Printable(errorText(error)));
            throw CalendarError::eventStoreUnavailableError();
        }
        return registry;
    }

    // The enabled event calendars, each with a reference the caller drops.
    QList<ESource*> enabledCalendars()
    {
        QList<ESource*> sources;
        GList* listed = e_source_registry_list_enabled(connectedRegistry(), E_SOURCE_EXTENSION_CALENDAR);
        for (GList* item = listed; item; item = item->next) {
            auto* source = static_cast<ESource*>(item->data);
            // Birthdays come from the address book and are no meetings.
            if (backendName(source) == QLatin1String("contacts"))
                continue;
            sources.append(static_cast<ESource*>(g_object_ref(source)));
        }
        g_list_free_full(listed, g_object_unref);
        return sources;
    }

    // The open client of `source`, connecting it the first time; null, with
    // `failure` set, when it does not connect.
    ECalClient* client(ESource* source, QString* failure)
    {
        const QString uid = text(e_source_get_uid(source));
        if (ECalClient* open = clients.value(uid))
            return open;
        GError* error = nullptr;
        EClient* connected
            = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kConnectSeconds, nullptr, &error);
        if (!connected) {
            *failure = errorText(error);
            qCWarning(lcEdsSource, "The calendar %s does not open: %s", qUtf8Printable(uid), qUtf8Printable(*failure));
            return nullptr;
        }
        auto* calendar = E_CAL_CLIENT(connected);
        e_cal_client_set_default_timezone(calendar, i_cal_timezone_get_utc_timezone());
        clients.insert(uid, calendar);
        return calendar;
    }

    // Clients of calendars that were removed or disabled are closed.
    void forgetOthers(const QList<ESource*>& sources)
    {
        QSet<QString> current;
        for (ESource* source : sources)
            current.insert(text(e_source_get_uid(source)));
        for (auto it = clients.begin(); it != clients.end();) {
            if (current.contains(it.key())) {
                ++it;
            } else {
                g_object_unref(it.value());
                it = clients.erase(it);
            }
        }
    }

    GMainContext* context;
    GDBusConnection* bus = nullptr;
    ESourceRegistry* registry = nullptr;
    QHash<QString, ECalClient*> clients;
};

EdsCalendarSource::EdsCalendarSource()
    : m_server(std::make_unique<Server>())
{
}

EdsCalendarSource::~EdsCalendarSource() = default;

CalendarSource::Access EdsCalendarSource::access()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return Access::absent;
    const QString name = QString::fromLatin1(kRegistryBusName);
    if (bus.interface()->isServiceRegistered(name).value())
        return Access::readable;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name) ? Access::readable : Access::absent;
}

QList<CalendarInfo> EdsCalendarSource::calendars()
{
    std::lock_guard lock(m_mutex);
    const Server::Scope scope(*m_server);
    const QList<ESource*> sources = m_server->enabledCalendars();
    m_server->forgetOthers(sources);
    QList<CalendarInfo> calendars;
    for (ESource* source : sources) {
        CalendarInfo calendar;
        calendar.id = text(e_source_get_uid(source));
        calendar.title = takeText(e_source_dup_display_name(source));
        auto* selectable = E_SOURCE_SELECTABLE(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        const QString color = takeText(e_source_selectable_dup_color(selectable)).trimmed();
        calendar.color = QColor::isValidColorName(color) ? color : CalendarInfo::defaultColor();
        calendar.isSubscribed = backendName(source) == QLatin1String("webcal");
        QString failure;
        if (ECalClient* client = m_server->client(source, &failure))
            calendar.allowsContentModifications = !e_client_is_readonly(E_CLIENT(client));
        calendars.append(calendar);
        g_object_unref(source);
    }
    return calendars;
}

QList<Meeting> EdsCalendarSource::occurrences(const QDateTime& from, const QDateTime& to)
{
    std::lock_guard lock(m_mutex);
    const Server::Scope scope(*m_server);
    const QList<ESource*> sources = m_server->enabledCalendars();
    m_server->forgetOthers(sources);
    QList<Meeting> meetings;
    QString failure;
    int opened = 0;
    for (ESource* source : sources) {
        if (ECalClient* client = m_server->client(source, &failure)) {
            ++opened;
            Occurrences collected {takeText(e_source_dup_display_name(source)), text(e_source_get_uid(source)),
                &meetings};
            e_cal_client_generate_instances_sync(
                client, from.toSecsSinceEpoch(), to.toSecsSinceEpoch(), nullptr, collectInstance, &collected);
        }
        g_object_unref(source);
    }
    // One calendar that does not open (an account offline) leaves the others
    // to be read; none opening is a failed query.
    if (opened == 0 && !sources.isEmpty())
        throw CalendarError::eventQueryFailedError(failure);
    return meetings;
}

} // namespace CalendarIntegration
