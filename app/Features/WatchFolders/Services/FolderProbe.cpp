#include "Features/WatchFolders/Services/FolderProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace WatchFolders {

namespace {

// `path` is `root` or lies below it.
bool isWithin(const QString& path, const QString& root)
{
    if (root.isEmpty())
        return false;
    const QString base = root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root;
    return path == base || path.startsWith(base + QLatin1Char('/'));
}

class SystemFolderProbe final : public FolderProbe {
public:
    bool exists(const QString& path) const override
    {
        struct stat info { };
        if (::stat(QFile::encodeName(path).constData(), &info) == 0)
            return true;
        return errno != ENOENT && errno != ENOTDIR;
    }

    bool isInTrash(const QString& path) const override { return TrashFolders::current().contain(path); }

    bool isReadable(const QString& path) const override
    {
        return ::access(QFile::encodeName(path).constData(), R_OK | X_OK) == 0;
    }
};

} // namespace

const FolderProbe& FolderProbe::system()
{
    static const SystemFolderProbe probe;
    return probe;
}

TrashFolders TrashFolders::current()
{
    TrashFolders folders;
    // A relative value is to be ignored, as the base-directory convention says.
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    folders.dataHome = QDir::isAbsolutePath(configured) ? QDir::cleanPath(configured)
                                                        : QDir::homePath() + QStringLiteral("/.local/share");
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        folders.mountRoots.append(volume.rootPath());
    folders.uid = ::getuid();
    return folders;
}

bool TrashFolders::contain(const QString& path) const
{
    if (path.contains(QLatin1String("/.Trash/")) || path.contains(QLatin1String("/.Trashes/")))
        return true;
    const QString homeTrash = dataHome + QStringLiteral("/Trash");
    if (isWithin(path, homeTrash))
        return true;
    // The bookmarked path is canonical; the data folder may be reached
    // through a link.
    const QString canonicalDataHome = QFileInfo(dataHome).canonicalFilePath();
    if (!canonicalDataHome.isEmpty() && isWithin(path, canonicalDataHome + QStringLiteral("/Trash")))
        return true;
    for (const QString& root : mountRoots) {
        const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        if (isWithin(path, base + QStringLiteral(".Trash/%1").arg(uid))
            || isWithin(path, base + QStringLiteral(".Trash-%1").arg(uid)))
            return true;
    }
    return false;
}

Status folderStatus(const WatchedFolder& folder, const FolderProbe& probe)
{
    const auto path = folder.bookmarkedPath();
    if (!path)
        return Status::unresolvable;
    if (!probe.exists(*path) || probe.isInTrash(*path))
        return Status::deleted;
    if (!probe.isReadable(*path))
        return Status::permissionDenied;
    return Status::ok;
}

} // namespace WatchFolders
