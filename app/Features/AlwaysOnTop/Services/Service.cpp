#include "Features/AlwaysOnTop/Services/Service.h"

#include "Models/Settings/Settings.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcAlwaysOnTop, "orvanta.AlwaysOnTop")
}

namespace AlwaysOnTop {

Service& Service::shared()
{
    static Service service;
    return service;
}

void Service::setup(Settings& settings, std::shared_ptr<WindowLevels> levels)
{
    stop();
    m_settings = &settings;
    m_levels = std::move(levels);
    m_sectionConnection = connect(&settings, &Settings::generalChanged, this, [this] {
        observeGeneral();
        pass();
    });
    observeGeneral();
    pass();
}

void Service::stop()
{
    disconnect(m_sectionConnection);
    disconnect(m_valueConnection);
    m_settings.clear();
}

void Service::observeGeneral()
{
    disconnect(m_valueConnection);
    if (m_settings && m_settings->general())
        m_valueConnection = connect(
            m_settings->general(), &Settings::General::alwaysOnTopChanged, this, &Service::pass, Qt::QueuedConnection);
}

void Service::pass()
{
    if (!m_settings || !m_levels)
        return;
    const bool alwaysOnTop = m_settings->general()->alwaysOnTop();
    qCInfo(lcAlwaysOnTop, "'AlwaysOnTop': %d", alwaysOnTop);
    m_levels->apply(alwaysOnTop);
    qCInfo(lcAlwaysOnTop, "Updated window settings: alwaysOnTop=%d", alwaysOnTop);
}

} // namespace AlwaysOnTop
