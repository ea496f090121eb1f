#pragma once

#include "Core/MonotonicClock.h"

#include <condition_variable>
#include <mutex>

namespace Core {

// A clock for tests that moves only when told. Made with
// `advancesWhenSleeping`, every sleep moves the time to its own end at once,
// so a timed loop runs through without the test stepping it; otherwise a
// sleep waits for `advance`.
class ManualClock final : public MonotonicClock {
public:
    explicit ManualClock(bool advancesWhenSleeping = false)
        : m_advancesWhenSleeping(advancesWhenSleeping)
    {
    }

    TimePoint now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }

    bool sleepFor(Duration duration, std::stop_token stop) const override
    {
        std::unique_lock lock(m_mutex);
        if (stop.stop_requested())
            return false;
        const TimePoint end = m_now + duration;
        if (m_advancesWhenSleeping) {
            m_now = std::max(m_now, end);
            m_moved.notify_all();
            return true;
        }
        ++m_sleepers;
        m_moved.notify_all();
        const bool reached = m_moved.wait(lock, stop, [&] { return m_now >= end; });
        --m_sleepers;
        return reached;
    }

    void advance(Duration duration)
    {
        {
            std::lock_guard lock(m_mutex);
            m_now += duration;
        }
        m_moved.notify_all();
    }

    // How many sleeps are waiting for the time to move.
    int sleepers() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleepers;
    }

private:
    const bool m_advancesWhenSleeping;
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_moved;
    mutable TimePoint m_now{};
    mutable int m_sleepers = 0;
};

} // namespace Core
