#pragma once

#include <QString>

#include <memory>

// The platform's power management, as far as keeping the computer awake goes.
class SleepInhibitor {
public:
    // Keeps the computer from idle sleep until it is destroyed.
    class Lock {
    public:
        virtual ~Lock() = default;
    };

    virtual ~SleepInhibitor() = default;

    // Takes a lock named by `reason`; nullptr when the platform refused or
    // cannot be reached (the implementation logs why). Returns promptly.
    virtual std::unique_ptr<Lock> inhibit(const QString& reason) = 0;
};
