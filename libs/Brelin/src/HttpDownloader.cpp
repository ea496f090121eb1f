#include "Brelin/HttpDownloader.h"

namespace Brelin {

HttpDownloader::Shared::Shared(QUrl source, QString target, HttpTransfer::Check check)
    : transfer(std::move(source), std::move(target), HttpTransfer::Existing::replace, std::move(check))
{
}

HttpDownloader::HttpDownloader(QUrl source, QString target, HttpTransfer::Check check)
    : m_shared(std::make_shared<Shared>(std::move(source), std::move(target), std::move(check)))
{
}

void HttpDownloader::start(Core::Channel<DownloadUpdate> updates)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->running = true;
    }
    try {
        m_shared->transfer.run(
            [&updates](const HttpTransfer::Progress& progress) {
                updates.push(progress.expected > 0
                        ? DownloadUpdate::progress(double(progress.received) / double(progress.expected))
                        : DownloadUpdate::indeterminate());
            },
            updates.stopToken());
    } catch (const DownloadError& error) {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->running = false;
        }
        updates.fail(error);
        return;
    }
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->running = false;
    }
    updates.push(DownloadUpdate::success());
    updates.finish();
}

void HttpDownloader::cancel()
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->running)
        m_shared->transfer.cancel();
}

} // namespace Brelin
