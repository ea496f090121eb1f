#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A timer that runs one action once after a delay, on the thread that
// started it. Views that hide themselves after a while take a factory of
// these, so tests can fire the delay instead of waiting for it.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;

    // Starts over: an earlier pending action is dropped.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> action) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

using OneShotTimerFactory = std::function<std::unique_ptr<OneShotTimer>()>;

// Timers on the event loop.
OneShotTimerFactory eventLoopTimers();
