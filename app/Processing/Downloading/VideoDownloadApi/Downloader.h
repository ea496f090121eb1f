#pragma once

#include "Processing/Downloading/VideoDownloadApi/Progress.h"
#include "Processing/Downloading/VideoDownloadApi/VideoFormat.h"

#include <functional>

namespace VideoDownloadApi {

// The plug-in's downloader of one web address with one format selector.
class Downloader {
public:
    using ProgressHandler = std::function<void(const Progress&)>;

    virtual ~Downloader() = default;

    // The formats offered at the address. Blocks; may throw `Core::Error`.
    virtual FormatList formats() = 0;
    // Fetches the media, calling `progress` (on any thread) as it goes, and
    // returns once the transfer is over. Throws `Core::Error` when it fails
    // or was cancelled.
    virtual void download(const ProgressHandler& progress) = 0;
    // Makes a running `download` stop and return. Safe from any thread, also
    // before and after the download.
    virtual void cancel() = 0;
};

} // namespace VideoDownloadApi
