#pragma once

#include "Brelin/Downloader.h"

namespace Brelin {

// For models that are already on disk: reports full progress and success at
// once, touching neither disk nor network.
class NoOpDownloader final : public Downloader {
public:
    void start(Core::Channel<DownloadUpdate> updates) override
    {
        updates.push(DownloadUpdate::progress(1.0));
        updates.push(DownloadUpdate::success());
        updates.finish();
    }
    void cancel() override { }
};

} // namespace Brelin
