#pragma once

#include "Features/WatchFolders/Models/State.h"
#include "Models/Settings/StoredValue.h"

#include <QObject>

#include <memory>

namespace WatchFolders {

// Watched folders whose new files are transcribed and exported. Each preference reads its key at every access and
// stores at every assignment; its own defaults are never written.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(QString exportFormat READ exportFormat WRITE setExportFormat NOTIFY exportFormatChanged)
    Q_PROPERTY(QString exportType READ exportType WRITE setExportType NOTIFY exportTypeChanged)
    Q_PROPERTY(bool skipExport READ skipExport WRITE setSkipExport NOTIFY skipExportChanged)
    Q_PROPERTY(bool addToHistory READ addToHistory WRITE setAddToHistory NOTIFY addToHistoryChanged)
    Q_PROPERTY(double debounceDelay READ debounceDelay WRITE setDebounceDelay NOTIFY debounceDelayChanged)
    Q_PROPERTY(QByteArray folders READ folders WRITE setFolders NOTIFY foldersChanged)
    Q_PROPERTY(WatchFolders::State* state READ state NOTIFY stateChanged)

public:
    explicit Settings(SettingsStore& store, QObject* parent = nullptr);
    ~Settings() override;

    bool isEnabled() const { return m_isEnabled.get(); }
    void setIsEnabled(bool value);
    QString exportFormat() const { return m_exportFormat.get(); }
    void setExportFormat(const QString& value);
    QString exportType() const { return m_exportType.get(); }
    void setExportType(const QString& value);
    bool skipExport() const { return m_skipExport.get(); }
    void setSkipExport(bool value);
    bool addToHistory() const { return m_addToHistory.get(); }
    void setAddToHistory(bool value);
    double debounceDelay() const { return m_debounceDelay.get(); }
    void setDebounceDelay(double value);
    // JSON data; empty when nothing is stored.
    QByteArray folders() const { return m_folders.get(); }
    void setFolders(const QByteArray& value);
    // The live activity of the watch-folder service; not stored.
    State* state() const { return m_state.get(); }
    // Takes `state`; assigning the one already held does nothing.
    void setState(std::unique_ptr<State> state);

Q_SIGNALS:
    void isEnabledChanged();
    void exportFormatChanged();
    void exportTypeChanged();
    void skipExportChanged();
    void addToHistoryChanged();
    void debounceDelayChanged();
    void foldersChanged();
    void stateChanged();

private:
    StoredValue<bool> m_isEnabled;
    StoredValue<QString> m_exportFormat;
    StoredValue<QString> m_exportType;
    StoredValue<bool> m_skipExport;
    StoredValue<bool> m_addToHistory;
    StoredValue<double> m_debounceDelay;
    StoredValue<QByteArray> m_folders;
    std::unique_ptr<State> m_state;
};

} // namespace WatchFolders
