/*
 * Switches off exit-on-close on GLib's per-process session bus connection.
 */
#include "GLibSessionBus.h"

#include <gio/gio.h>

void TestSupport::keepProcessWhenSessionBusCloses()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // Other holders share this object, flag included.
    g_object_unref(bus);
}
