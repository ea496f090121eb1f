#include "Processing/Downloading/Download.h"

namespace Model {

void Download::setUrl(const QString& url)
{
    if (m_url == url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
}

void Download::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

void Download::setBytes(qint64 downloaded, bool sizeKnown)
{
    if (m_downloadedBytes == downloaded && m_sizeKnown == sizeKnown)
        return;
    m_downloadedBytes = downloaded;
    m_sizeKnown = sizeKnown;
    Q_EMIT progressChanged();
}

void Download::setFailureReason(const QString& reason)
{
    if (m_failureReason == reason)
        return;
    m_failureReason = reason;
    Q_EMIT failureReasonChanged();
}

void Download::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void Download::cancelTask() const
{
    if (m_cancel)
        m_cancel();
}

void Download::reset()
{
    setUrl(QString());
    setProgress(0);
    setBytes(0, true);
    setFailureReason(QString());
    setStatus(Status::none);
}

} // namespace Model
