#pragma once

#include "Models/Settings/WatchFolders/WatchedFolder.h"

#include <QWidget>

#include <functional>

namespace WatchFolders {

// One watched folder on the settings page: its health, name and path, the
// last failure of one of its files, a switch to watch it or not, a button
// that opens it in the file manager and one that removes it.
class WatchedFolderRow : public QWidget {
    Q_OBJECT
public:
    WatchedFolderRow(WatchedFolder folder, std::function<void()> onToggle, std::function<void()> onRemove,
        QWidget* parent = nullptr);

    const WatchedFolder& folder() const { return m_folder; }

private:
    WatchedFolder m_folder;
};

} // namespace WatchFolders
