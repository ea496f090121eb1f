#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

namespace AsyncUtils {

// Waits, by polling every 5 ms, until `condition` holds or `timeout` has
// passed on the continuous clock (which keeps counting while the machine
// sleeps), and answers whether the condition held. The condition is tested
// on the calling thread, once more at the deadline, and exactly once for a
// zero timeout. A stop request on `stop` ends the wait at the next pause,
// and a condition that throws ends it too: both are logged and answer
// false. Never throws.
bool waitFor(std::chrono::nanoseconds timeout, const std::function<bool()>& condition, std::stop_token stop = {});

} // namespace AsyncUtils

#include <QString>

#include <exception>

namespace AsyncUtils {

// The text a person reads for a failure, also one that crossed from a
// worker of the thread pool inside the wrapper the pool puts around
// exceptions of its own making.
QString failureText(const std::exception_ptr& error);

} // namespace AsyncUtils
