#pragma once

#include "Features/WatchFolders/Services/PendingFiles.h"
#include "Features/WatchFolders/Services/ProcessedFiles.h"
#include "Features/WatchFolders/Services/WatchFolderManager.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

class Settings;

namespace WatchFolders {

// Runs the watch folders while the feature's switch is on: one manager then,
// none while it is off. Set up once at start; from then on it follows the
// switch by itself. The files found in the folders wait among the pending
// files across quits and crashes; the first setup removes what a run that
// ended half-way left, and switching the feature off gives up the files
// waiting. Main thread.
class Service : public QObject {
    Q_OBJECT
public:
    static Service& shared();

    // Follows `settings` from now on (forgetting earlier settings).
    void setup(::Settings& settings);
    // The application quits: monitoring stops, the transcription under way
    // stops and its job is removed (waiting at most `patience`), the files
    // waiting stay pending for the next start; nothing is followed from
    // then on.
    void stop(std::chrono::milliseconds patience = std::chrono::seconds(20));

    WatchFolderManager* manager() const { return m_manager.get(); }

    // What new managers are made with; tests shorten waits and fake the
    // engine.
    void setServices(WatchFolderManager::Services services) { m_services = std::move(services); }
    // Where the files found wait; by default the store in the data folder,
    // opened by the first setup.
    void setPendingFiles(std::shared_ptr<PendingFiles> pending) { m_pending = std::move(pending); }

private:
    void apply();
    void dropManager();

    QPointer<::Settings> m_settings;
    QMetaObject::Connection m_switch;
    std::unique_ptr<WatchFolderManager> m_manager;
    // The worker of this or an earlier manager, while it runs.
    QPointer<Worker> m_worker;
    WatchFolderManager::Services m_services;
    std::shared_ptr<ProcessedFiles> m_processed = std::make_shared<ProcessedFiles>();
    std::shared_ptr<PendingFiles> m_pending;
    bool m_recovered = false;
    bool m_applyQueued = false;
};

} // namespace WatchFolders
