#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace WhisperRuntime::Detail {

// Fork-join pool for the data-parallel steps of inference. The calling thread
// takes part, so a pool of size n starts n - 1 threads. Threads take tasks
// one at a time as they finish the last, so one that the system runs late
// (another program sharing its core) leaves its share to the others instead
// of holding the whole step. Waiting threads spin for a short while before
// they sleep, because the decoder issues many small jobs in quick
// succession; one that finds its core taken by another program while it
// spins sleeps at once and for a while after, as spinning there only takes
// time from that program and uses up its own share of the core, so that
// the system is likelier to stop it in the middle of a task.
class ThreadPool {
public:
    explicit ThreadPool(int size);
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return m_size; }

    // Calls f(task) for every task in [0, taskCount), spread over the pool
    // (at most 2^20 tasks).
    // Returns when all calls have returned. f must not throw.
    template <typename F> void run(int taskCount, F&& f)
    {
        using Fn = std::remove_reference_t<F>;
        runErased(
            taskCount, [](void* context, int task) { (*static_cast<Fn*>(context))(task); },
            const_cast<void*>(static_cast<const void*>(&f)));
    }

    // Calls f(begin, end) over [0, count) in chunks of at least `minChunk`,
    // several per thread so that the threads even out what each gets done.
    template <typename F> void parallelFor(std::int64_t count, std::int64_t minChunk, F&& f)
    {
        if (count <= 0)
            return;
        const std::int64_t maxTasks = std::max<std::int64_t>(1, count / std::max<std::int64_t>(1, minChunk));
        const int tasks = int(std::min<std::int64_t>(maxTasks, std::int64_t(m_size) * chunksPerThread));
        if (tasks <= 1 || m_threads.empty()) {
            f(std::int64_t(0), count);
            return;
        }
        const std::int64_t chunk = (count + tasks - 1) / tasks;
        run(tasks, [&](int task) {
            const std::int64_t begin = std::int64_t(task) * chunk;
            const std::int64_t end = std::min(count, begin + chunk);
            if (begin < end)
                f(begin, end);
        });
    }

private:
    static constexpr int chunksPerThread = 8;
    using TaskFunction = void (*)(void*, int);

    void runErased(int taskCount, TaskFunction function, void* context);
    void workerLoop();
    // Wakes a sleeping worker while the current job has tasks for it.
    void wakeOneIfNeeded();
    // Takes and runs tasks of the job with this tag until none is left.
    void takeTasks(std::uint64_t tag);

    int m_size = 1;
    std::vector<std::thread> m_threads;

    // Bumped for every job and at the end; sleeping workers wait on it.
    std::atomic<std::uint32_t> m_started{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sleepers{0};
    // Until when the caller sleeps at once while other threads finish a job,
    // having found its core taken by another program.
    std::chrono::steady_clock::time_point m_callerQuietUntil{};

    // The current job as one word: a 24-bit job number, the task count and
    // the next task to take (20 bits each). A worker that wakes up late can
    // only take tasks of the job it saw, so the caller never waits for
    // workers that the system has not scheduled; it waits for tasks.
    std::atomic<std::uint64_t> m_job{0};
    std::atomic<int> m_finished{0};
    TaskFunction m_function = nullptr;
    void* m_context = nullptr;
};

} // namespace WhisperRuntime::Detail
