#pragma once

#include <functional>
#include <stop_token>

namespace Core {

// Runs `work` on the main thread and waits for it; in place when called
// there. Answers false, without running it, when `stop` is requested before
// the main thread took it up; work already running is waited for, as it
// refers to the caller's values.
bool runOnMain(const std::function<void()>& work, std::stop_token stop);

} // namespace Core
