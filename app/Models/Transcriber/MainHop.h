#pragma once

#include "Core/Error.h"
#include "Core/MainThread.h"

#include <QFuture>

#include <exception>
#include <future>
#include <type_traits>
#include <utility>

// How the run's worker reaches the main thread, where the job's observable
// state lives: `onMain` runs a function there and waits for its result (or
// rethrows what it threw); `await` waits off the main thread for a QFuture
// that the main thread completes.
namespace TranscriberMain {

template <typename F> auto onMain(F&& f) -> std::invoke_result_t<std::decay_t<F>>
{
    using R = std::invoke_result_t<std::decay_t<F>>;
    if (Core::isMainThread())
        return f();
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> result = promise->get_future();
    Core::postToMain([promise, fn = std::forward<F>(f)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                promise->set_value();
            } else {
                promise->set_value(fn());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return result.get();
}

template <typename T> T await(QFuture<T> future)
{
    future.waitForFinished(); // rethrows the failure the future holds
    if constexpr (std::is_void_v<T>) {
        if (future.isCanceled())
            throw Core::Error(QStringLiteral("The job's store did not finish an operation."));
        return;
    } else {
        if (future.isCanceled() || future.resultCount() == 0)
            throw Core::Error(QStringLiteral("The job's store did not finish an operation."));
        return future.result();
    }
}

} // namespace TranscriberMain
