#pragma once

#include "Features/WatchFolders/Models/WatchedFolder.h"
#include "Features/WatchFolders/Services/FolderWatcher.h"
#include "Features/WatchFolders/Services/MonitorTimers.h"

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
// Only regular files directly inside a folder count: links, folders and
// anything else are left alone, so a link dropped into a folder never makes
// the application read a file from elsewhere.
//
// Main thread only; sizes are read on a serial executor.
class FileSystemMonitor : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QUrl& file)>;
    // The size of `path` in bytes, or nothing with `error` set. Called on the
    // executor.
    using SizeReader = std::function<std::optional<qint64>(const QString& path, QString* error)>;

    struct Services {
        std::function<std::unique_ptr<FolderWatcher>()> makeWatcher = &FolderWatcher::make;
        std::shared_ptr<const MonitorTimers> timers = std::make_shared<MonitorTimers>();
        SizeReader readSize;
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
    // Size and modification time: a file whose pair is unchanged has not
    // been written since it was last seen.
    struct Signature {
        qint64 size = -1;
        qint64 modifiedNsecs = 0;
        friend bool operator==(const Signature&, const Signature&) = default;
    };
    // A file between detection and delivery. Every new detection moves
    // `generation` on, which ends the steps still under way for the old one.
    struct FileWork {
        QString folder;
        QString name;
        quint64 generation = 0;
        QPointer<QTimer> timer;
    };

    void noteEvent();
    void handleFileSystemEvents();
    void rescanAll();
    void initializeKnownFiles();
    void checkFolderForNewFiles(const QString& folder);
    void debounceFileDetection(const QString& folder, const QString& name);
    void processDetectedFile(const QString& path, quint64 generation);
    void checkFileCompletion(const QString& path, quint64 generation, int attempt);
    void compareSizes(const QString& path, quint64 generation, int attempt, qint64 first);
    void deliver(const QString& path);
    void drop(const QString& path);

    bool isCurrent(const QString& path, quint64 generation) const;
    // Runs `then` after the wait, unless the file's work has moved on.
    void after(
        MonitorTimers::Wait wait, double seconds, const QString& path, quint64 generation, std::function<void()> then);
    void cancel(FileWork& work);
    // The media files of one listing, by name; nothing when it fails.
    std::optional<QHash<QString, Signature>> list(const QString& folder, QStringList* names, QString* error) const;

    Services m_services;
    double m_debounceDelay = 3.0;
    std::unique_ptr<FolderWatcher> m_watcher;
    QStringList m_watchedPaths;
    Handler m_fileDetectedHandler;
    // Every entry name of each folder's last listing.
    QHash<QString, QSet<QString>> m_knownFiles;
    // The media files of each folder's last listing, as they were then, and
    // as they were delivered.
    QHash<QString, QHash<QString, Signature>> m_seen;
    QHash<QString, FileWork> m_files;
    // Files written to and not yet closed by their writer.
    QSet<QString> m_writing;
    quint64 m_nextGeneration = 0;
    qint64 m_pendingEvents = 0;
    std::unique_ptr<QTimer> m_latency;
    std::unique_ptr<QTimer> m_rescan;
    // Last, so that it finishes its reads while everything else still exists.
    Core::SerialExecutor m_fileOperations{QStringLiteral("fileoperations")};
};

} // namespace WatchFolders
