/*
 * Keeps the developer interface's switch, port and CORS flag in the settings store; each accepted
 * write is stored before its change signal goes out, so a slot that reads the property back gets
 * the new value.
 */
#include "Models/Settings/DeveloperAPI/Settings.h"

#include "Utilities/Analytics/UsageSignal.h"

namespace DeveloperAPI {

namespace {

void sendSwitch(const char* name, bool on)
{
    UsageSignal::send(name, {{QStringLiteral("enabled"), on ? QStringLiteral("true") : QStringLiteral("false")}});
}

} // namespace

Settings::Settings(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_isServerEnabled(store, QStringLiteral("developer.serverEnabled"), false)
    , m_port(store, QStringLiteral("developer.serverPort"), defaultPort)
    , m_enableCORS(store, QStringLiteral("developer.enableCORS"), false)
{
}

void Settings::setIsServerEnabled(bool value)
{
    m_isServerEnabled.set(value);
    Q_EMIT isServerEnabledChanged();
    sendSwitch("App_Settings_DeveloperAPI_toggled", value);
}

qint64 Settings::port() const
{
    const qint64 stored = m_port.get();
    // Checked on reading as well, because the store can hold a number that setPort never accepted:
    // 0 or 70000 comes back as 52778.
    return isUsablePort(stored) ? stored : defaultPort;
}

void Settings::setPort(qint64 value)
{
    // A rejected port leaves the stored one in place and emits nothing.
    if (!isUsablePort(value))
        return;
    m_port.set(value);
    Q_EMIT portChanged();
}

void Settings::setEnableCORS(bool value)
{
    m_enableCORS.set(value);
    Q_EMIT enableCORSChanged();
    sendSwitch("App_Settings_DeveloperAPI_cors", value);
}

QString Settings::serverURL() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port());
}

} // namespace DeveloperAPI
