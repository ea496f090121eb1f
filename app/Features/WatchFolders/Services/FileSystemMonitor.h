#pragma once

#include "Models/Settings/WatchFolders/WatchedFolder.h"
#include "Features/WatchFolders/Services/FolderWatcher.h"
#include "Features/WatchFolders/Services/MonitorTimers.h"
#include "Features/WatchFolders/Services/PendingFiles.h"

#include "Core/SerialExecutor.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace WatchFolders {

// Turns activity in the watched folders into single media files that have
// stopped changing. Every burst of events (and a rescan every ten seconds, for
// events that never came) lists each folder again, top level only. A media
// file whose name is new, or a known one changed in the last 30 seconds,
// waits out the debounce delay, which starts again whenever it changes; while
// it cannot be read, or a writer still has it open, it is looked at again
// every second; then its size must hold across a wait that doubles from half
// a second up to eight. Each such file reaches the handler once; it is
// reported again only after it changes again.
//
// Only regular files directly inside a folder count, and links to regular
// files (each file once, under the first name that reaches it); folders and
// anything else are left alone. Names are kept as the file system gives
// them, byte for byte, UTF-8 or not.
//
// Every file found is kept among the pending files from then on, until its
// work ends or it is gone; a start looks at the pending files of its folders
// again, so that a file that arrived before a quit or a crash is not taken
// for one that was already there.
//
// Main thread only; sizes are read on a serial executor.
class FileSystemMonitor : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QUrl& file)>;
    // The size of `path` in bytes, or nothing with `error` set. Called on the
    // executor.
    using SizeReader = std::function<std::optional<qint64>(const QByteArray& path, QString* error)>;

    struct Services {
        std::function<std::unique_ptr<FolderWatcher>()> makeWatcher = &FolderWatcher::make;
        std::shared_ptr<const MonitorTimers> timers = std::make_shared<MonitorTimers>();
        SizeReader readSize;
        // Where found files wait; in memory unless given.
        std::shared_ptr<PendingFiles> pending;
    };

    explicit FileSystemMonitor(QObject* parent = nullptr);
    explicit FileSystemMonitor(Services services, QObject* parent = nullptr);
    ~FileSystemMonitor() override;

    // Applies to debounces started from now on.
    void configure(double debounceDelay);
    double debounceDelay() const { return m_debounceDelay; }

    // Stops, then watches `folders` (their bookmarked paths) and hands every
    // settled file to `onFileDetected`. Failures are only logged.
    void startMonitoring(const QList<WatchedFolder>& folders, Handler onFileDetected);
    // Forgets the folders, every file on its way and the handler.
    void stopMonitoring();

    // The folder paths under watch, in the order of the last start.
    const QStringList& watchedPaths() const { return m_watchedPaths; }

private:
    // Size and modification time (of a link's target): a file whose pair is
    // unchanged has not been written since it was last seen.
    struct Signature {
        qint64 size = -1;
        qint64 modifiedNsecs = 0;
        friend bool operator==(const Signature&, const Signature&) = default;
    };
    // Device and inode: the file itself, whichever name leads to it.
    using FileId = std::pair<quint64, quint64>;
    // A file between detection and delivery. Every new detection moves
    // `generation` on, which ends the steps still under way for the old one.
    struct FileWork {
        QString folder;
        QByteArray name;
        quint64 generation = 0;
        QPointer<QTimer> timer;
    };

    void noteEvent();
    void handleFileSystemEvents();
    void rescanAll();
    void initializeKnownFiles();
    void resumePendingFiles();
    void checkFolderForNewFiles(const QString& folder);
    void debounceFileDetection(const QString& folder, const QByteArray& name);
    void processDetectedFile(const QByteArray& path, quint64 generation);
    void checkFileCompletion(const QByteArray& path, quint64 generation, int attempt);
    void compareSizes(const QByteArray& path, quint64 generation, int attempt, qint64 first);
    void deliver(const QByteArray& path);
    void drop(const QByteArray& path);

    bool isCurrent(const QByteArray& path, quint64 generation) const;
    // Runs `then` after the wait, unless the file's work has moved on.
    void after(MonitorTimers::Wait wait, double seconds, const QByteArray& path, quint64 generation,
        std::function<void()> then);
    void cancel(FileWork& work);
    // The media files of one listing, by name; nothing when it fails.
    std::optional<QHash<QByteArray, Signature>> list(
        const QString& folder, QList<QByteArray>* names, QString* error) const;

    Services m_services;
    double m_debounceDelay = 3.0;
    std::unique_ptr<FolderWatcher> m_watcher;
    QStringList m_watchedPaths;
    Handler m_fileDetectedHandler;
    // Every entry name of each folder's last listing.
    QHash<QString, QSet<QByteArray>> m_knownFiles;
    // The media files of each folder's last listing, as they were then, and
    // as they were delivered.
    QHash<QString, QHash<QByteArray, Signature>> m_seen;
    // Each file delivered, as it was then, so that a second name of the same
    // file (a link) does not bring it again.
    QHash<FileId, Signature> m_delivered;
    QHash<QByteArray, FileWork> m_files;
    // Files written to and not yet closed by their writer.
    QSet<QByteArray> m_writing;
    quint64 m_nextGeneration = 0;
    qint64 m_pendingEvents = 0;
    std::unique_ptr<QTimer> m_latency;
    std::unique_ptr<QTimer> m_rescan;
    // Last, so that it finishes its reads while everything else still exists.
    Core::SerialExecutor m_fileOperations{QStringLiteral("fileoperations")};
};

} // namespace WatchFolders
