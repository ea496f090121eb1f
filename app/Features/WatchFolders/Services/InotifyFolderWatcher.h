#pragma once

#include "Features/WatchFolders/Services/FolderWatcher.h"

#include <QHash>

class QSocketNotifier;

namespace WatchFolders {

// Folder watches on one inotify instance. Unlike QFileSystemWatcher it also
// reports writes into the files of a folder and their closing, so the monitor
// knows a copy still under way from one that has ended.
class InotifyFolderWatcher final : public FolderWatcher {
    Q_OBJECT
public:
    explicit InotifyFolderWatcher(QObject* parent = nullptr);
    ~InotifyFolderWatcher() override;

    QStringList watch(const QStringList& folders) override;

private:
    void readEvents();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, QString> m_folders; // by watch descriptor
};

} // namespace WatchFolders
