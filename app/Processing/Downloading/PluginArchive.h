#pragma once

#include <QByteArray>
#include <QString>

#include <stop_token>

namespace Downloading {

// Unpacks a downloaded plug-in archive (ZIP). Outside input: every entry
// must be a regular file or a folder below the one folder `topFolder`, named
// by a relative path without "." or ".." parts; links, devices, absolute
// names, more than `maxEntries` entries or more than `maxBytes` unpacked
// refuse the whole archive before anything is written. Files are written
// 0600 and folders 0700, never through a link; CRCs are checked. Throws
// `Core::Error` saying why; `Core::CancelledError` when `stop` is raised.
// A refused or stopped archive may leave a part of itself in `destination`,
// which the caller owns and removes.
class PluginArchive {
public:
    static constexpr qint64 maxEntries = 1000;
    static constexpr qint64 maxBytes = qint64(512) * 1024 * 1024;

    // `destination` is an existing folder.
    static void extract(
        const QString& archivePath, const QString& destination, const QString& topFolder, std::stop_token stop = {});
    static void extract(
        const QByteArray& archive, const QString& destination, const QString& topFolder, std::stop_token stop = {});
};

} // namespace Downloading
