#pragma once

#include <QFuture>

#include <QtGlobal>

namespace Cleanup::Models {

// What one clean-up run did: files removed (a removed job counts the files
// directly in its folder) and steps that failed.
struct CleanupResult {
    int deletedCount = 0;
    int errorCount = 0;
    friend bool operator==(const CleanupResult&, const CleanupResult&) = default;
};

// What a run with the current settings would remove now.
struct CleanupInfo {
    int fileCount = 0;
    int jobCount = 0;
    qint64 totalSize = 0;
    friend bool operator==(const CleanupInfo&, const CleanupInfo&) = default;
};

// The clean-up manager as the settings page sees it. Both complete on the
// main thread.
class Cleaner {
public:
    virtual ~Cleaner() = default;
    virtual QFuture<CleanupInfo> getCleanupInfo() = 0;
    // With `requireAutomatic` the run does nothing unless the stored mode
    // is automatic.
    virtual QFuture<CleanupResult> performCleanup(bool requireAutomatic) = 0;
};

} // namespace Cleanup::Models
