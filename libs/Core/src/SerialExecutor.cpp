#include "Core/SerialExecutor.h"

#include "ElasticPool.h"

#include "Core/Error.h"

#include <QLoggingCategory>

#include <thread>

#include <pthread.h>

namespace Core {

namespace {

Q_LOGGING_CATEGORY(lcExecutor, "orvanta.Core.Executor")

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
        try {
            work();
        } catch (...) {
            // Work that reports its result (submit, the stores' futures)
            // catches its own errors; what reaches here had nobody to tell,
            // and must not end the process or stop the queue.
            qCCritical(lcExecutor).noquote()
                << QStringLiteral("Work on executor %1 failed: %2")
                       .arg(QString::fromUtf8(queue->threadName), messageOf(std::current_exception()));
        }
    }
    t_currentQueue = outer;
    pthread_setname_np(pthread_self(), "pool");
}

} // namespace Core
