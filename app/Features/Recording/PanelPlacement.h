#pragma once

#include "Features/Recording/Models/State.h"

#include <QRect>
#include <QSize>

// Where the floating meeting panel goes and when it may open, apart from
// its window.
namespace MeetingRecording::PanelPlacement {

// Between the panel and the screen's usable top and right edges.
inline constexpr int margin = 20;

// The panel opens only while the recorder is free: idle, just starting from
// the tray, or holding a finished recording.
bool acceptsShow(Recording::State::Kind state);

// The frame of `size` whose top-right corner lies `margin` inside the top
// right of `available`.
QRect topRightFrame(const QRect& available, const QSize& size);

} // namespace MeetingRecording::PanelPlacement
