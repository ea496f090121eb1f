#pragma once

#include "Core/MonotonicClock.h"

#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>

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
        const auto deadline = m_deadlines.insert(end);
        m_moved.notify_all();
        const bool reached = m_moved.wait(lock, stop, [&] { return m_now >= end; });
        m_deadlines.erase(deadline);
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

    // How many sleeps are waiting for the time to move; one whose end has
    // come no longer counts, even before its sleeper woke.
    int sleepers() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::distance(m_deadlines.upper_bound(m_now), m_deadlines.end()));
    }

    // When the first sleep still waiting ends.
    std::optional<TimePoint> nextDeadline() const
    {
        std::lock_guard lock(m_mutex);
        const auto next = m_deadlines.upper_bound(m_now);
        if (next == m_deadlines.end())
            return std::nullopt;
        return *next;
    }

private:
    const bool m_advancesWhenSleeping;
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_moved;
    mutable TimePoint m_now{};
    mutable std::multiset<TimePoint> m_deadlines;
};

} // namespace Core
