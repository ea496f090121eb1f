#pragma once

#include <functional>

namespace Quillon::Workers {

// Runs `work` on a thread of the activities' own pool, so that runnables can
// be plain blocking code without starving QtConcurrent's global pool. When
// the application object is destroyed while `work` still runs, `stop` is
// called (from the destroying thread) and shutdown waits a little for the
// work to end, so quitting in the middle of a download does not hang.
void start(std::function<void()> work, std::function<void()> stop);

} // namespace Quillon::Workers
