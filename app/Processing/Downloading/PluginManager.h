#pragma once

#include "Processing/Downloading/VideoDownloadApi/Downloader.h"

#include "Quillon/Activity.h"
#include "Quillon/Cancellable.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Downloading {

// The video-download plug-in that fetches media from web addresses: whether
// it is installed, its version and size, and the work that checks for,
// installs, upgrades and removes it. The web-address feature provides the
// implementation and installs it as the shared manager; until then there is
// none and nothing offers the plug-in.
//
// Every member but `newPlugIn` is called on the main thread. The asynchronous operations
// return at once with a handle that cancels them and call their `done` later,
// on the main thread, exactly once (also after a cancel). They report
// through `progress` while it lives: the caller may destroy the activity
// before the operation ends.
class PluginManager {
public:
    // How an install or upgrade ended: null on success, else the error (a
    // `Core::CancelledError` after a cancel).
    using Done = std::function<void(std::exception_ptr error)>;

    virtual ~PluginManager() = default;

    // The plug-in's version marker exists. Reads the disk on every call.
    virtual bool isPluginPresent() const = 0;
    // The bytes of the installed plug-in's regular files, hidden ones left
    // out; none when it is absent or cannot be listed.
    virtual std::optional<qint64> installedSizeBytes() const = 0;
    // The installed version, a time stamp in seconds since 1970; 0 when the
    // marker is missing, unreadable or holds no number. Sixty-four bits, so
    // stamps after 2038 read right.
    virtual qint64 currentPluginVersion() const = 0;
    // The plug-in in use is the system's own program, which cannot be
    // removed from here.
    virtual bool isSystemPlugin() const = 0;
    // The version of the program in use as its maker writes it
    // ("2024.12.13"); empty when none is usable or it cannot be told.
    virtual QString programVersion() const = 0;

    // Answers whether a newer version is published; a failed check answers
    // false.
    virtual std::shared_ptr<Quillon::Cancellable> checkIsUpdateAvailable(
        QPointer<Quillon::Activity> progress, std::function<void(bool available)> done)
        = 0;
    // Replaces whatever is installed with the published plug-in. A failure
    // leaves no partial files behind.
    virtual std::shared_ptr<Quillon::Cancellable> installPlugin(QPointer<Quillon::Activity> progress, Done done) = 0;
    // Removes the installed plug-in, then installs the published one.
    virtual std::shared_ptr<Quillon::Cancellable> upgradePlugin(QPointer<Quillon::Activity> progress, Done done) = 0;
    // Removes every file of the plug-in folder; never fails. An install
    // under way is stopped and waited for first.
    virtual void maybeCleanup() = 0;

    // A downloader of `url` from the plug-in, checked before it is handed
    // out; `argument` is the format selector, empty for a formats request.
    // Null when no plug-in is usable. Blocks; any thread.
    virtual std::unique_ptr<VideoDownloadApi::Downloader> newPlugIn(const QUrl& url, const QString& argument) = 0;

    // The application's manager; null until one is installed.
    static std::shared_ptr<PluginManager> shared();
    // Installs `manager` (null removes it) and returns the one it replaces.
    static std::shared_ptr<PluginManager> replaceShared(std::shared_ptr<PluginManager> manager);
};

} // namespace Downloading
