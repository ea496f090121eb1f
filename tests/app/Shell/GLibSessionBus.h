#pragma once

namespace TestSupport {

// GLib's shared connection to the session bus (the one the Secret Service
// client library uses) ends its process with SIGTERM once that bus goes away.
// A test that stops its private bus before it exits calls this first.
void keepProcessWhenSessionBusCloses();

} // namespace TestSupport
