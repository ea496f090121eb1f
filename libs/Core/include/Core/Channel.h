#pragma once

#include "Core/Error.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace Core {

// How a stream ended.
enum class Termination {
    Finished, // the producer finished normally
    Failed, // the producer ended with an error
    Cancelled, // the consumer stopped listening
};

// The one asynchronous-stream type: a producer pushes events, then finishes
// or fails; a consumer either pulls them (`next`, blocking, for worker
// threads) or subscribes a receiver object (`onReceive`), whose callbacks run
// on the receiver's thread and stop when it is destroyed. Cancelling the
// consumer end raises the stop token the producer watches.
//
// A `Channel` is a cheap handle: copies share one stream, so the producer
// and the consumer each keep a copy.
template <typename T> class Channel {
public:
    using ItemHandler = std::function<void(const T&)>;
    // Called once at the end; `error` is null for a normal finish.
    using EndHandler = std::function<void(std::exception_ptr error)>;

    Channel()
        : m_state(std::make_shared<State>())
    {
    }

    // ---- producer end ----

    // Queues an event. Returns false (and drops it) once the stream ended or
    // the consumer cancelled, so a producer can stop early.
    bool push(T item)
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->ended)
                return false;
            m_state->items.push_back(std::move(item));
        }
        m_state->wake.notify_all();
        scheduleDelivery(m_state);
        return true;
    }

    void finish() { end(m_state, Termination::Finished, nullptr); }

    void fail(std::exception_ptr error) { end(m_state, Termination::Failed, std::move(error)); }

    template <typename E> void fail(E error) { fail(std::make_exception_ptr(std::move(error))); }

    // Raised when the consumer cancels; long work checks it between steps.
    std::stop_token stopToken() const { return m_state->stop.get_token(); }
    bool isCancelled() const { return m_state->stop.stop_requested(); }

    // Called once, on the thread that ends the stream, however it ends.
    void onTermination(std::function<void(Termination)> handler)
    {
        std::optional<Termination> already;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->ended)
                already = m_state->termination;
            else
                m_state->onTermination = std::move(handler);
        }
        if (already && handler)
            handler(*already);
    }

    // ---- consumer end ----

    // Blocks until the next event. Returns nothing at the end of the stream
    // or after `cancel`; rethrows the error a failed stream ended with.
    std::optional<T> next()
    {
        std::unique_lock lock(m_state->mutex);
        m_state->wake.wait(lock, [this] { return !m_state->items.empty() || m_state->ended; });
        if (!m_state->items.empty()) {
            T item = std::move(m_state->items.front());
            m_state->items.pop_front();
            return item;
        }
        if (m_state->failure)
            std::rethrow_exception(m_state->failure);
        return std::nullopt;
    }

    // Waits until `next` would return at once (an event is queued or the
    // stream ended), or until `deadline`; false when the deadline came
    // first. Lets a consumer bound how long it waits for a producer.
    template <typename Clock, typename Duration>
    bool waitUntilReady(const std::chrono::time_point<Clock, Duration>& deadline) const
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->wake.wait_until(lock, deadline, [this] { return !m_state->items.empty() || m_state->ended; });
    }

    // Delivers every event, including those already queued, to `onItem` on
    // `receiver`'s thread, then `onEnd` once. Destroying `receiver` cancels
    // the stream.
    void onReceive(QObject* receiver, ItemHandler onItem, EndHandler onEnd = {})
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->receiver = receiver;
            m_state->onItem = std::move(onItem);
            m_state->onEnd = std::move(onEnd);
            m_state->hasReceiver = true;
        }
        std::weak_ptr<State> weak = m_state;
        auto connection = QObject::connect(receiver, &QObject::destroyed, [weak] {
            if (auto state = weak.lock())
                end(state, Termination::Cancelled, nullptr);
        });
        bool endedAlready = false;
        {
            std::lock_guard lock(m_state->mutex);
            endedAlready = m_state->ended;
            if (!endedAlready)
                m_state->receiverWatch = connection;
        }
        // A long-lived receiver of many streams keeps no connection per
        // stream that has ended.
        if (endedAlready)
            QObject::disconnect(connection);
        scheduleDelivery(m_state);
    }

    // Stops listening: queued events are dropped and the producer is told.
    void cancel() { end(m_state, Termination::Cancelled, nullptr); }

    bool isEnded() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->ended;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<T> items;
        bool ended = false;
        Termination termination = Termination::Finished;
        std::exception_ptr failure;
        std::stop_source stop;
        std::function<void(Termination)> onTermination;

        bool hasReceiver = false;
        bool deliveryScheduled = false;
        bool endDelivered = false;
        QPointer<QObject> receiver;
        QMetaObject::Connection receiverWatch; // cancels the stream when the receiver goes
        ItemHandler onItem;
        EndHandler onEnd;
    };

    static void end(const std::shared_ptr<State>& state, Termination how, std::exception_ptr error)
    {
        std::function<void(Termination)> onTermination;
        QMetaObject::Connection receiverWatch;
        {
            std::lock_guard lock(state->mutex);
            if (state->ended)
                return;
            receiverWatch = std::exchange(state->receiverWatch, {});
            state->ended = true;
            state->termination = how;
            state->failure = std::move(error);
            if (how == Termination::Cancelled) {
                state->items.clear();
                state->endDelivered = true; // a consumer that cancelled wants no callback
            }
            onTermination = std::move(state->onTermination);
        }
        state->wake.notify_all();
        if (how == Termination::Cancelled)
            state->stop.request_stop();
        if (onTermination)
            onTermination(how);
        // The end is posted while the watch on the receiver still stands: a
        // receiver being destroyed on its own thread meanwhile waits in the
        // watch for the lock that the post holds, so it cannot go away
        // between the check and the post (and it discards the posted end).
        // Dropped first, the watch would no longer hold it back.
        scheduleDelivery(state);
        QObject::disconnect(receiverWatch);
    }

    static void scheduleDelivery(const std::shared_ptr<State>& state)
    {
        // Posted under the lock: a receiver being destroyed on its own thread
        // first runs its `destroyed` handler, which needs this lock, so it
        // cannot go away between the check and the post (and its destructor
        // discards the posted event).
        std::lock_guard lock(state->mutex);
        if (!state->hasReceiver || state->deliveryScheduled || !state->receiver)
            return;
        state->deliveryScheduled = true;
        QMetaObject::invokeMethod(
            state->receiver.data(), [state] { deliver(state); }, Qt::QueuedConnection);
    }

    // Runs on the receiver's thread.
    static void deliver(const std::shared_ptr<State>& state)
    {
        for (;;) {
            std::optional<T> item;
            bool deliverEnd = false;
            std::exception_ptr failure;
            ItemHandler onItem;
            EndHandler onEnd;
            {
                std::lock_guard lock(state->mutex);
                if (!state->items.empty()) {
                    item = std::move(state->items.front());
                    state->items.pop_front();
                    onItem = state->onItem;
                } else {
                    state->deliveryScheduled = false;
                    if (state->ended && !state->endDelivered) {
                        state->endDelivered = true;
                        deliverEnd = true;
                        failure = state->failure;
                        onEnd = std::move(state->onEnd);
                    }
                }
            }
            if (item) {
                if (onItem)
                    onItem(*item);
                continue;
            }
            if (deliverEnd && onEnd)
                onEnd(failure);
            return;
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace Core
