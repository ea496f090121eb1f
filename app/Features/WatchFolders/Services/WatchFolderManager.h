#pragma once

#include "Features/WatchFolders/Models/Config.h"
#include "Features/WatchFolders/Services/FileSystemMonitor.h"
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
// restarted only when the set of folder paths changes. Main thread.
class WatchFolderManager : public QObject {
    Q_OBJECT
public:
    struct Services {
        FileSystemMonitor::Services monitor;
        Worker::Services worker;
        std::shared_ptr<const MonitorTimers> timers = std::make_shared<MonitorTimers>();
    };

    WatchFolderManager(
        ::Settings& settings, std::shared_ptr<ProcessedFiles> processed, Services services, QObject* parent = nullptr);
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
    Services m_services;
    QHash<QString, WatchedFolder> m_folderLookupCache;
    Config m_config;
    std::unique_ptr<FileSystemMonitor> m_monitor;
    std::unique_ptr<QTimer> m_restart;
    bool m_setupQueued = false;
};

} // namespace WatchFolders
