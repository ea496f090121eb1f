/*
 * Polls a condition on the calling thread until a deadline, and turns stored exceptions into text.
 * waitFor measures time with continuousNow and sleeps in pause, which a stop request cuts short.
 * Cancellation is thrown, so it shares one logging exit with a condition that throws.
 */
#include "Utilities/AsyncUtils/AsyncUtils.h"

#include "Core/Error.h"

#include <QException>
#include <QLoggingCategory>

#include <condition_variable>
#include <exception>
#include <mutex>

#include <time.h>

namespace AsyncUtils {

namespace {

Q_LOGGING_CATEGORY(lcAsyncUtils, "orvanta.AsyncUtils")

constexpr std::chrono::milliseconds pollInterval(5);

// CLOCK_BOOTTIME: monotonic, and unlike the steady clock it counts the
// time the machine spent suspended.
std::chrono::nanoseconds continuousNow()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Pauses for one poll interval; false when the wait was cancelled.
bool pause(const std::stop_token& stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is constantly false, so wait_for returns false both at the interval and on a
    // stop; stop_requested tells the two apart.
    return !wake.wait_for(lock, stop, pollInterval, [] { return false; }) && !stop.stop_requested();
}

} // namespace

bool waitFor(std::chrono::nanoseconds timeout, const std::function<bool()>& condition, std::stop_token stop)
{
    try {
        const auto deadline = continuousNow() + timeout;
        // With a 12 ms timeout and a quick condition, tests fall near 0, 5 and 10 ms and the last
        // near 15, as a pause is not shortened to fit the deadline.
        while (continuousNow() < deadline) {
            if (condition())
                return true;
            if (!pause(stop))
                throw Core::CancelledError();
        }
        return condition();
    } catch (...) {
        qCCritical(lcAsyncUtils).noquote() << QStringLiteral("Error while waiting on condition, err=%1")
                                                  .arg(Core::messageOf(std::current_exception()));
        return false;
    }
}

} // namespace AsyncUtils

namespace AsyncUtils {

QString failureText(const std::exception_ptr& error)
{
    // A null pointer skips the rethrow, which would be undefined for it, and gives an empty text.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        return Core::messageOf(wrapped.exception());
    } catch (...) {
        return Core::messageOf(std::current_exception());
    }
    return {};
}

} // namespace AsyncUtils
