#include "Features/WatchFolders/Models/Settings.h"

namespace WatchFolders {

Settings::Settings(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_isEnabled(store, QStringLiteral("watchFolders.enabled"), true)
    , m_exportFormat(store, QStringLiteral("watchFolders.exportFormat"), QStringLiteral("txt"))
    , m_exportType(store, QStringLiteral("watchFolders.exportType"), QStringLiteral("segments"))
    , m_skipExport(store, QStringLiteral("watchFolders.skipExport"), false)
    , m_addToHistory(store, QStringLiteral("watchFolders.addToHistory"), false)
    , m_debounceDelay(store, QStringLiteral("watchFolders.debounceDelay"), 5.0)
    , m_folders(store, QStringLiteral("watchFolders.folders"), QByteArray())
    , m_state(std::make_unique<State>())
{
}

Settings::~Settings() = default;

void Settings::setIsEnabled(bool value)
{
    m_isEnabled.set(value);
    Q_EMIT isEnabledChanged();
}

void Settings::setExportFormat(const QString& value)
{
    m_exportFormat.set(value);
    Q_EMIT exportFormatChanged();
}

void Settings::setExportType(const QString& value)
{
    m_exportType.set(value);
    Q_EMIT exportTypeChanged();
}

void Settings::setSkipExport(bool value)
{
    m_skipExport.set(value);
    Q_EMIT skipExportChanged();
}

void Settings::setAddToHistory(bool value)
{
    m_addToHistory.set(value);
    Q_EMIT addToHistoryChanged();
}

void Settings::setDebounceDelay(double value)
{
    m_debounceDelay.set(value);
    Q_EMIT debounceDelayChanged();
}

void Settings::setFolders(const QByteArray& value)
{
    m_folders.set(value);
    Q_EMIT foldersChanged();
}

void Settings::setState(std::unique_ptr<State> state)
{
    if (!state || state.get() == m_state.get())
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

} // namespace WatchFolders
