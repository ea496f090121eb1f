#include "Features/Recording/LevelsListener.h"

#include <algorithm>
#include <cmath>

namespace Recording {

LevelsListener::~LevelsListener()
{
    if (m_stream)
        m_stream->unsubscribe();
}

void LevelsListener::start(LevelStreamPtr stream)
{
    if (m_stream)
        m_stream->unsubscribe();
    m_stream = std::move(stream);
    if (m_stream)
        m_stream->subscribe(this, [this](float level) { receive(level); });
}

void LevelsListener::cancel()
{
    if (m_stream)
        m_stream->unsubscribe();
    m_stream.reset();
    m_recentEMA.reset();
    if (m_currentLevel != 0) {
        m_currentLevel = 0;
        Q_EMIT currentLevelChanged();
    }
}

void LevelsListener::receive(float level)
{
    float smoothed = -100.f;
    if (std::isfinite(level)) {
        if (!m_recentEMA)
            smoothed = std::fabs(level) < 100.f ? level : -100.f;
        else
            smoothed = std::max(0.75f * level + 0.25f * *m_recentEMA, -100.f);
    }
    const float exact = (smoothed + 60.f) * 100.f / 60.f;
    const int percentage = std::isfinite(exact) ? std::clamp(static_cast<int>(exact), 0, 100) : 0;
    const int bars = levelsCount * percentage / 100;
    if (bars != m_currentLevel) {
        m_currentLevel = bars;
        Q_EMIT currentLevelChanged();
    }
    m_recentEMA = smoothed;
}

} // namespace Recording
