#pragma once

#include "Features/WatchFolders/Models/Status.h"
#include "Models/Settings/WatchFolders/WatchedFolder.h"

#include <QString>
#include <QStringList>

namespace WatchFolders {

// What the health of a watched folder is made of. The system probe asks the
// file system; tests give their own, since a test run as root passes every
// access check.
class FolderProbe {
public:
    virtual ~FolderProbe() = default;

    // False only when nothing is at `path` (a folder on the way that cannot
    // be entered leaves the answer to isReadable).
    virtual bool exists(const QString& path) const = 0;
    // Whether `path` lies in one of the desktop's trash folders.
    virtual bool isInTrash(const QString& path) const = 0;
    // Whether the folder can be listed and entered.
    virtual bool isReadable(const QString& path) const = 0;

    static const FolderProbe& system();
};

// The trash folders of the desktop's trash convention, as text tests on a
// path: the home trash under the data folder, the per-user trash folders at
// the top of a mounted volume (".Trash/<uid>" and ".Trash-<uid>"), and any
// path through a ".Trash" or ".Trashes" folder. A folder a user merely named
// "Trash" is none of them.
struct TrashFolders {
    QString dataHome; // $XDG_DATA_HOME, or ~/.local/share
    QStringList mountRoots;
    uint uid = 0;

    // The places of the current user on this machine.
    static TrashFolders current();

    bool contain(const QString& path) const;
};

// The health of `folder` as `probe` finds it; by default as the desktop's
// own file system does.
Status folderStatus(const WatchedFolder& folder, const FolderProbe& probe = FolderProbe::system());

} // namespace WatchFolders
