#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace Core {

// One worker thread that runs submitted work strictly in order. An
// actor-like object owns one and touches its state only from work it posts
// here, so that state never needs a lock of its own.
//
// Destruction runs everything already posted, then joins the thread.
class SerialExecutor {
public:
    explicit SerialExecutor(QString name = {});
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues `work`; returns at once.
    void post(std::function<void()> work);

    // Queues `f` and hands back a future of its result (or of what it threw).
    template <typename F>
    auto submit(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>>
    {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto future = task->get_future();
        post([task] { (*task)(); });
        return future;
    }

    // Runs `f` on the executor and waits for it. Called from the executor's
    // own thread it runs `f` in place instead of deadlocking.
    template <typename F>
    auto sync(F&& f) -> std::invoke_result_t<std::decay_t<F>>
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
    // Shared with the worker thread, so that an executor released from its
    // own work can let the thread finish on its own.
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> work;
        bool stopping = false;
    };
    static void loop(const std::shared_ptr<Queue>& queue);

    QString m_name;
    std::shared_ptr<Queue> m_queue;
    std::thread m_thread;
};

} // namespace Core
