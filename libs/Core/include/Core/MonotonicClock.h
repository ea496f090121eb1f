#pragma once

#include <chrono>
#include <stop_token>

namespace Core {

// The clock that timed steps (retries, time-outs, tails of a recording) read
// and sleep on. It only moves forward; a sleep ends early when its stop token
// is requested, so a stopped task never waits out its sleep. Code that times
// its steps takes one, so tests can run it on a `ManualClock`.
class MonotonicClock {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~MonotonicClock() = default;

    virtual TimePoint now() const = 0;
    // Sleeps for `duration`. Answers false, as soon as it happens, when `stop`
    // is requested first (at once when it already is).
    virtual bool sleepFor(Duration duration, std::stop_token stop) const = 0;

    // The machine's steady clock.
    static const MonotonicClock& system();
};

} // namespace Core
