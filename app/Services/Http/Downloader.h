#pragma once

#include "Brelin/HttpTransfer.h"
#include "Quillon/Runnable.h"

#include "Core/Channel.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace Http {

// Downloads one file from an http or https address to a file on disk,
// reporting byte progress. A download is a Quillon runnable, so an activity
// can run it, show its progress and cancel it.
class Downloader {
public:
    // Bytes received so far and bytes expected in all (-1 while the server
    // has not announced a length), as the transfer reports them.
    struct Update {
        qint64 current = 0;
        qint64 expected = 0;

        friend bool operator==(const Update&, const Update&) = default;
    };

    // Every failure of a download. The message begins with "Unable to
    // download: " when the transfer failed or was cancelled, and with "Unable
    // to move item to target: " when the file could not be put in place.
    using Errors = Brelin::DownloadError;

    class DownloadTask;

    explicit Downloader(QUrl source);

    const QUrl& source() const { return m_source; }

    // A download of `source` to `target`, not yet started.
    std::shared_ptr<DownloadTask> download(const QString& target) const;

private:
    QUrl m_source;
};

// One run of a download. `start` runs the whole transfer on the calling
// thread (it spins a local event loop there, so call it from a worker, as
// an activity does) and returns when the stream has ended. The data goes to
// a hidden temporary file beside the target, which is renamed into place
// only after a complete, successful transfer; every failure removes it and
// leaves whatever is at the target untouched. An existing target is never
// replaced.
class Downloader::DownloadTask final : public Quillon::Runnable<Downloader::Update> {
public:
    DownloadTask(QUrl source, QString target);
    ~DownloadTask() override;

    const QUrl& source() const { return m_transfer.source(); }
    const QString& target() const { return m_transfer.target(); }

    void start(Core::Channel<Update> updates) override;
    // Safe from any thread; before `start` it makes the download end at
    // once as cancelled.
    void cancel() override;

private:
    Brelin::HttpTransfer m_transfer;
};

} // namespace Http
