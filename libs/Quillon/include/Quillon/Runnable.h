#pragma once

#include "Quillon/Cancellable.h"

#include "Core/Channel.h"

namespace Quillon {

// Long work that reports `Update`s while it runs.
//
// `start` receives the producer end of the update stream. It pushes updates,
// then ends the stream exactly once: `finish()` on success, `fail(error)` on
// failure (a `Core::Error` whose message the user reads). It may run the
// work to its end before returning (plain sequential code: an `Activity`
// calls it on a worker thread, never on the main thread) or hand the work on
// and return early; the stream, not the return, tells the outcome.
//
// The work stops when either `cancel()` is called or the consumer stops
// listening, which raises `continuation.stopToken()`; watch the token (with a
// std::stop_callback where waiting is not a loop). The stream's termination
// handler belongs to whoever runs the runnable; do not replace it.
template <typename Update> class Runnable : public Cancellable {
public:
    using UpdateType = Update;

    virtual void start(Core::Channel<Update> continuation) = 0;
};

} // namespace Quillon
