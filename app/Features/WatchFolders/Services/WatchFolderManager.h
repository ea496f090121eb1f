#pragma once

#include "Features/WatchFolders/Models/Config.h"
#include "Features/WatchFolders/Services/FileSystemMonitor.h"
#include "Features/WatchFolders/Services/PendingFiles.h"
#include "Features/WatchFolders/Services/ProcessedFiles.h"
#include "Features/WatchFolders/Services/Worker.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class Settings;

namespace WatchFolders {

class State;

// Follows the watch-folder settings while the feature is on: keeps the
// folder monitor on the active folders, queues each file it reports once and
// runs one worker at a time until the queue is empty. Every change of the
// seven settings in one turn of the event loop runs one setup; monitoring is
// restarted only when the set of folder paths changes. The files waiting in
// a folder that is no longer watched, and those the user drops from the
// queue, leave the pending files; the others wait through restarts of the
// monitor. Main thread.
class WatchFolderManager : public QObject {
    Q_OBJECT
public:
    struct Services {
        FileSystemMonitor::Services monitor;
        Worker::Services worker;
        std::shared_ptr<const MonitorTimers> timers = std::make_shared<MonitorTimers>();
    };

    WatchFolderManager(::Settings& settings, std::shared_ptr<ProcessedFiles> processed,
        std::shared_ptr<PendingFiles> pending, Services services, QObject* parent = nullptr);
    ~WatchFolderManager() override;

    // Takes a new snapshot and brings the monitor's delay, the folder lookup
    // and monitoring up to date.
    void setup();
    // Stops the monitor and clears the queue.
    void stopMonitoring();

    const Config& config() const { return m_config; }
    const FileSystemMonitor& monitor() const { return *m_monitor; }

    // Queues `url` unless it waits, is in work or was processed unchanged,
    // and starts a worker when none runs.
    void handleDetectedFile(const QUrl& url);

Q_SIGNALS:
    // A worker began on the queue; it lives until it says `finished`.
    void workerStarted(Worker* worker);

private:
    void scheduleSetup();
    void updateFolderLookupCache();
    void updateMonitoring();
    void restartMonitoring();
    void startMonitoring(const Config& config);
    void clearTranscriptionQueue();
    State& state() const;

    ::Settings& m_settings;
    std::shared_ptr<ProcessedFiles> m_processed;
    std::shared_ptr<PendingFiles> m_pending;
    Services m_services;
    QHash<QString, WatchedFolder> m_folderLookupCache;
    Config m_config;
    std::unique_ptr<FileSystemMonitor> m_monitor;
    std::unique_ptr<QTimer> m_restart;
    bool m_setupQueued = false;
};

} // namespace WatchFolders
