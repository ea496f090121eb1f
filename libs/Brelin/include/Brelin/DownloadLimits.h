#pragma once

#include "Core/FreeSpace.h"

#include <QString>

namespace Brelin {

// How far one download may go: how large it may grow, and how much room it
// must leave on the disk it lands on. A server that sends without end, or a
// disk that fills, stops the download with a message rather than filling
// the disk.
struct DownloadLimits {
    static constexpr qint64 defaultMaxBytes = qint64(16) << 30;
    // Room for the application's own records, exports and logs.
    static constexpr qint64 defaultKeepFree = qint64(256) << 20;

    qint64 maxBytes = defaultMaxBytes;
    qint64 keepFree = defaultKeepFree;
    Core::FreeSpaceSource freeSpace = Core::freeSpace;

    // Why a download that has written `written` bytes and announced
    // `expected` in all (-1: unknown) must stop for its size, as a clause
    // for the user ("the file is larger than …"); empty while it may go on.
    QString sizeBreach(qint64 written, qint64 expected = -1) const;
    // Why a download into `folder` that still needs `remaining` bytes (0:
    // unknown) and is about to write `pending` of them must stop for want
    // of room, as a clause for the user; empty while there is room, or when
    // the free space cannot be told.
    QString roomBreach(const QString& folder, qint64 remaining = 0, qint64 pending = 0) const;
};

} // namespace Brelin
