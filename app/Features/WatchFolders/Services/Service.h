#pragma once

#include "Features/WatchFolders/Services/ProcessedFiles.h"
#include "Features/WatchFolders/Services/WatchFolderManager.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>

class Settings;

namespace WatchFolders {

// Runs the watch folders while the feature's switch is on: one manager then,
// none while it is off. Set up once at start; from then on it follows the
// switch by itself. Main thread.
class Service : public QObject {
    Q_OBJECT
public:
    static Service& shared();

    // Follows `settings` from now on (forgetting earlier settings).
    void setup(::Settings& settings);
    // Drops the manager and follows nothing (quit, tests).
    void stop();

    WatchFolderManager* manager() const { return m_manager.get(); }

    // What new managers are made with; tests shorten waits and fake the
    // engine.
    void setServices(WatchFolderManager::Services services) { m_services = std::move(services); }

private:
    void apply();
    void dropManager();

    QPointer<::Settings> m_settings;
    QMetaObject::Connection m_switch;
    std::unique_ptr<WatchFolderManager> m_manager;
    WatchFolderManager::Services m_services;
    std::shared_ptr<ProcessedFiles> m_processed = std::make_shared<ProcessedFiles>();
    bool m_applyQueued = false;
};

} // namespace WatchFolders
