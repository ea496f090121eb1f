/*
 * Wraps one HTTP transfer as a task that reports through a channel. start hands the transfer a
 * progress callback and the channel's stop token, blocks until the transfer ends, then closes the
 * channel with finish or fail.
 */
#include "Services/Http/Downloader.h"

namespace Http {

Downloader::Downloader(QUrl source)
    : m_source(std::move(source))
{
}

std::shared_ptr<Downloader::DownloadTask> Downloader::download(const QString& target) const
{
    return std::make_shared<DownloadTask>(m_source, target);
}

Downloader::DownloadTask::DownloadTask(QUrl source, QString target)
    : m_transfer(std::move(source), std::move(target), Brelin::HttpTransfer::Existing::refuse)
{
}

Downloader::DownloadTask::~DownloadTask() = default;

void Downloader::DownloadTask::cancel()
{
    m_transfer.cancel();
}

void Downloader::DownloadTask::start(Core::Channel<Update> updates)
{
    try {
        // A consumer that stops listening stops the transfer too.
        m_transfer.run(
            [&updates](const Brelin::HttpTransfer::Progress& progress) {
                updates.push(Update{progress.received, progress.expected});
            },
            updates.stopToken());
    } catch (const Errors& error) {
        // fail ends the channel with the error, so the return keeps finish from ending it a second
        // time.
        updates.fail(error);
        return;
    }
    updates.finish();
}

} // namespace Http
