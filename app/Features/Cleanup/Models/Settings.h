/*
 * Gives the clean-up preferences as Qt properties over a SettingsStore. Getters return what the
 * StoredValue members read, and the change signals let a view follow writes made elsewhere.
 */
#pragma once

#include "Models/Settings/StoredValue.h"

#include <QObject>

namespace Cleanup::Models {

// Automatic clean-up of old jobs. Each preference reads its key at every access and stores at every
// assignment; its own defaults are never written.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString audioCleanupMode READ audioCleanupMode WRITE setAudioCleanupMode NOTIFY audioCleanupModeChanged)
    Q_PROPERTY(double audioCleanupRetentionDays READ audioCleanupRetentionDays WRITE setAudioCleanupRetentionDays NOTIFY
            audioCleanupRetentionDaysChanged)
    Q_PROPERTY(
        QString audioCleanupPolicy READ audioCleanupPolicy WRITE setAudioCleanupPolicy NOTIFY audioCleanupPolicyChanged)
    Q_PROPERTY(double lastRunTimestamp READ lastRunTimestamp WRITE setLastRunTimestamp NOTIFY lastRunTimestampChanged)

public:
    // Values are read from the store at each access, so the store must outlive this object.
    explicit Settings(SettingsStore& store, QObject* parent = nullptr);

    QString audioCleanupMode() const { return m_audioCleanupMode.get(); }
    void setAudioCleanupMode(const QString& value);
    // Returned as stored, fractions included; CleanupManager::retentionDays is what turns it into
    // whole days.
    double audioCleanupRetentionDays() const { return m_audioCleanupRetentionDays.get(); }
    void setAudioCleanupRetentionDays(double value);
    QString audioCleanupPolicy() const { return m_audioCleanupPolicy.get(); }
    void setAudioCleanupPolicy(const QString& value);
    // CleanupPage reads this as seconds since the epoch and takes 0 as no run yet.
    double lastRunTimestamp() const { return m_lastRunTimestamp.get(); }
    void setLastRunTimestamp(double value);

Q_SIGNALS:
    // SettingsView redraws the matching control on each of these four signals.
    void audioCleanupModeChanged();
    void audioCleanupRetentionDaysChanged();
    void audioCleanupPolicyChanged();
    void lastRunTimestampChanged();

private:
    StoredValue<QString> m_audioCleanupMode;
    StoredValue<double> m_audioCleanupRetentionDays;
    StoredValue<QString> m_audioCleanupPolicy;
    StoredValue<double> m_lastRunTimestamp;
};

} // namespace Cleanup::Models
