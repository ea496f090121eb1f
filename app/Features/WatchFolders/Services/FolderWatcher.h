#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace WatchFolders {

// What the folder monitor hears of its folders. Watches end with the object.
class FolderWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts watching the entries of each folder (not the folders below);
    // answers the folders that cannot be watched.
    virtual QStringList watch(const QStringList& folders) = 0;

    // The watcher of this system: inotify.
    static std::unique_ptr<FolderWatcher> make();

    // The path of the entry `name` of `folder`, in the bytes the file system
    // takes: an entry's name is kept as it came, UTF-8 or not.
    static QByteArray entryPath(const QString& folder, const QByteArray& name)
    {
        const QByteArray base = QFile::encodeName(folder);
        return base.endsWith('/') ? QByteArray(base + name) : QByteArray(base + '/' + name);
    }

Q_SIGNALS:
    // Something happened in `folder`: an entry came, went, was renamed or
    // written to, or the folder itself went.
    void folderChanged(const QString& folder);
    // `path` (see entryPath), a file directly inside a watched folder, was
    // written to.
    void fileWritten(const QByteArray& path);
    // A writer closed `path`.
    void fileClosed(const QByteArray& path);
    // The system dropped events; anything may have happened.
    void eventsLost();
};

} // namespace WatchFolders
