#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <utility>

namespace Core {

// True on the thread that runs the application's event loop.
bool isMainThread();

// Hands `f` to the main thread's event loop. Workers use this to publish
// state that the interface observes; it never runs `f` synchronously, even
// when already on the main thread, so callers see a consistent order.
template <typename F>
void postToMain(F&& f)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f), Qt::QueuedConnection);
}

// Hands `f` to the thread of `context`; dropped when `context` is destroyed
// before the event is delivered, so no callback reaches a dead object.
template <typename F>
void postTo(QObject* context, F&& f)
{
    QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
}

} // namespace Core
