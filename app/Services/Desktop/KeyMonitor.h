#pragma once

#include <functional>
#include <memory>

// Sees the paste chord (Ctrl+V, other modifiers allowed) typed in any
// window, without taking or changing it, and keeps nothing of what else
// is typed. Main thread.
class KeyMonitor {
public:
    // Watching lasts as long as this lives.
    class Watch {
    public:
        virtual ~Watch() = default;
    };

    virtual ~KeyMonitor() = default;

    // Calls `onPaste` on the main thread at every paste chord; none when
    // keys cannot be watched here.
    virtual std::unique_ptr<Watch> watchPaste(std::function<void()> onPaste) = 0;

    // The desktop's monitor once the application installed it; until then
    // there is none, and no watch is made.
    static KeyMonitor& shared();
    // Installs `monitor` (at start-up, a fake in tests); null puts back the
    // unavailable one. Answers the one it replaces.
    static std::unique_ptr<KeyMonitor> replaceShared(std::unique_ptr<KeyMonitor> monitor);
};
