#pragma once

#include <QFuture>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace Core {

// Starts `work` on a thread of the pool behind the serial executors, which
// grows when all its threads are busy.
void startInBackground(std::function<void()> work);

// Runs `f` off the calling thread and hands back the future of its result
// (or of what it threw).
//
// For work that blocks, above all on the main thread. QtConcurrent::run's
// global pool has only as many threads as the machine has cores, and the
// main thread waits on that pool itself (Qt's painting shares large fills
// and image conversions out over it): on a two-core machine two pieces of
// work waiting for the main thread there freeze the application.
template <typename F> auto runBlocking(F&& f) -> QFuture<std::invoke_result_t<std::decay_t<F>>>
{
    using R = std::invoke_result_t<std::decay_t<F>>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    startInBackground([promise, fn = std::forward<F>(f)]() mutable {
        try {
            if constexpr (std::is_void_v<R>)
                fn();
            else
                promise->addResult(fn());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace Core
