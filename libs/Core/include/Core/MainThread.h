#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace Core {

// True on the thread that runs the application's event loop.
bool isMainThread();

namespace Detail {

// Qt keeps a posted function until both the event and the poster have let go
// of it. When the receiving thread runs it quickly, the poster's release
// comes last and destroys it, with everything it captured, on the posting
// thread: a job handed to the main thread to be let go of there would end on
// the worker instead. The wrapper destroys the function right after it ran,
// on the thread that ran it.
//
// A function that never ran is still there when the application object goes,
// and Qt deletes it while holding the lock of the thread's posted events; a
// QObject it held the last reference to would take that lock again in its
// destruction and hang the quit. The process is ending then: it is left to
// the system rather than destroyed.
template <typename F>
auto destroyedWhereRun(F&& f)
{
    using Held = std::optional<std::decay_t<F>>;
    const std::shared_ptr<Held> held(new Held(std::forward<F>(f)), [](Held* unrun) {
        if (unrun->has_value() && QCoreApplication::closingDown())
            return;
        delete unrun;
    });
    return [held] {
        (**held)();
        held->reset();
    };
}

} // namespace Detail

// Hands `f` to the main thread's event loop. Workers use this to publish
// state that the interface observes; it never runs `f` synchronously, even
// when already on the main thread, so callers see a consistent order. `f`
// and what it captured are destroyed on the main thread once it has run.
template <typename F>
void postToMain(F&& f)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), Detail::destroyedWhereRun(std::forward<F>(f)), Qt::QueuedConnection);
}

// Hands `f` to the thread of `context`, where it is also destroyed once it
// has run; dropped when `context` is destroyed before the event is
// delivered, so no callback reaches a dead object.
template <typename F>
void postTo(QObject* context, F&& f)
{
    QMetaObject::invokeMethod(context, Detail::destroyedWhereRun(std::forward<F>(f)), Qt::QueuedConnection);
}

} // namespace Core
