#include "Features/WatchFolders/Models/State.h"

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

void State::setQueue(const QStringList& value)
{
    if (m_queue == value)
        return;
    m_queue = value;
    Q_EMIT queueChanged();
}

void State::setCurrent(const QString& value)
{
    if (m_current == value)
        return;
    m_current = value;
    Q_EMIT currentChanged();
}

} // namespace WatchFolders
