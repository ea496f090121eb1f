#pragma once

#include "Processing/Downloading/VideoDownloadApi/Downloader.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace VideoDownloadApi {

// What a loaded plug-in offers: downloaders for web addresses.
class DownloaderFactory {
public:
    virtual ~DownloaderFactory() = default;

    // A downloader of `url`; `argument` is the format selector, empty for a
    // formats request. Null when the plug-in cannot serve the address.
    virtual std::unique_ptr<Downloader> makeDownloader(const QUrl& url, const QString& argument) = 0;
};

} // namespace VideoDownloadApi
