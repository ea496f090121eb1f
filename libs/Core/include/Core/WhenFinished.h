#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

namespace Core {

// Runs `f(future)` on the thread of `context` once `future` has finished
// (or was cancelled), exactly once; nothing runs when `context` goes first.
// Call it on the thread of `context`.
//
// For futures another thread finishes, in place of `future.then(context, f)`:
// Qt 6.4 runs a `then` continuation at once when it finds the future
// finished and keeps it, and the finishing thread then runs the kept one a
// second time. That second run finds its result promise already moved away
// and crashes. A watcher hears of the end through the future's own lock, so
// the end reaches it once.
template <typename T, typename F>
void whenFinished(QFuture<T> future, QObject* context, F f)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, f = std::move(f)]() mutable {
        // Deleted later: the watcher is still emitting.
        watcher->deleteLater();
        f(watcher->future());
    });
    watcher->setFuture(std::move(future));
}

} // namespace Core
