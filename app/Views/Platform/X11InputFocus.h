#pragma once

#include <QtGlobal>

#include <optional>

namespace Views::X11 {

// The window that has the X keyboard focus now; none without a display or
// when the focus is on nothing or the root.
std::optional<quint32> inputFocus();

// Gives the keyboard focus back to `window`: through the window manager
// (_NET_ACTIVE_WINDOW) where it supports that, so the window is also
// raised and activated, else straight to the X server.
void giveInputFocus(quint32 window);

} // namespace Views::X11
