#include "Features/WatchFolders/Services/Service.h"

#include "Models/Settings/WatchFolders/Settings.h"
#include "Models/Settings/Settings.h"

namespace WatchFolders {

Service& Service::shared()
{
    static Service service;
    return service;
}

void Service::setup(::Settings& settings)
{
    stop();
    m_settings = &settings;
    if (!m_pending)
        m_pending = std::make_shared<PendingFiles>(PendingFiles::defaultPath());
    if (!m_recovered) {
        // Before anything lists the jobs: a half-made one is never shown.
        m_recovered = true;
        m_pending->recover(settings.watchFolders()->addToHistory(), &Worker::removeJobFolder);
    }
    m_switch = connect(settings.watchFolders(), &Settings::isEnabledChanged, this, [this] {
        if (m_applyQueued)
            return;
        m_applyQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_applyQueued = false;
                apply();
            },
            Qt::QueuedConnection);
    });
    apply();
}

void Service::stop(std::chrono::milliseconds patience)
{
    disconnect(m_switch);
    // No file is queued from here on; the waiting ones stay pending.
    dropManager();
    if (m_worker)
        m_worker->quit(patience);
    m_settings = nullptr;
}

void Service::apply()
{
    if (!m_settings)
        return;
    dropManager();
    if (!m_settings->watchFolders()->isEnabled()) {
        // Switched off: the files waiting are given up with the queue.
        m_pending->keepOnly({});
        return;
    }
    m_manager = std::make_unique<WatchFolderManager>(*m_settings, m_processed, m_pending, m_services);
    connect(m_manager.get(), &WatchFolderManager::workerStarted, this, [this](Worker* worker) { m_worker = worker; });
    m_manager->setup();
}

void Service::dropManager()
{
    if (!m_manager)
        return;
    // A dropped manager does nothing further; its worker finishes the file
    // in hand.
    if (m_settings)
        m_manager->stopMonitoring();
    m_manager.reset();
}

} // namespace WatchFolders
