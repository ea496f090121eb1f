#include "Core/FreeSpace.h"

#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

namespace Core {

qint64 freeSpace(const QString& path)
{
    if (path.isEmpty())
        return -1;
    QString existing = QFileInfo(path).absoluteFilePath();
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing)
            return -1;
        existing = parent;
    }
    struct statvfs stats { };
    if (::statvfs(QFile::encodeName(existing).constData(), &stats) != 0)
        return -1;
    // What the superuser keeps for itself is no room for the user's files.
    return qint64(stats.f_bavail) * qint64(stats.f_frsize);
}

} // namespace Core
