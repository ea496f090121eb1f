/*
 * Keeps the last gesture's time and an armed flag; a try clears the flag before checking the time,
 * so a late one spends the gesture too.
 */
#include "Features/Summarization/Utilities/UserGestureGate.h"

namespace Summarization {

UserGestureGate::UserGestureGate(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

void UserGestureGate::noteGesture()
{
    m_lastGesture = m_clock();
    m_armed = true;
}

bool UserGestureGate::consume()
{
    if (!m_armed)
        return false;
    m_armed = false;
    return m_clock() - m_lastGesture <= window;
}

} // namespace Summarization
