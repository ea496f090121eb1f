#pragma once

#include <chrono>
#include <functional>

namespace TestSupport {

// Pumps the current thread's event loop until `condition` holds or `timeout`
// passes; returns the condition's last value. Tests wait with this, never
// with fixed sleeps.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Pumps the event loop for all events already posted (and those they post),
// without waiting for anything new.
void processPendingEvents();

} // namespace TestSupport
