#pragma once

#include <QMetaType>

namespace WatchFolders {

// The health of one watched folder, worked out whenever it is asked for and
// never stored.
enum class Status {
    ok,
    // Nothing is at the folder's path any more, or the path lies in a trash.
    deleted,
    // The folder is there but cannot be listed and entered.
    permissionDenied,
    // The stored bookmark names no folder at all.
    unresolvable,
};

} // namespace WatchFolders

Q_DECLARE_METATYPE(WatchFolders::Status)
