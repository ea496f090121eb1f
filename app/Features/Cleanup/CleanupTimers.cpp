/*
 * Implements Timers on QTimer: each call to start gives its own running timer, which fires through
 * the event loop of the thread that started it.
 */
#include "Features/Cleanup/CleanupTimers.h"

#include <QTimer>

namespace Cleanup {

namespace {

class EventLoopTimer final : public Timers::Timer {
public:
    EventLoopTimer(std::chrono::milliseconds interval, bool repeats, std::function<void()> fire)
    {
        m_timer.setSingleShot(!repeats);
        m_timer.setInterval(interval);
        // With the timer as its own context, the callback ends with it.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(fire));
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<Timers::Timer> Timers::start(
    std::chrono::milliseconds interval, bool repeats, std::function<void()> fire) const
{
    return std::make_unique<EventLoopTimer>(interval, repeats, std::move(fire));
}

} // namespace Cleanup
