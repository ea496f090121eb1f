#pragma once

#include "Brelin/Downloader.h"
#include "Brelin/HttpTransfer.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>

namespace Brelin {

// Fetches one model file over http or https and puts it at `target`,
// replacing a file already there only once the new one is complete and has
// passed `check` (what a file of this model must look like). Progress
// is the fraction received; a server that announces no length gets
// indeterminate progress. Only a 2xx answer counts; a failed or cancelled
// download leaves the old target untouched. Downloads never resume.
//
// Copies share one transfer, so `cancel` on any copy reaches it. `start`
// runs the transfer on the calling thread (a worker) and returns when the
// stream has ended.
class HttpDownloader final : public Downloader {
public:
    HttpDownloader(QUrl source, QString target, HttpTransfer::Check check = {});

    const QUrl& source() const { return m_shared->transfer.source(); }
    const QString& target() const { return m_shared->transfer.target(); }

    void start(Core::Channel<DownloadUpdate> updates) override;
    // Stops a running download; before `start` it does nothing.
    void cancel() override;

private:
    struct Shared {
        Shared(QUrl source, QString target, HttpTransfer::Check check);
        HttpTransfer transfer;
        std::mutex mutex;
        bool running = false;
    };
    std::shared_ptr<Shared> m_shared;
};

} // namespace Brelin
