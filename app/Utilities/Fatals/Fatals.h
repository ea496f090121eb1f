#pragma once

#include <QString>

#include <source_location>

// The single way the application stops on a state it cannot continue from.
// Shows `because` in a modal critical alert on the main thread, waits until
// the user dismissed it, then ends the process with "Fatal error: " and the
// reason on standard error and in the application's log. Callable from any
// thread.
[[noreturn]] void die(const QString& because, std::source_location where = std::source_location::current());
