#include "Core/SerialExecutor.h"

#include <pthread.h>

namespace Core {

SerialExecutor::SerialExecutor(QString name)
    : m_name(std::move(name))
    , m_queue(std::make_shared<Queue>())
{
    m_thread = std::thread([queue = m_queue] { loop(queue); });
    if (!m_name.isEmpty()) {
        // Linux limits thread names to 15 bytes plus the terminator.
        const QByteArray shortName = m_name.toUtf8().left(15);
        pthread_setname_np(m_thread.native_handle(), shortName.constData());
    }
}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->stopping = true;
    }
    m_queue->wake.notify_all();
    if (isCurrent()) {
        // The last owner let go from inside its own work: the thread cannot
        // join itself, so it runs what is left and exits on its own.
        m_thread.detach();
    } else {
        m_thread.join();
    }
}

void SerialExecutor::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->work.push_back(std::move(work));
    }
    m_queue->wake.notify_one();
}

void SerialExecutor::drain()
{
    if (isCurrent())
        return;
    submit([] {}).wait();
}

bool SerialExecutor::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialExecutor::loop(const std::shared_ptr<Queue>& queue)
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(queue->mutex);
            queue->wake.wait(lock, [&] { return queue->stopping || !queue->work.empty(); });
            if (queue->work.empty())
                return;
            work = std::move(queue->work.front());
            queue->work.pop_front();
        }
        work();
    }
}

} // namespace Core
