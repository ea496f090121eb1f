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
// Far longer than a few dozen pauses take: a gap this long between two looks
// at the clock means the system ran something else on the core meanwhile.
constexpr auto preemptedGap = std::chrono::microseconds(50);
// How long a thread that found its core taken goes without spinning: about a
// decoder step, so that on a shared core it mostly waits asleep, while an
// interruption that passes costs little.
constexpr auto contendedTime = std::chrono::milliseconds(2);

// Spins until done() holds (true) or until the thread should sleep instead
// (false). `quietUntil` is the thread's own judgement of its core: until
// then it does not spin.
template <typename Done> bool spinUntil(std::chrono::steady_clock::time_point& quietUntil, Done done)
{
    auto last = std::chrono::steady_clock::now();
    if (last < quietUntil)
        return done();
    const auto until = last + spinTime;
    for (int i = 0;; ++i) {
        if (done())
            return true;
        cpuRelax();
        if ((i & 63) == 63) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last > preemptedGap) {
                quietUntil = now + contendedTime;
                return done();
            }
            if (now > until)
                return false;
            last = now;
        }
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
    m_stop.store(true, std::memory_order_release);
    m_started.fetch_add(1, std::memory_order_acq_rel);
    m_started.notify_all();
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
        if (m_finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count)
            m_finished.notify_one();
        job = m_job.load(std::memory_order_acquire);
    }
}

void ThreadPool::wakeOneIfNeeded()
{
    const std::uint64_t job = m_job.load(std::memory_order_acquire);
    if (nextTaskOf(job) + 1 < taskCountOf(job) && m_sleepers.load(std::memory_order_seq_cst) > 0)
        m_started.notify_one();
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
    // Ordered before the count of sleepers is read, so that a worker that
    // counts itself after that read sees the new job when it goes to sleep.
    m_started.fetch_add(1, std::memory_order_seq_cst);
    wakeOneIfNeeded();

    takeTasks(tag);

    // What is left are tasks that other threads run: if one of them waits
    // for its core, sleeping gives the core back sooner.
    const auto finished = [&] { return m_finished.load(std::memory_order_acquire) == taskCount; };
    if (!spinUntil(m_callerQuietUntil, finished)) {
        for (int done = m_finished.load(std::memory_order_acquire); done != taskCount;
             done = m_finished.load(std::memory_order_acquire))
            m_finished.wait(done, std::memory_order_acquire);
    }
}

void ThreadPool::workerLoop()
{
    std::chrono::steady_clock::time_point quietUntil{};
    std::uint32_t seen = 0;
    while (true) {
        const auto started = [&] { return m_started.load(std::memory_order_acquire) != seen; };
        if (!spinUntil(quietUntil, started)) {
            m_sleepers.fetch_add(1, std::memory_order_seq_cst);
            m_started.wait(seen, std::memory_order_acquire);
            m_sleepers.fetch_sub(1, std::memory_order_relaxed);
        }
        const std::uint32_t now = m_started.load(std::memory_order_acquire);
        if (now == seen)
            continue;
        seen = now;
        if (m_stop.load(std::memory_order_acquire))
            return;
        // Each woken thread wakes the next, so that the caller, whose time
        // the whole step waits on, makes one call into the system per job.
        wakeOneIfNeeded();
        takeTasks(jobNumber(m_job.load(std::memory_order_acquire)));
    }
}

} // namespace WhisperRuntime::Detail
