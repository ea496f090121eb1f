#pragma once

#include <QTimer>

#include <memory>

namespace WatchFolders {

// Makes the watch folders' timers. Tests shorten the waits.
class MonitorTimers {
public:
    enum class Wait {
        // Gathers the events of one burst into one rescan.
        eventLatency,
        // Quiet time after a file's last change.
        debounce,
        // Before a file that cannot be read yet, or is still open for
        // writing, is looked at again.
        retry,
        // Between the two size reads of a completion check.
        sizeCheck,
        // Between rescans that catch events that never came.
        rescan,
        // Before monitoring starts again on other folders.
        restart,
    };

    virtual ~MonitorTimers() = default;

    // A stopped single-shot timer of `seconds` (repeating for `rescan`).
    virtual std::unique_ptr<QTimer> make(Wait wait, double seconds) const;
};

} // namespace WatchFolders
