#pragma once

// A Wayland session: the application runs on XWayland there, where key
// grabs and synthetic keys reach only other X11 windows.
bool isWaylandSession();
