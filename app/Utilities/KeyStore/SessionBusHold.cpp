/*
 * Takes a reference to GLib's session bus connection on construction and releases it on
 * destruction.
 */
#include "Utilities/KeyStore/SessionBusHold.h"

#include <QLoggingCategory>

#include <gio/gio.h>

namespace {
Q_LOGGING_CATEGORY(lcSessionBusHold, "orvanta.KeyStore.bus")
}

SessionBusHold::SessionBusHold()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        qCWarning(lcSessionBusHold, "No session bus for the key store: %s", error ? error->message : "unknown");
        g_clear_error(&error);
        return;
    }
    // GLib switches exit-on-close on for connections from g_bus_get_sync, so it has to be turned
    // off explicitly.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    m_connection = bus;
}

SessionBusHold::~SessionBusHold()
{
    if (m_connection)
        g_object_unref(static_cast<GDBusConnection*>(m_connection));
}
