#pragma once

#include "Brelin/Downloader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace Brelin {

// Fetches the files of one model into a folder of its own, each checked
// against its size and SHA-256 before it is put in place:
//
// - The files are known when the download is made, or else from a listing
//   that each start reads first (a model hub's list of a repository).
// - Before any data moves, the address of every file without a pinned size
//   and checksum is asked for its head (redirects not followed): a model
//   hub announces there the size and the SHA-256 of a large file
//   ("X-Linked-Size", "X-Linked-Etag"; a server that serves the file
//   itself, "Content-Length" and an ETag of 64 hexadecimal digits). An
//   announcement that contradicts a pinned value fails the download;
//   otherwise the pinned value, or else the announced one, is what the file
//   must match.
// - A file already in place that matches is kept; each other file is
//   fetched in the order given by a resumable transfer: a cut connection is
//   resumed where it stopped (a few times within one run, and again by the
//   next run), a cancelled download leaves what arrived for the next run,
//   and a file that fails its check is discarded.
// - Once every file is in place, a list of them with their sizes and
//   checksums is written into the folder (in one rename), and only that
//   list makes the set complete (`isComplete`).
//
// Progress is the fraction of all the set's bytes received. Copies share
// one download, so `cancel` on any copy reaches it. `start` runs on the
// calling thread (a worker) and returns when the stream has ended.
class FileSetDownloader final : public Downloader {
public:
    struct File {
        QString name; // a plain name inside the folder
        QUrl url;
        qint64 size = -1; // pinned; unknown when negative
        QByteArray sha256; // pinned, hexadecimal; unknown when empty
        // A further check of the whole file, for a checksum of another kind;
        // throws `Core::Error` with the reason to refuse the file. With a
        // pinned size it stands for a checksum, so no head is asked.
        std::function<void(const QString& path)> check;
    };
    // The files of the set; throws `DownloadError` when they cannot be had.
    using Listing = std::function<QList<File>(std::stop_token stop)>;

    FileSetDownloader(QString folder, QList<File> files);
    FileSetDownloader(QString folder, Listing listing);

    void start(Core::Channel<DownloadUpdate> updates) override;
    void cancel() override;

    // Every one of `names` is in `folder`, listed by a completed download
    // and of the size listed.
    static bool isComplete(const QString& folder, const QStringList& names);
    // The name of the list a completed download leaves.
    static QString listName();

private:
    struct Shared {
        QString folder;
        Listing listing;
        std::mutex mutex;
        std::stop_source stop;
    };
    void run(Core::Channel<DownloadUpdate>& updates);
    std::shared_ptr<Shared> m_shared;
};

} // namespace Brelin
