#include "Core/MonotonicClock.h"

#include <condition_variable>
#include <mutex>

namespace Core {

namespace {

class SteadyClock final : public MonotonicClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

    bool sleepFor(Duration duration, std::stop_token stop) const override
    {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // Nothing but the stop token wakes it before the time is up.
        wake.wait_for(lock, stop, duration, [] { return false; });
        return !stop.stop_requested();
    }
};

} // namespace

const MonotonicClock& MonotonicClock::system()
{
    static const SteadyClock clock;
    return clock;
}

} // namespace Core
