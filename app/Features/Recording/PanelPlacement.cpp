#include "Features/Recording/PanelPlacement.h"

namespace MeetingRecording::PanelPlacement {

bool acceptsShow(Recording::State::Kind state)
{
    return state == Recording::State::idle || state == Recording::State::starting
        || state == Recording::State::finished;
}

QRect topRightFrame(const QRect& available, const QSize& size)
{
    const int x = available.x() + available.width() - size.width() - margin;
    const int y = available.y() + margin;
    return {QPoint(x, y), size};
}

} // namespace MeetingRecording::PanelPlacement
