#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace Cleanup {

// Starts the clean-up manager's timers. Tests hand in one that moves only
// when told, so a day's schedule runs at once.
class Timers {
public:
    // A running timer; dropping it stops it.
    class Timer {
    public:
        virtual ~Timer() = default;
    };

    virtual ~Timers() = default;

    // Calls `fire` on the calling thread's event loop after `interval`, and
    // again every `interval` when `repeats`.
    virtual std::unique_ptr<Timer> start(
        std::chrono::milliseconds interval, bool repeats, std::function<void()> fire) const;
};

} // namespace Cleanup
