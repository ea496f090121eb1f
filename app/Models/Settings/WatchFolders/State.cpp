/*
 * Setters ignore equal values, and store a new one before signalling.
 */
#include "Models/Settings/WatchFolders/State.h"

namespace WatchFolders {

State::State(QObject* parent)
    : QObject(parent)
{
}

void State::setIsBusy(bool value)
{
    if (m_isBusy == value)
        return;
    m_isBusy = value;
    Q_EMIT isBusyChanged();
}

void State::setQueue(const QList<QUrl>& value)
{
    if (m_queue == value)
        return;
    m_queue = value;
    Q_EMIT queueChanged();
}

void State::setCurrent(const QUrl& value)
{
    if (m_current == value)
        return;
    m_current = value;
    Q_EMIT currentChanged();
}

void State::dropQueue()
{
    // Copied first because setQueue() empties the member; slots on dropped therefore find queue
    // and current already cleared, and get the files from the argument.
    const QList<QUrl> waiting = m_queue;
    setQueue({});
    setCurrent(QUrl());
    if (!waiting.isEmpty())
        Q_EMIT dropped(waiting);
}

} // namespace WatchFolders
