#include "ThreadPool.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace WhisperRuntime::Detail {

namespace {

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Long enough to bridge the gap between two decoder steps, short enough
// not to keep cores busy while the caller does serial work.
constexpr auto spinTime = std::chrono::microseconds(200);

template <typename Done> bool spinUntil(Done done)
{
    const auto until = std::chrono::steady_clock::now() + spinTime;
    for (int i = 0;; ++i) {
        if (done())
            return true;
        cpuRelax();
        if ((i & 63) == 63 && std::chrono::steady_clock::now() > until)
            return false;
    }
}

} // namespace

ThreadPool::ThreadPool(int size)
    : m_size(std::max(1, size))
{
    m_threads.reserve(std::size_t(m_size - 1));
    for (int i = 1; i < m_size; ++i)
        m_threads.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

namespace {

constexpr int fieldBits = 20;
constexpr std::uint64_t fieldMask = (std::uint64_t(1) << fieldBits) - 1;

std::uint64_t jobNumber(std::uint64_t job)
{
    return job >> (2 * fieldBits);
}
int taskCountOf(std::uint64_t job)
{
    return int((job >> fieldBits) & fieldMask);
}
int nextTaskOf(std::uint64_t job)
{
    return int(job & fieldMask);
}

} // namespace

void ThreadPool::takeTasks(std::uint64_t tag)
{
    std::uint64_t job = m_job.load(std::memory_order_acquire);
    while (true) {
        if (jobNumber(job) != tag || nextTaskOf(job) >= taskCountOf(job))
            return;
        if (!m_job.compare_exchange_weak(job, job + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        // The task is taken and not finished, so the caller still waits for
        // this job and its function is still in place.
        const int count = taskCountOf(job);
        m_function(m_context, nextTaskOf(job));
        if (m_finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            std::lock_guard lock(m_mutex);
            if (m_callerSleeping)
                m_done.notify_one();
        }
        job = m_job.load(std::memory_order_acquire);
    }
}

void ThreadPool::runErased(int taskCount, TaskFunction function, void* context)
{
    if (taskCount <= 0)
        return;
    if (m_threads.empty() || taskCount == 1) {
        for (int task = 0; task < taskCount; ++task)
            function(context, task);
        return;
    }

    m_function = function;
    m_context = context;
    m_finished.store(0, std::memory_order_relaxed);
    const std::uint64_t tag = (jobNumber(m_job.load(std::memory_order_relaxed)) + 1) & ((std::uint64_t(1) << 24) - 1);
    m_job.store((tag << (2 * fieldBits)) | (std::uint64_t(taskCount) << fieldBits), std::memory_order_release);
    {
        std::lock_guard lock(m_mutex);
        if (m_sleepers > 0)
            m_wake.notify_all();
    }

    takeTasks(tag);

    const auto finished = [&] { return m_finished.load(std::memory_order_acquire) == taskCount; };
    if (!spinUntil(finished)) {
        std::unique_lock lock(m_mutex);
        m_callerSleeping = true;
        m_done.wait(lock, finished);
        m_callerSleeping = false;
    }
}

void ThreadPool::workerLoop()
{
    std::uint64_t seen = 0;
    while (true) {
        const auto started = [&] { return jobNumber(m_job.load(std::memory_order_acquire)) != seen; };
        if (!spinUntil(started)) {
            std::unique_lock lock(m_mutex);
            ++m_sleepers;
            m_wake.wait(lock, [&] { return m_stop || started(); });
            --m_sleepers;
            if (m_stop)
                return;
        }
        seen = jobNumber(m_job.load(std::memory_order_acquire));
        takeTasks(seen);
    }
}

} // namespace WhisperRuntime::Detail
