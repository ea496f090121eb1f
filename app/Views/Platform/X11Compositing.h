#pragma once

namespace Views::X11 {

// Whether a compositing manager runs on the X display of $DISPLAY (it owns
// the screen's _NET_WM_CM selection): only then are translucent windows
// blended with what lies below them and window opacity honoured; without
// one, a translucent window's clear pixels show black.
bool compositorRuns();

} // namespace Views::X11
