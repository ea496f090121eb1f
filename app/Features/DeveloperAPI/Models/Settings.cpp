/*
 * Binds three preferences to their store keys and defaults. A setter stores first and signals
 * afterwards, so a listener that reads back gets the new value; it signals even when the value is
 * unchanged.
 */
#include "Features/DeveloperAPI/Models/Settings.h"

namespace DeveloperAPI {

Settings::Settings(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_isServerEnabled(store, QStringLiteral("developer.serverEnabled"), false)
    , m_port(store, QStringLiteral("developer.serverPort"), 52778)
    , m_enableCORS(store, QStringLiteral("developer.enableCORS"), false)
{
}

void Settings::setIsServerEnabled(bool value)
{
    m_isServerEnabled.set(value);
    Q_EMIT isServerEnabledChanged();
}

void Settings::setPort(qint64 value)
{
    m_port.set(value);
    Q_EMIT portChanged();
}

void Settings::setEnableCORS(bool value)
{
    m_enableCORS.set(value);
    Q_EMIT enableCORSChanged();
}

} // namespace DeveloperAPI
