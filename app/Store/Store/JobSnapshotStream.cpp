#include "Store/Store/JobSnapshotStream.h"

namespace Store {

JobSnapshotStream::JobSnapshotStream()
    : m_slot(std::make_shared<Slot>())
{
}

bool JobSnapshotStream::push(JobSnapshot snapshot)
{
    if (m_wakeUps.isEnded())
        return false;
    bool wasEmpty = false;
    {
        const std::lock_guard lock(m_slot->mutex);
        wasEmpty = !m_slot->newest.has_value();
        m_slot->newest = std::move(snapshot);
    }
    // One wake-up per filled slot: a snapshot that replaces one still
    // waiting rides on the wake-up already sent.
    if (wasEmpty)
        return m_wakeUps.push({});
    return true;
}

void JobSnapshotStream::finish()
{
    m_wakeUps.finish();
}

void JobSnapshotStream::onTermination(std::function<void(Core::Termination)> handler)
{
    m_wakeUps.onTermination(std::move(handler));
}

bool JobSnapshotStream::isCancelled() const
{
    return m_wakeUps.isCancelled();
}

std::optional<JobSnapshot> JobSnapshotStream::take(Slot& slot)
{
    const std::lock_guard lock(slot.mutex);
    std::optional<JobSnapshot> snapshot = std::move(slot.newest);
    slot.newest.reset();
    return snapshot;
}

std::optional<JobSnapshot> JobSnapshotStream::next()
{
    while (m_wakeUps.next()) {
        if (auto snapshot = take(*m_slot))
            return snapshot;
    }
    return std::nullopt;
}

void JobSnapshotStream::onReceive(QObject* receiver, ItemHandler onItem, EndHandler onEnd)
{
    m_wakeUps.onReceive(
        receiver,
        [slot = m_slot, onItem = std::move(onItem)](const std::monostate&) {
            if (auto snapshot = take(*slot); snapshot && onItem)
                onItem(*snapshot);
        },
        std::move(onEnd));
}

void JobSnapshotStream::cancel()
{
    m_wakeUps.cancel();
}

bool JobSnapshotStream::isEnded() const
{
    return m_wakeUps.isEnded();
}

} // namespace Store
