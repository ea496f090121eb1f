#pragma once

#include <QString>

// A Wayland session: the application runs on XWayland there, where key
// grabs and synthetic keys reach only other X11 windows.
bool isWaylandSession();

// The window system the application draws on, as the log and the About page
// say it: "Wayland (wayland-1)", "X11 (:0)", or "X11 (:0), under Wayland"
// for XWayland. `platform` is the toolkit's plug-in ("wayland", "xcb"); any
// other is named as it is.
QString windowSystem(const QString& platform, const QString& display, const QString& waylandDisplay);

// What the window tells a user whose desktop gives applications no global
// shortcut (a Wayland session without the desktop portal's shortcuts): the
// commands to bind to keys instead, and where the desktop binds them.
namespace ShortcutAdvice {

// For the desktop `currentDesktop` names (XDG_CURRENT_DESKTOP, such as
// "GNOME" or "ubuntu:GNOME" or "KDE").
QString bindCommands(const QString& currentDesktop);
// For this session's desktop.
QString bindCommands();

} // namespace ShortcutAdvice
