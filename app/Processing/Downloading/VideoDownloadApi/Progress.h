#pragma once

#include <QString>
#include <QtGlobal>

namespace VideoDownloadApi {

// One report of a running download.
struct Progress {
    // The file being written; the last report names the finished media.
    QString filePath;
    // The media's title; may be empty.
    QString title;
    qint64 downloadedBytes = 0;
    // 0 while the size is unknown.
    qint64 totalBytes = 0;

    friend bool operator==(const Progress&, const Progress&) = default;
};

} // namespace VideoDownloadApi
