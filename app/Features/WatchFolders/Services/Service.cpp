#include "Features/WatchFolders/Services/Service.h"

#include "Features/WatchFolders/Models/Settings.h"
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

void Service::stop()
{
    disconnect(m_switch);
    dropManager();
    m_settings = nullptr;
}

void Service::apply()
{
    if (!m_settings)
        return;
    dropManager();
    if (!m_settings->watchFolders()->isEnabled())
        return;
    m_manager = std::make_unique<WatchFolderManager>(*m_settings, m_processed, m_services);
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
