#include "Views/Components/OneShotTimer.h"

#include <QTimer>

namespace {

class EventLoopTimer final : public OneShotTimer {
public:
    EventLoopTimer()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The action may stop or restart this timer, or destroy its owner.
            auto action = std::move(m_action);
            m_action = nullptr;
            if (action)
                action();
        });
    }

    void start(std::chrono::milliseconds delay, std::function<void()> action) override
    {
        m_action = std::move(action);
        m_timer.start(delay);
    }
    void stop() override
    {
        m_timer.stop();
        m_action = nullptr;
    }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_action;
};

} // namespace

OneShotTimerFactory eventLoopTimers()
{
    return [] { return std::make_unique<EventLoopTimer>(); };
}
