#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace TestSupport {

// Qt's global pool at its size on a two-core machine, every thread of it
// taken up (as by work that waits for the main thread) until this goes;
// the pool's size is restored then.
class BusyGlobalPool {
public:
    BusyGlobalPool()
        : m_previousSize(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->setMaxThreadCount(threads);
        for (int i = 0; i < threads; ++i) {
            // The blockers hold the semaphores, which outlive this object
            // until the last blocker has let go of them.
            pool->start([gates = m_gates] {
                gates->taken.release();
                gates->release.acquire();
                gates->ended.release();
            });
        }
        m_gates->taken.acquire(threads);
    }

    ~BusyGlobalPool()
    {
        m_gates->release.release(threads);
        m_gates->ended.acquire(threads);
        QThreadPool::globalInstance()->setMaxThreadCount(m_previousSize);
    }

    BusyGlobalPool(const BusyGlobalPool&) = delete;
    BusyGlobalPool& operator=(const BusyGlobalPool&) = delete;

private:
    struct Gates {
        QSemaphore taken;
        QSemaphore release;
        QSemaphore ended;
    };
    static constexpr int threads = 2;
    const int m_previousSize;
    const std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
};

} // namespace TestSupport
