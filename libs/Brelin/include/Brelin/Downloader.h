#pragma once

#include "Brelin/DownloadUpdate.h"

#include "Quillon/Runnable.h"

namespace Brelin {

// A model download: a runnable whose updates are `DownloadUpdate`s. `start`
// pushes progress, then `success`, and finishes; a failure or a cancellation
// fails the stream with an error that says what went wrong.
class Downloader : public Quillon::Runnable<DownloadUpdate> {
public:
    // False for downloaders that only ever report `success`.
    virtual bool reportsProgress() const { return true; }
};

} // namespace Brelin
