#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

namespace Core {

// Runs submitted work strictly in order, one piece at a time. An actor-like
// object owns one and touches its state only from work it posts here, so
// that state never needs a lock of its own.
//
// Executors hold no thread of their own: while one has work, it borrows a
// thread from a shared pool that grows when every thread is busy (so work
// that blocks never starves another executor) and lets idle threads go. An
// application with hundreds of idle actors therefore keeps no idle threads
// for them.
//
// Destruction waits until everything already posted has run.
class SerialExecutor {
public:
    explicit SerialExecutor(QString name = {});
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues `work`; returns at once. An exception it throws is logged and
    // the executor goes on with the next work.
    void post(std::function<void()> work);

    // Queues `f` and hands back a future of its result (or of what it threw).
    template <typename F> auto submit(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>>
    {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto future = task->get_future();
        post([task] { (*task)(); });
        return future;
    }

    // Runs `f` on the executor and waits for it. Called from the executor's
    // own thread it runs `f` in place instead of deadlocking.
    template <typename F> auto sync(F&& f) -> std::invoke_result_t<std::decay_t<F>>
    {
        if (isCurrent())
            return f();
        return submit(std::forward<F>(f)).get();
    }

    // Blocks until everything posted before this call has run.
    void drain();

    // True when called from work running on this executor.
    bool isCurrent() const;

    const QString& name() const { return m_name; }

private:
    // Shared with the pool thread that runs it, so that an executor released
    // from its own work lets that thread finish the queue on its own.
    struct Queue {
        QByteArray threadName;
        std::mutex mutex;
        std::condition_variable idle;
        std::deque<std::function<void()>> work;
        bool running = false;
    };
    static void run(const std::shared_ptr<Queue>& queue);

    QString m_name;
    std::shared_ptr<Queue> m_queue;
};

} // namespace Core
