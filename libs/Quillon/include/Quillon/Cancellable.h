#pragma once

namespace Quillon {

// Running work that can be asked to stop.
class Cancellable {
public:
    virtual ~Cancellable() = default;

    // Asks the work to stop and returns without waiting for it to end. Safe
    // from any thread, before the work started and after it ended (then it
    // does nothing).
    virtual void cancel() = 0;
};

} // namespace Quillon
