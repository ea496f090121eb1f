#pragma once

#include "Core/Error.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Core {

// Threads are made when work arrives and no thread is free, and end after a
// while without work. Growing instead of queueing means an executor whose
// work blocks (on a file, or on another executor) never holds up the rest.
class ElasticPool {
public:
    ElasticPool() = default;

    // Waits until every thread has run out of work and ended.
    ~ElasticPool()
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
        m_ended.wait(lock, [this] { return m_threads == 0; });
    }

    ElasticPool(const ElasticPool&) = delete;
    ElasticPool& operator=(const ElasticPool&) = delete;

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
        // A thread counts as idle until it has woken and taken a task, so
        // compare with the tasks still waiting: two tasks posted together
        // must not both be left to the one thread that happened to be idle.
        const bool enoughIdle = m_tasks.size() <= static_cast<std::size_t>(m_idle);
        if (enoughIdle) {
            lock.unlock();
            m_wake.notify_one();
            return;
        }
        ++m_threads;
        lock.unlock();
        std::thread([this] { work(); }).detach();
    }

    int idleThreads()
    {
        std::lock_guard lock(m_mutex);
        return m_idle;
    }

private:
    void work()
    {
        static constexpr auto idleTimeout = std::chrono::seconds(30);
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_tasks.empty()) {
                ++m_idle;
                const bool woken
                    = m_wake.wait_for(lock, idleTimeout, [this] { return !m_tasks.empty() || m_stopping; });
                --m_idle;
                if (!woken || m_tasks.empty()) {
                    --m_threads;
                    m_ended.notify_all();
                    return;
                }
            }
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            try {
                task();
            } catch (...) {
                // A task that throws must not end the process.
                qCritical("A task of the thread pool failed: %s", qUtf8Printable(messageOf(std::current_exception())));
            }
            // What the task captured goes before the lock is taken again:
            // letting go of it may hand this pool more work.
            task = nullptr;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_ended;
    std::deque<std::function<void()>> m_tasks;
    int m_idle = 0;
    int m_threads = 0;
    bool m_stopping = false;
};

} // namespace Core
