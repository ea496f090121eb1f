#pragma once

#include <QString>

#include <functional>

namespace Core {

// Bytes an ordinary user may still write on the file system that holds
// `path`; a path that does not exist yet counts by its nearest existing
// folder. -1 when that cannot be told.
qint64 freeSpace(const QString& path);

// Where free space is read: the file system, or a stand-in a test fills.
using FreeSpaceSource = std::function<qint64(const QString& path)>;

} // namespace Core
