#include "Screens/Transcript/Models/VideoSplit.h"

#include "Models/Settings/General.h"

#include <algorithm>
#include <cmath>

namespace TranscriptView {

VideoSplit::Layout VideoSplit::layout(double ratio, bool collapsed, bool hasVideo, bool detached, int height)
{
    height = std::max(0, height);
    Layout parts;
    parts.content = height;
    if (!hasVideo || detached)
        return parts;
    parts.barShown = true;
    const int room = std::max(0, height - barThickness);
    if (!collapsed) {
        parts.paneShown = true;
        // The pane's share less half the bar, plus its extra; the content
        // takes what is left, so the three fill the height exactly.
        const double wanted = std::isfinite(ratio) ? ratio * height - barThickness / 2.0 + paneExtra : 0;
        parts.pane = std::clamp(int(std::lround(wanted)), 0, room);
    }
    parts.content = room - parts.pane;
    return parts;
}

VideoSplit::VideoSplit(SettingsSections::General* general, QObject* parent)
    : QObject(parent)
    , m_general(general)
{
}

void VideoSplit::restore()
{
    m_collapsed = m_general && m_general->videoPlayerCollapsed();
    m_ratio = m_collapsed ? collapsedRatio : initialRatio;
    Q_EMIT changed();
}

VideoSplit::Motion VideoSplit::drag(double translation, double height)
{
    if (!(height > 0) || !std::isfinite(translation))
        return Motion::none;
    return request(std::min(translation / height + m_ratio, largestRatio));
}

VideoSplit::Motion VideoSplit::tap()
{
    if (!m_collapsed)
        return Motion::none;
    return request(tapRatio);
}

VideoSplit::Motion VideoSplit::request(double ratio)
{
    if (std::isnan(ratio))
        return Motion::none;
    Motion motion = Motion::none;
    if (m_collapsed) {
        if (ratio < minimumRatio) {
            m_collapsed = false;
            m_ratio = minimumRatio;
            motion = Motion::spring;
        }
    } else if (ratio < collapseBelow) {
        m_ratio = collapsedRatio;
        m_collapsed = true;
        motion = Motion::spring;
    } else if (ratio < minimumRatio) {
        m_ratio = minimumRatio;
        motion = Motion::instant;
    } else {
        m_ratio = ratio;
        motion = Motion::instant;
    }
    if (m_general)
        m_general->setVideoPlayerCollapsed(m_collapsed);
    if (motion != Motion::none)
        Q_EMIT changed();
    return motion;
}

} // namespace TranscriptView
