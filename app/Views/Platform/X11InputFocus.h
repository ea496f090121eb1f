#pragma once

#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace Views::X11 {

// The window that has the X keyboard focus now; none without a display or
// when the focus is on nothing or the root.
std::optional<quint32> inputFocus();

// The WM_CLASS (instance and class names) of the window with the keyboard
// focus, or of its nearest ancestor that has one, as a program's toolkit may
// focus a window inside its own; empty when none can be told.
QStringList focusedWindowClass();

// Gives the keyboard focus back to `window`: through the window manager
// (_NET_ACTIVE_WINDOW) where it supports that, so the window is also
// raised and activated, else straight to the X server.
void giveInputFocus(quint32 window);

} // namespace Views::X11
