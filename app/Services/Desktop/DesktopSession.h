#pragma once

#include <QString>

// A Wayland session: the application runs on XWayland there, where key
// grabs and synthetic keys reach only other X11 windows.
bool isWaylandSession();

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
