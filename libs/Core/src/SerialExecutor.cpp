#include "Core/SerialExecutor.h"

#include <chrono>
#include <thread>

#include <pthread.h>

namespace Core {

namespace {

// Threads are made when work arrives and no thread is free, and end after a
// while without work. Growing instead of queueing means an executor whose
// work blocks (on a file, or on another executor) never holds up the rest.
class ElasticPool {
public:
    static ElasticPool& shared()
    {
        // Never destroyed: threads that are still ending at exit must not
        // find the pool gone.
        static auto* pool = new ElasticPool;
        return *pool;
    }

    void run(std::function<void()> task)
    {
        std::unique_lock lock(m_mutex);
        m_tasks.push_back(std::move(task));
        if (m_idle > 0) {
            lock.unlock();
            m_wake.notify_one();
            return;
        }
        ++m_threads;
        lock.unlock();
        std::thread([this] { work(); }).detach();
    }

private:
    void work()
    {
        static constexpr auto idleTimeout = std::chrono::seconds(30);
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_tasks.empty()) {
                ++m_idle;
                const bool woken = m_wake.wait_for(lock, idleTimeout, [this] { return !m_tasks.empty(); });
                --m_idle;
                if (!woken) {
                    --m_threads;
                    return;
                }
            }
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    int m_idle = 0;
    int m_threads = 0;
};

// The queue whose work the current thread is running, if any.
thread_local const void* t_currentQueue = nullptr;

} // namespace

SerialExecutor::SerialExecutor(QString name)
    : m_name(std::move(name))
    , m_queue(std::make_shared<Queue>())
{
    // Linux limits thread names to 15 bytes plus the terminator.
    m_queue->threadName = (m_name.isEmpty() ? QStringLiteral("executor") : m_name).toUtf8().left(15);
}

SerialExecutor::~SerialExecutor()
{
    // Released from its own work: the running thread finishes the queue.
    if (isCurrent())
        return;
    std::unique_lock lock(m_queue->mutex);
    m_queue->idle.wait(lock, [this] { return !m_queue->running && m_queue->work.empty(); });
}

void SerialExecutor::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->work.push_back(std::move(work));
        if (m_queue->running)
            return;
        m_queue->running = true;
    }
    ElasticPool::shared().run([queue = m_queue] { run(queue); });
}

void SerialExecutor::drain()
{
    if (isCurrent())
        return;
    submit([] {}).wait();
}

bool SerialExecutor::isCurrent() const
{
    return t_currentQueue == m_queue.get();
}

void SerialExecutor::run(const std::shared_ptr<Queue>& queue)
{
    pthread_setname_np(pthread_self(), queue->threadName.constData());
    const void* const outer = t_currentQueue;
    t_currentQueue = queue.get();
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(queue->mutex);
            if (queue->work.empty()) {
                queue->running = false;
                queue->idle.notify_all();
                break;
            }
            work = std::move(queue->work.front());
            queue->work.pop_front();
        }
        work();
    }
    t_currentQueue = outer;
    pthread_setname_np(pthread_self(), "pool");
}

} // namespace Core
