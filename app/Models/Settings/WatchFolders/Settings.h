#pragma once

#include "Models/Settings/WatchFolders/State.h"
#include "Models/Settings/WatchFolders/WatchedFolder.h"
#include "Utilities/Persistence/StoredValue.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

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
    Q_PROPERTY(QList<WatchFolders::WatchedFolder> folders READ folders WRITE setFolders NOTIFY foldersChanged)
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
    // The watched folders in the order they were added. The list has no copy
    // in memory: every read decodes the stored JSON again. An unreadable
    // stored list reads as empty, with a message on standard output, and its
    // data stays until the next write.
    QList<WatchedFolder> folders() const;
    // Stores the whole list. Stored data that could not be read is first kept
    // under "watchFolders.folders.backup", so the user's old list can still be
    // recovered.
    void setFolders(const QList<WatchedFolder>& folders);
    // Why the stored list cannot be read; nothing while it can.
    std::optional<QString> loadError() const;
    QString backupKey() const;

    // Lets the user choose a folder in the desktop's folder panel and adds it.
    void promptForNewFolder();
    // Appends `folder` unless a listed folder has the same address.
    void addFolder(const WatchedFolder& folder);
    // Removes every entry with the id of `folder`.
    void removeFolder(const WatchedFolder& folder);
    // Switches the first entry with the id of `folder` on or off; its other
    // fields stay as stored.
    void updateFolder(const WatchedFolder& folder, bool isActive);
    // Records or (with nothing) clears the last failure on the first entry
    // with the id of `folder`.
    void updateFolder(const WatchedFolder& folder, const std::optional<QString>& error);
    // A text literal would otherwise pick the switch above.
    void updateFolder(const WatchedFolder& folder, const char* error) = delete;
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
    // Finds the first entry with `id` and writes the list after `change`;
    // writes nothing when there is none.
    template <typename Change> void changeFirst(const QUuid& id, Change change);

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
