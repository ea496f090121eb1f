#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Recording {

// Levels of one source in dBFS, from a capture thread to a meter on the
// main thread. Only the newest level waits for delivery: a slow reader never
// builds a backlog and always sees the latest value.
class LevelStream {
public:
    using Handler = std::function<void(float)>;

    // Producer side, any thread.
    void push(float level)
    {
        std::unique_lock lock(m_mutex);
        if (m_ended)
            return;
        const bool scheduled = m_pending.has_value();
        m_pending = level;
        if (!scheduled && m_receiver)
            schedule(lock);
    }

    // No more levels; the reader's end handler runs once.
    void finish()
    {
        std::unique_lock lock(m_mutex);
        if (m_ended)
            return;
        m_ended = true;
        if (m_receiver)
            schedule(lock);
    }

    // Consumer side: `onLevel` and then `onEnd` run on `receiver`'s thread.
    // A later subscription replaces the earlier one.
    void subscribe(QObject* receiver, Handler onLevel, std::function<void()> onEnd = {})
    {
        std::unique_lock lock(m_mutex);
        m_receiver = receiver;
        m_onLevel = std::move(onLevel);
        m_onEnd = std::move(onEnd);
        m_endDelivered = false;
        if (m_pending || m_ended)
            schedule(lock);
    }

    void unsubscribe()
    {
        std::lock_guard lock(m_mutex);
        m_receiver = nullptr;
        m_onLevel = {};
        m_onEnd = {};
    }

    bool isEnded() const
    {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }

private:
    void schedule(std::unique_lock<std::mutex>&)
    {
        QMetaObject::invokeMethod(m_receiver.data(), [this, self = m_self.lock()] { deliver(); }, Qt::QueuedConnection);
    }

    void deliver()
    {
        std::optional<float> level;
        Handler onLevel;
        std::function<void()> onEnd;
        {
            std::lock_guard lock(m_mutex);
            if (!m_receiver)
                return;
            level = std::exchange(m_pending, std::nullopt);
            onLevel = m_onLevel;
            if (m_ended && !m_endDelivered) {
                m_endDelivered = true;
                onEnd = m_onEnd;
            }
        }
        if (level && onLevel)
            onLevel(*level);
        if (onEnd)
            onEnd();
    }

    friend std::shared_ptr<LevelStream> makeLevelStream();

    mutable std::mutex m_mutex;
    std::weak_ptr<LevelStream> m_self;
    QPointer<QObject> m_receiver;
    Handler m_onLevel;
    std::function<void()> m_onEnd;
    std::optional<float> m_pending;
    bool m_ended = false;
    bool m_endDelivered = false;
};

// Level streams are shared between the capture side and the meters; a
// delivery in flight keeps its stream alive.
inline std::shared_ptr<LevelStream> makeLevelStream()
{
    auto stream = std::make_shared<LevelStream>();
    stream->m_self = stream;
    return stream;
}

using LevelStreamPtr = std::shared_ptr<LevelStream>;

} // namespace Recording
