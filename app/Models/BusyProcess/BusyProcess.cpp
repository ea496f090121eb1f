#include "Models/BusyProcess/BusyProcess.h"

namespace Model {

BusyProcess::BusyProcess(QObject* parent)
    : QObject(parent)
{
}

void BusyProcess::show(const QString& message)
{
    setMessage(message);
    setBusy(true);
}

void BusyProcess::done()
{
    setBusy(false);
    setMessage(QString());
}

void BusyProcess::setBusy(bool busy)
{
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    Q_EMIT isBusyChanged(busy);
}

void BusyProcess::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

} // namespace Model
