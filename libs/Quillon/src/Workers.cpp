#include "Workers.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThreadPool>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace Quillon::Workers {

namespace {

Q_LOGGING_CATEGORY(lcWorkers, "orvanta.Quillon.Workers")

// Long downloads each hold a thread, so the pool is generous; idle
// threads expire on their own.
constexpr int maxThreads = 64;
// How long quitting waits for cancelled work before leaving it behind.
constexpr int shutdownGraceMs = 5000;

class Pool {
public:
    Pool() { m_pool.setMaxThreadCount(maxThreads); }

    void start(std::function<void()> work, std::function<void()> stop)
    {
        std::uint64_t id = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_shuttingDown) {
                stop();
                return;
            }
            id = ++m_lastId;
            m_running.emplace(id, std::move(stop));
        }
        m_pool.start([this, id, work = std::move(work)] {
            work();
            std::lock_guard lock(m_mutex);
            m_running.erase(id);
        });
    }

    // True when every piece of work ended in time.
    bool shutDown()
    {
        std::vector<std::function<void()>> stops;
        {
            std::lock_guard lock(m_mutex);
            m_shuttingDown = true;
            for (auto& [id, stop] : m_running)
                stops.push_back(stop);
        }
        for (auto& stop : stops)
            stop();
        return m_pool.waitForDone(shutdownGraceMs);
    }

private:
    QThreadPool m_pool;
    std::mutex m_mutex;
    std::map<std::uint64_t, std::function<void()>> m_running;
    std::uint64_t m_lastId = 0;
    bool m_shuttingDown = false;
};

Pool* thePool = nullptr;
std::once_flag poolCreated;

void shutDownPool()
{
    if (thePool->shutDown()) {
        delete thePool;
    } else {
        // Work that ignores cancellation must not keep the process
        // alive; its threads are left to end with it.
        qCWarning(lcWorkers) << "Leaving work behind that did not stop when the application quit";
    }
    thePool = nullptr;
}

// Null once the application has shut the pool down.
Pool* pool()
{
    std::call_once(poolCreated, [] {
        thePool = new Pool;
        qAddPostRoutine(shutDownPool);
    });
    return thePool;
}

} // namespace

void start(std::function<void()> work, std::function<void()> stop)
{
    if (Pool* workers = pool())
        workers->start(std::move(work), std::move(stop));
    else
        stop();
}

} // namespace Quillon::Workers
